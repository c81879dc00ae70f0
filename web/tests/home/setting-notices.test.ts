import { describe, expect, it } from 'vitest'
import { nextTick, ref, shallowRef } from 'vue'
import { useThreadSettingNotices } from '../../app/composables/research/useThreadSettingNotices'
import type { ResearchActionMode, ResearchEffort } from '../../app/composables/research/useResearchPanelState'
import { translateEnglish as t } from '../../i18n/translate'

function setup() {
  const handlers = new Map<string, (event: { data?: unknown }) => void>()
  const sessionId = ref<string | null>('s1')
  const actionMode = ref<ResearchActionMode>('planning')
  const effort = ref<ResearchEffort>('medium')
  const target = shallowRef<unknown>({ kind: 'project' })
  const notices = useThreadSettingNotices({ sessionId, actionMode, effort, target, onEvent: (type, handler) => { handlers.set(type, handler) }, t })
  const emit = (type: string, data: unknown) => handlers.get(type)!({ data })
  return { notices, emit, sessionId, actionMode, effort, target }
}

describe('settings the agent changes', () => {
  it('follows a valid pace of this thread only', () => {
    const { emit, actionMode } = setup()
    emit('research-pace-changed', { sessionId: 's2', actionMode: 'act' })
    emit('research-pace-changed', { sessionId: 's1', actionMode: 'fast' })
    expect(actionMode.value).toBe('planning')
    emit('research-pace-changed', { sessionId: 's1', actionMode: 'auto' })
    expect(actionMode.value).toBe('auto')
  })

  it.each([
    [{ effort: 'high', previous: 'low' }, 'low'],
    [{ effort: 'high' }, 'medium'],
  ])('announces the effort %j and Undo restores %s', (data, restored) => {
    const { notices, emit, effort } = setup()
    emit('research-effort-changed', { sessionId: 's1', ...data })
    expect(effort.value).toBe('high')
    expect(notices.effortNotice.value?.text).toBe('Effort: High, set by the agent')
    notices.undoEffort()
    expect(effort.value).toBe(restored)
    expect(notices.effortNotice.value).toBeNull()
  })

  it('switches the focus, Undo goes back to the previous one, and a thread change clears the notice', async () => {
    const { notices, emit, target, sessionId } = setup()
    emit('research-focus-changed', { target: { kind: 'milestone', id: 'm1' }, title: 'Beta', previous: { kind: 'task', id: 't1' } })
    expect(target.value).toEqual({ kind: 'milestone', id: 'm1' })
    expect(notices.focusNotice.value?.text).toBe('Focus: Beta')
    notices.undoFocus()
    expect(target.value).toEqual({ kind: 'task', id: 't1' })
    emit('research-focus-changed', { target: { kind: 'project' } })
    expect(notices.focusNotice.value?.text).toBe('Focus: Whole project')
    sessionId.value = 's2'
    await nextTick()
    expect(notices.focusNotice.value).toBeNull()
  })
})
