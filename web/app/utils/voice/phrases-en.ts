import type { PhraseSet } from './phrase-set'

const englishOrdinals = ['first', 'second', 'third', 'fourth', 'fifth', 'sixth', 'seventh', 'eighth', 'ninth', 'tenth']
const englishCardinals = ['one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten']

// A pace command: "switch pace to", "set the pace to", "pace:" and the like, then the pace's name,
// optionally in quotes, and nothing after it.
function englishPace(name: string): RegExp {
  return new RegExp(`^\\s*(?:(?:switch|change|go|set)(?: the)?(?: pace)?(?: to)?|pace)\\s*[:,]?\\s*["'“‘]?${name}["'”’]?[.!]?\\s*$`, 'iu')
}

export const englishPhrases: PhraseSet = {
  language: 'en',
  anItem: 'an item',
  quoted: title => ` “${title}”`,
  choicePrompt: (question, multiple, list) => `${question} ${multiple ? 'Say the numbers' : 'Say a number'}: ${list}.`,
  approvalPrompt: (action, remember) =>
    `I need your decision: ${action}. The details are on screen. Say “yes, allow”${remember ? ', “always allow”' : ''}, or “no”.`,
  later: 'It stays waiting on screen.',
  sayNumberUpTo: count => `Say a number from one to ${count}.`,
  chosen: labels => `Chosen: ${labels}.`,
  declined: 'Declined.',
  declinedWithWords: 'Declined. I passed your words on.',
  allowedRemembered: 'Allowed, and remembered.',
  allowed: 'Allowed.',
  yesNeedsAllow: 'This changes something. Say “yes, allow” to go ahead, or “no”.',
  sayYesAllow: 'Say “yes, allow”, or “no”.',
  numberWords: ['One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven', 'Eight', 'Nine', 'Ten'],
  nothingNeedsYou: 'Nothing needs you right now.',
  needsListTail: 'Say a number and your answer, or “later”.',
  moreWaiting: count => ` ${count} more waiting: say a number, or “later”.`,
  answeredInApp: 'That one is answered in the app; it stays on screen.',
  answerNotTaken: 'The answer was not taken. It stays on screen.',
  allStayWaiting: 'They stay waiting on screen.',
  sayNumberOrLater: count => `Say a number from one to ${count}, or “later”.`,
  openProjectFirst: 'Open a project first: notes are kept in a project.',
  savedTo: project => `Saved to ${project} › Ideas.`,
  nothingToUndo: 'There is nothing to undo.',
  removed: 'Removed.',
  didNotWork: 'That did not work. Try again, or open the app.',
  startConversationFirst: 'Start a conversation first: the pace belongs to a conversation.',
  paceSet: name => `Pace: ${name}.`,
  nouns: {
    task: 'the task',
    milestone: 'the milestone',
    specification: 'the written plan',
    feature: 'the feature',
    project: 'the project',
    insight: 'the insight',
    entities: 'two items',
    knowledgeentries: 'two knowledge entries',
  },
  verbs: { create: 'create', update: 'change', delete: 'delete', link: 'link', run: 'run a command', use: 'use', other: 'make a change' },
  paceNames: { planning: 'Propose', act: 'Step by step', auto: 'Do it' },
  heard: {
    ordinals: englishOrdinals.map(word => new RegExp(`^${word}$`, 'u')),
    cardinals: englishCardinals.map((word, index) => new RegExp(`^(${index + 1}|${word})$`, 'u')),
    allow: /\b(allow|approve|go ahead)\b/u,
    always: /\b(always|remember)\b/u,
    yes: /\b(yes|yeah|yep|ok|okay|sure)\b/u,
    no: /\b(no|nope|deny|decline|cancel|don't|do not)\b/u,
    notAllow: /\b(don't|do not|not) (allow|approve)\b/u,
    later: /\b(later|not now)\b/u,
    note: /^\s*(?:note|idea)\s*[:,.\-–—]?\s+(.+)$/isu,
    needs: /\b(what needs me|what(?:'s| is) waiting|what do you need from me|needs me)\b/iu,
    undo: /^\s*(undo|cancel that)\b/iu,
    continuers: ['and', 'but', 'or', 'so', 'because', 'then', 'also', 'which', 'if', 'when', 'for example', 'um', 'uh', 'er', 'the', 'a', 'to', 'of', 'with'],
    backchannel: /^\s*(?:ok(?:ay)?|mm+[- ]?hm+|uh[- ]?huh|yeah|yes|yep|right|sure|got it|i see|go on|cool|nice|thanks|thank you(?: so much| very much)?)[\s.,!…]*$/iu,
    stopTalking: /^\s*(?:stop|enough|that'?s enough|be quiet|quiet|shush|okay stop|ok stop)[\s.,!…]*$/iu,
    stopWord: /\b(?:stop|be quiet|shut up|pause|cancel|never ?mind|don'?t (?:do|generate|search|make))(?:[\s,]+(?:reading|talking|it|that|now|please|already|anything))*[\s.,!…]*$/iu,
    stopWork: /\b(?:don'?t do (?:that|it|this)|stop (?:it|that|this)|cancel(?: it| that| this)?|never ?mind|abort|don'?t (?:generate|search|make)(?: (?:it|that|anything))?)(?:[\s,]+(?:now|please|already))*[\s.,!…]*$/iu,
    resume: /^\s*(?:please\s+)?(?:continue|go on|keep (?:going|reading)|carry on|resume)(?:\s+reading)?(?:,?\s+please)?[\s.,!…]*$/iu,
    noise: /^\s*(?:you|thanks? (?:you )?for watching|please subscribe(?: to (?:my|the|our) channel)?|subtitles by .*|transcription by .*)[\s.,!…]*$/iu,
    hold: /^\s*(?:wait|hold on|one (?:sec|second|moment)|let me think|give me a (?:sec|second|moment))[\s.,!…]*$/iu,
    paces: { planning: englishPace('propose'), act: englishPace('step by step'), auto: englishPace('do it') },
  },
}
