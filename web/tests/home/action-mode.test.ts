import { describe, expect, it } from 'vitest'
import { createApp, defineComponent, h, nextTick, ref } from 'vue'
import { useResearchActionMode } from '../../app/composables/research/useResearchActionMode'
import type { ResearchActionMode } from '../../app/composables/research/useResearchPanelState'

const t = (key: string, parameters?: Record<string, unknown>) => (parameters ? `${key} ${JSON.stringify(parameters)}` : key)
const settle = async () => {
  for (let turn = 0; turn < 5; turn += 1) await nextTick()
}

interface Setup {
  config?: () => Promise<Array<{ key: string, value: unknown }>>
  sessionId?: string | null
  initial?: ResearchActionMode
  save?: (sessionId: string, mode: ResearchActionMode) => Promise<void>
}

function mountActionMode(setup: Setup = {}) {
  const mode = ref<ResearchActionMode>('planning')
  const sessionId = ref<string | null>(setup.sessionId ?? null)
  const saved: Array<[string, ResearchActionMode]> = []
  const errors: string[] = []
  let pace!: ReturnType<typeof useResearchActionMode>
  const Host = defineComponent({
    setup() {
      pace = useResearchActionMode({
        mode,
        initial: () => setup.initial,
        sessionId,
        readConfig: setup.config ?? (async () => []),
        save: setup.save ?? (async (id, chosen) => void saved.push([id, chosen])),
        onSaveError: text => void errors.push(text),
        t,
      })
      return () => h('div')
    },
  })
  createApp(Host).mount(document.createElement('div'))
  return { mode, sessionId, saved, errors, pace: () => pace }
}

describe('the pace of a thread', () => {
  it.each<[string, Setup, ResearchActionMode]>([
    ['the configured default for a new thread', { config: async () => [{ key: 'RESEARCH_ACTION_MODE', value: 'act' }] }, 'act'],
    ['planning when the configured value is not a pace', { config: async () => [{ key: 'RESEARCH_ACTION_MODE', value: 'fast' }] }, 'planning'],
    ['the panel\'s initial pace over the default', { initial: 'auto', config: async () => [{ key: 'RESEARCH_ACTION_MODE', value: 'act' }] }, 'auto'],
    ['planning after a failed read', { config: async () => { throw new Error('offline') } }, 'planning'],
  ])('starts with %s and is ready afterwards', async (_case, setup, expected) => {
    const { mode, pace } = mountActionMode(setup)
    expect(pace().ready.value).toBe(false)
    await settle()
    expect(pace().ready.value).toBe(true)
    expect(mode.value).toBe(expected)
  })

  it('keeps an open thread\'s own pace when the default arrives', async () => {
    const { mode } = mountActionMode({ sessionId: 's1', config: async () => [{ key: 'RESEARCH_ACTION_MODE', value: 'act' }] })
    mode.value = 'auto'
    await settle()
    expect(mode.value).toBe('auto')
  })

  it('saves a chosen pace for an open thread only, and says why a save failed', async () => {
    const fresh = mountActionMode()
    await settle()
    await fresh.pace().set('act')
    expect([fresh.mode.value, fresh.saved]).toEqual(['act', []])
    const open = mountActionMode({ sessionId: 's1' })
    await open.pace().set('auto')
    expect(open.saved).toEqual([['s1', 'auto']])
    const failing = mountActionMode({ sessionId: 's1', save: async () => { throw new Error('Gone') } })
    await failing.pace().set('act')
    expect(failing.mode.value).toBe('act')
    expect(failing.errors).toEqual(['home.pace.saveFailedWhy {"why":"Gone"}'])
  })

  it('asks once per thread before "Do it" while the target runs; declining keeps the pace', async () => {
    const { mode, saved, sessionId, pace } = mountActionMode({ sessionId: 's1' })
    let asked = 0
    let answer = false
    const ask = { targetWorking: true, confirm: async () => { asked += 1; return answer } }
    expect(await pace().choose('auto', ask)).toBe(false)
    expect([asked, mode.value, saved]).toEqual([1, 'planning', []])
    answer = true
    expect(await pace().choose('auto', ask)).toBe(true)
    await pace().choose('act', ask)
    await pace().choose('auto', ask)
    expect(asked).toBe(2)
    expect(saved).toEqual([['s1', 'auto'], ['s1', 'act'], ['s1', 'auto']])
    sessionId.value = 's2'
    await pace().choose('auto', ask)
    expect(asked).toBe(3)
    await pace().choose('auto', { ...ask, targetWorking: false })
    expect(asked).toBe(3)
  })

  it.each<[string, Setup, unknown, ResearchActionMode]>([
    ['an opened thread\'s own pace', { config: async () => [{ key: 'RESEARCH_ACTION_MODE', value: 'act' }] }, 'auto', 'auto'],
    ['the configured default when the thread holds no pace', { config: async () => [{ key: 'RESEARCH_ACTION_MODE', value: 'act' }] }, undefined, 'act'],
    ['the panel\'s initial pace when the stored one is not a pace', { initial: 'auto' }, 'fast', 'auto'],
    ['planning when neither holds one', {}, 42, 'planning'],
  ])('restores %s', async (_case, setup, stored, expected) => {
    const { mode, pace } = mountActionMode({ ...setup, sessionId: 's1' })
    await settle()
    mode.value = 'act'
    pace().restore('s1', stored)
    expect(mode.value).toBe(expected)
  })

  it('starts a new thread from the initial pace or the default, whatever the last thread held', async () => {
    const configured = mountActionMode({ config: async () => [{ key: 'RESEARCH_ACTION_MODE', value: 'act' }] })
    await settle()
    configured.pace().restore('s1', 'auto')
    configured.pace().resetForNewThread()
    expect(configured.mode.value).toBe('act')
    const initial = mountActionMode({ initial: 'auto' })
    await settle()
    initial.pace().restore('s1', 'planning')
    initial.pace().resetForNewThread()
    expect(initial.mode.value).toBe('auto')
  })
})
