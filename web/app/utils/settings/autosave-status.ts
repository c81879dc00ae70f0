import type { AutosaveState, AutosaveStatus } from '../../composables/useAutosave'

const precedence: AutosaveState[] = ['error', 'saving', 'saved', 'idle']

/**
 * What one indicator over several autosaves shows: the first state that any of them is in, in the
 * order error, saving, saved, idle, with that save's message. A later good save of one never hides
 * the failure of another.
 */
export function firstAutosaveStatus(statuses: readonly AutosaveStatus[]): AutosaveStatus {
  for (const state of precedence) {
    const found = statuses.find(status => status.state === state)
    if (found) return { state, message: found.message }
  }
  return { state: 'idle', message: '' }
}
