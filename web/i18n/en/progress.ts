// How a project's roadmap runs read on the Progress place.
export default {
  summary: {
    needsYou: '{count} needs you | {count} need you',
    running: '{count} running',
    queued: '{count} queued',
    nothing: 'Nothing running',
  },
  position: {
    lower: 'step {n} of {total}',
    upper: 'Step {n} of {total}',
  },
  line: {
    paused: 'Paused at {at}',
    waiting: 'Waiting for your decision at {at}',
    queued: '{count} step, not started | {count} steps, not started',
    noSteps: 'Waiting for steps',
    stopped: 'Stopped at {at}',
    incomplete: 'Ended incomplete at {at}',
    someIncomplete: 'Done · {n} of {total} steps incomplete',
    done: 'Done · {count} step | Done · {count} steps',
  },
  activity: {
    insight: 'Suggestion',
    insightPending: 'Suggestion in Ideas',
    insightSnoozed: 'Suggestion, snoozed',
    insightDone: 'Suggestion, done',
    insightSetAside: 'Suggestion, set aside',
  },
}
