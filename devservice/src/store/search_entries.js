import { visibleInScope } from './state.js';

// Records the search finds besides the projects and threads the service keeps: steps and notes
// (and extra threads) added by the `search` fixture, in state.searchEntries.

export const searchKinds = ['projects', 'threads', 'tasks', 'knowledge'];

export function addSearchEntry(state, kind, owner, record) {
  state.searchEntries.push({ kind, teamId: owner.teamId, ownerId: owner.ownerId, record });
}

export function searchEntriesOf(state, kind, scope) {
  return state.searchEntries.filter((entry) => entry.kind === kind && visibleInScope(entry, scope)).map((entry) => entry.record);
}
