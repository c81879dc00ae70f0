// The work log: what an agent did, its tool calls and the places they changed.
export default {
  log: 'Work log',
  input: 'Input',
  output: 'Output',
  error: 'Error',
  status: {
    running: 'Running',
    completed: 'Done',
    failed: 'Failed',
  },
  group: {
    calls: '{count} tool call | {count} tool calls',
    failed: '{count} failed',
    running: '{count} running',
    more: 'and {count} more',
  },
  places: {
    notesAdded: '{count} note added | {count} notes added',
    notesChanged: '{count} note changed | {count} notes changed',
    changedAfterAdded: '{count} changed',
    ideas: '{parts} · Ideas',
    plan: '{count} change to the plan · Plan | {count} changes to the plan · Plan',
  },
}
