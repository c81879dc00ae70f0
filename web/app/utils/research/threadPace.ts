import type { Pace } from '../activity/pace'

// The pace a new thread starts with: planning, unless the application's configuration names another.

const paces: readonly string[] = ['planning', 'act', 'auto']

export function isPace(value: unknown): value is Pace {
  return typeof value === 'string' && paces.includes(value)
}

export function defaultPaceOf(configs: ReadonlyArray<{ key: string, value: unknown }>): Pace {
  const value = configs.find(entry => entry.key === 'RESEARCH_ACTION_MODE')?.value
  return isPace(value) ? value : 'planning'
}
