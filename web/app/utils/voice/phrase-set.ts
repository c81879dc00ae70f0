// The shape of one language's spoken replies, spoken words and recognition patterns.

export type Pace = 'planning' | 'act' | 'auto'
export type ApprovalVerb = 'create' | 'update' | 'delete' | 'link' | 'run' | 'use' | 'other'

export interface HeardPatterns {
  /** Positions 1 to 10, matched against single words. */
  ordinals: RegExp[]
  cardinals: RegExp[]
  allow: RegExp
  always: RegExp
  yes: RegExp
  no: RegExp
  notAllow: RegExp
  later: RegExp
  /** The first group is the note. */
  note: RegExp
  needs: RegExp
  undo: RegExp
  continuers: string[]
  backchannel: RegExp
  stopTalking: RegExp
  stopWord: RegExp
  stopWork: RegExp
  resume: RegExp
  noise: RegExp
  hold: RegExp
  paces: Record<Pace, RegExp>
}

export type PatternChoice = { [K in keyof HeardPatterns]: HeardPatterns[K] extends RegExp ? K : never }[keyof HeardPatterns]

export interface PhraseSet {
  language: string
  anItem: string
  quoted(title: string): string
  choicePrompt(question: string, multiple: boolean, list: string): string
  approvalPrompt(action: string, remember: boolean): string
  later: string
  sayNumberUpTo(count: number): string
  chosen(labels: string): string
  declined: string
  declinedWithWords: string
  allowedRemembered: string
  allowed: string
  yesNeedsAllow: string
  sayYesAllow: string
  numberWords: string[]
  nothingNeedsYou: string
  needsListTail: string
  moreWaiting(count: number): string
  answeredInApp: string
  answerNotTaken: string
  allStayWaiting: string
  sayNumberOrLater(count: number): string
  openProjectFirst: string
  savedTo(project: string): string
  nothingToUndo: string
  removed: string
  didNotWork: string
  startConversationFirst: string
  paceSet(name: string): string
  nouns: Record<string, string>
  verbs: Record<ApprovalVerb, string>
  paceNames: Record<Pace, string>
  heard: HeardPatterns
}
