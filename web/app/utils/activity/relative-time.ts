import type { Translator } from './execution-state'

/** How long ago a time was, in words; empty without a parsable time. */
export function relativeTime(time: string | number | Date | null | undefined, now: number, t: Translator, locale: string): string {
  const at = time instanceof Date ? time.getTime() : typeof time === 'number' ? time : typeof time === 'string' ? Date.parse(time) : Number.NaN
  if (!Number.isFinite(at)) return ''
  const minutes = Math.max(0, Math.round((now - at) / 60_000))
  if (minutes < 1) return t('workspace.time.justNow')
  if (minutes < 60) return t('workspace.time.minutesAgo', { count: minutes })
  const hours = Math.round(minutes / 60)
  if (hours < 24) return t('workspace.time.hoursAgo', { count: hours })
  const days = Math.round(hours / 24)
  if (days === 1) return t('workspace.time.yesterday')
  if (days < 30) return t('workspace.time.daysAgo', { count: days })
  return new Date(at).toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' })
}
