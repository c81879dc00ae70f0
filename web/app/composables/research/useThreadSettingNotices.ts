import { shallowRef, watch, type Ref } from 'vue'
import type { Translator } from '../../utils/activity/execution-state'
import { focusTarget, focusValue } from '../../utils/research/focus'
import { isPace } from '../../utils/research/threadPace'
import { isRecord } from '../../utils/research/types'
import type { ResearchActionMode, ResearchEffort } from './useResearchPanelState'

// What the agent changes of a thread's settings on its own: the pace follows at once; an effort or focus
// it chose is announced with a way back.

type SettingEvent = 'research-pace-changed' | 'research-effort-changed' | 'research-focus-changed'

export interface ThreadSettingNoticesOptions {
  sessionId: Ref<string | null>
  actionMode: Ref<ResearchActionMode>
  effort: Ref<ResearchEffort>
  target: Ref<unknown>
  onEvent(type: SettingEvent, handler: (event: { data?: unknown }) => void): unknown
  t: Translator
}

const efforts: readonly string[] = ['low', 'medium', 'high']
const isEffort = (value: unknown): value is ResearchEffort => typeof value === 'string' && efforts.includes(value)

export function useThreadSettingNotices(options: ThreadSettingNoticesOptions) {
  const effortNotice = shallowRef<{ text: string, previous: ResearchEffort } | null>(null)
  const focusNotice = shallowRef<{ text: string, previous: string } | null>(null)
  const forThisThread = (data: Record<string, unknown>) => typeof data.sessionId !== 'string' || data.sessionId === options.sessionId.value

  options.onEvent('research-pace-changed', (event) => {
    const data = isRecord(event.data) ? event.data : {}
    if (forThisThread(data) && isPace(data.actionMode)) options.actionMode.value = data.actionMode
  })

  options.onEvent('research-effort-changed', (event) => {
    const data = isRecord(event.data) ? event.data : {}
    if (!forThisThread(data) || !isEffort(data.effort)) return
    options.effort.value = data.effort
    const label = options.t(`home.effort.${data.effort}`)
    effortNotice.value = { text: options.t('home.effort.notice', { label }), previous: isEffort(data.previous) ? data.previous : 'medium' }
  })

  options.onEvent('research-focus-changed', (event) => {
    const data = isRecord(event.data) ? event.data : {}
    if (!forThisThread(data) || !isRecord(data.target)) return
    const previous = isRecord(data.previous) ? focusValue(data.previous) : typeof data.previous === 'string' ? data.previous : 'project'
    options.target.value = data.target
    const title = typeof data.title === 'string' && data.title ? data.title : options.t('home.focus.wholeProject')
    focusNotice.value = { text: options.t('home.focus.notice', { title }), previous }
  })

  watch(options.sessionId, () => {
    effortNotice.value = null
    focusNotice.value = null
  })

  function undoEffort(): void {
    if (!effortNotice.value) return
    options.effort.value = effortNotice.value.previous
    effortNotice.value = null
  }

  function undoFocus(): void {
    if (!focusNotice.value) return
    options.target.value = focusTarget(focusNotice.value.previous)
    focusNotice.value = null
  }

  return { effortNotice, focusNotice, undoEffort, undoFocus }
}
