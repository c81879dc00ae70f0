// Durations and clock offsets as the work place writes them.

type Translate = (key: string, parameters: Record<string, unknown>) => string

/** "{n} s" under a minute, "{m} min {s} s" under an hour, else "{h} h {m} min". */
export function workDuration(ms: number, t: Translate): string {
  const seconds = Math.max(0, Math.floor(ms / 1000))
  if (seconds < 60) return t('jobs.detail.seconds', { n: seconds })
  if (seconds < 3600) return t('jobs.detail.minutesSeconds', { m: Math.floor(seconds / 60), s: seconds % 60 })
  return t('jobs.detail.hoursMinutes', { h: Math.floor(seconds / 3600), m: Math.floor((seconds % 3600) / 60) })
}

const two = (value: number) => String(value).padStart(2, '0')

/** The offset from a job's start: "+m:ss", or "+h:mm:ss" from an hour on. */
export function workOffset(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000))
  const hours = Math.floor(seconds / 3600)
  const minutes = Math.floor((seconds % 3600) / 60)
  return hours ? `+${hours}:${two(minutes)}:${two(seconds % 60)}` : `+${minutes}:${two(seconds % 60)}`
}
