import { researchFailures, researchStatusSentences } from './errors'

// The thread engine speaks English; the panel shows its fixed sentences in the interface language.

const keys = new Map<string, string>([
  ...Object.entries(researchFailures).map(([key, sentence]) => [sentence, key] as [string, string]),
  ...Object.entries(researchStatusSentences).map(([key, sentence]) => [sentence, key] as [string, string]),
])

export function engineSentence(sentence: string, t: (key: string) => string): string {
  const key = keys.get(sentence)
  return key ? t(`conversation.engine.${key}`) : sentence
}
