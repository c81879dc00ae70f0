import type { MessageParameters } from '../../../i18n/translate'

// How runs read everywhere: their state label, colour and when a waiting run goes on by itself.

export type Translator = (key: string, parameters?: MessageParameters) => string

export interface RunStateSummary {
  state?: string
  step?: string | null
  waitingReason?: string | null
  waitingDeadlineAt?: string | null
  needsReview?: boolean
  pauseRequested?: boolean
}

function spaced(step: string | null | undefined): string {
  return typeof step === 'string' ? step.replace(/_/g, ' ') : ''
}

export function executionStateLabel(run: RunStateSummary, t: Translator): string {
  switch (run.state) {
    case 'queued': return t('workspace.run.queued')
    case 'running':
      if (run.pauseRequested) return t('workspace.run.pausing')
      if (run.step && run.step !== 'running' && run.step !== 'ready') return t('workspace.run.runningStep', { step: spaced(run.step) })
      return t('workspace.run.running')
    case 'waiting': return run.waitingReason === 'paused' ? t('workspace.run.paused') : t('workspace.run.needsYou')
    case 'done': return run.needsReview ? t('workspace.run.doneReviewGaps') : t('workspace.run.done')
    case 'incomplete': return t('workspace.run.incomplete')
    case 'cancelled': return t('workspace.run.cancelled')
    default: return spaced(run.step) || t('workspace.run.unknown')
  }
}

export type RunStateColor = 'primary' | 'success' | 'warning' | 'neutral'

export function executionStateColor(run: RunStateSummary): RunStateColor {
  if (run.state === 'running') return 'primary'
  if (run.state === 'done') return run.needsReview ? 'warning' : 'success'
  if (run.state === 'waiting' || run.state === 'incomplete') return 'warning'
  return 'neutral'
}

export function executionContinuesAt(run: RunStateSummary, locale: string, t: Translator): string {
  if (run.state !== 'waiting' || typeof run.waitingDeadlineAt !== 'string') return ''
  const time = Date.parse(run.waitingDeadlineAt)
  if (Number.isNaN(time)) return ''
  const shown = new Date(time).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' })
  return t('workspace.run.continuesAt', { time: shown })
}
