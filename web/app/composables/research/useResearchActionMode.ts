import { onMounted, ref, type Ref } from 'vue'
import type { Translator } from '../../utils/activity/execution-state'
import { defaultPaceOf, isPace } from '../../utils/research/threadPace'
import type { ResearchActionMode } from './useResearchPanelState'

// How freely the agent may act in a thread: the default from the application's configuration, the
// choice saved with the thread, and one question before "Do it" while the thread's target runs.

export interface ResearchActionModeOptions {
  /** The panel's pace, which every send carries. */
  mode: Ref<ResearchActionMode>
  /** Where the default pace is kept, when the panel needs it before this is set up. */
  defaultMode?: Ref<ResearchActionMode>
  initial: () => ResearchActionMode | undefined
  sessionId: Ref<string | null>
  readConfig: () => Promise<ReadonlyArray<{ key: string, value: unknown }>>
  save: (sessionId: string, mode: ResearchActionMode) => Promise<void>
  onSaveError: (text: string) => void
  t: Translator
}

export interface AutoConfirmation {
  targetWorking: boolean
  confirm: () => Promise<boolean>
}

export function useResearchActionMode(options: ResearchActionModeOptions) {
  const ready = ref(false)
  const defaultMode = options.defaultMode ?? ref<ResearchActionMode>('planning')
  // Threads whose switch to "Do it" while their target runs was confirmed, while this panel lives.
  const confirmedAuto = new Set<string>()

  async function readDefault(): Promise<void> {
    try {
      defaultMode.value = defaultPaceOf(await options.readConfig())
      // An open thread holds its own pace; a new one starts from the default.
      if (!options.sessionId.value) options.mode.value = options.initial() ?? defaultMode.value
    } catch {
      // The built-in default stays.
    } finally {
      ready.value = true
    }
  }
  onMounted(readDefault)

  /** An opened thread's stored pace; one that is not a pace gives the initial pace or the default. */
  function restore(_threadId: string, mode: unknown): void {
    options.mode.value = isPace(mode) ? mode : options.initial() ?? defaultMode.value
  }

  /** A new thread holds no pace of its own: it starts from the initial pace or the default. */
  function resetForNewThread(): void {
    options.mode.value = options.initial() ?? defaultMode.value
  }

  async function set(mode: ResearchActionMode): Promise<void> {
    options.mode.value = mode
    const sessionId = options.sessionId.value
    if (!sessionId) return
    try {
      await options.save(sessionId, mode)
    } catch (error) {
      const why = error instanceof Error && error.message ? error.message : ''
      options.onSaveError(why ? options.t('home.pace.saveFailedWhy', { why }) : options.t('home.pace.saveFailed'))
    }
  }

  /** A choice from the pace menu: "Do it" while the target runs asks once per thread first. */
  async function choose(mode: ResearchActionMode, ask: AutoConfirmation): Promise<boolean> {
    const sessionId = options.sessionId.value
    if (mode === 'auto' && ask.targetWorking && sessionId && !confirmedAuto.has(sessionId)) {
      if (!(await ask.confirm())) return false
      confirmedAuto.add(sessionId)
    }
    await set(mode)
    return true
  }

  return { mode: options.mode, ready, defaultMode, restore, resetForNewThread, set, choose }
}
