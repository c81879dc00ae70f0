// Jobs of a project and the rows of their timelines.
export default {
  kinds: {
    plan: 'Plan', planReview: 'Plan review', do: 'Do', check: 'Check', fix: 'Fix', review: 'Review',
    report: 'Report', webResearch: 'Web research', researchRound: 'Research round', wokeUp: 'Agent woke up', reply: 'Agent reply',
  },
  wake: {
    blocked: 'a step is waiting', taskIncomplete: 'a step ended unfinished', budgetWarning: 'budget is running low',
    budgetSpent: 'budget is spent', approvalWaiting: 'a command waits for approval', ended: 'the roadmap ended',
  },
  title: {
    try: '{title} · try {n}',
    joined: '{word} · {title}',
    replyTo: '{word} · to “{message}”',
    numbered: '{title} · {n}',
  },
  status: {
    running: 'Running', waiting: 'Waiting', queued: 'Queued', stopped: 'Stopped',
    impossible: 'Can’t be done as written', incomplete: 'Incomplete', failed: 'Failed', partial: 'Partly done', done: 'Done',
  },
  time: { justNow: 'just now', minutes: '{n} min', hoursMinutes: '{h} h {m} min' },
  why: {
    restart: 'Continued after a restart.',
    reply: 'The agent answered a message you sent in the conversation.',
    woke: 'The roadmap woke the agent to decide what happens next.',
    wokeSaid: 'The roadmap woke the agent to decide what happens next: {said}',
  },
  command: {
    by: { agent: 'The agent', planner: 'The planner', you: 'You' },
    verbs: {
      pause: 'paused it', resume: 'resumed it', stop: 'stopped it', rerun: 'ran it again', accept: 'accepted it',
      answer: 'answered it', steer: 'sent it a message', revert: 'undid its changes', edit: 'changed what it must do',
      budget: 'gave it more budget', replan: 'asked to replan the rest', replanned: 'rewrote the steps that were left',
      replanFailed: 'could not replan the rest', missing: 'sent a command',
    },
    message: ': “{text}”',
    failed: ' (not done: {error})',
    refused: 'refused',
  },
  report: {
    headline: '{done} of {total} step done | {done} of {total} steps done',
    partial: '; {n} partial',
  },
  result: { did: 'What it did', unmet: 'Not met', gaps: 'Gaps', suggestions: 'Suggestions' },
  markers: {
    started: 'Started', waiting: 'Waiting for you', unfinished: 'Ended without finishing', stopped: 'Stopped',
    partial: 'Partly done', done: 'Done',
  },
  fold: {
    summary: '{total} calls: {list}',
    reads: '{n} read | {n} reads', searches: '{n} search | {n} searches', commands: '{n} command | {n} commands',
    writes: '{n} write | {n} writes', other: '{n} other call | {n} other calls',
  },
  errors: {
    projectRead: 'The work of this project could not be read.',
    threadRead: 'The work of this conversation could not be read.',
    workRead: 'What it did could not be read.',
    command: 'The command was not carried out.',
  },
}
