import { answerNotTaken, answerRefused, answerRetryHint, decisionsLoadFailure } from '../../stores/decisions'

// The decisions store speaks English; cards and menus show its fixed sentences in the interface language.

const keys = new Map<string, string>([
  [decisionsLoadFailure, 'loadFailure'],
  [answerNotTaken, 'notTaken'],
  [answerRetryHint, 'retryHint'],
  [answerRefused, 'refused'],
])

export function decisionSentence(sentence: string, t: (key: string) => string): string {
  const key = keys.get(sentence)
  return key ? t(`decisions.sentences.${key}`) : sentence
}
