// What waits for the user: decision cards, the "needs you" menu and their sentences.
export default {
  wait: {
    dueNow: 'Due now',
    minutes: 'Waits {n} min more',
    hours: 'Waits {n} h more',
    until: 'Waits until {date}',
  },
  card: {
    region: 'Decision',
    needsYou: 'Needs you',
    evidence: 'Evidence',
    investigate: 'Investigate',
    ask: 'Ask about it',
    conversation: 'Conversation',
    whatEach: 'What each answer does',
    review: 'Review',
    openStep: 'Open the step',
    open: 'Open',
  },
  menu: {
    count: '{n} needs you | {n} need you',
    title: 'What needs you',
    open: 'Open',
  },
  sentences: {
    loadFailure: 'What waits for you could not be read.',
    notTaken: 'The answer was not taken',
    retryHint: 'Try again, or open it.',
    refused: 'This answer cannot be sent from here. Open it instead.',
  },
}
