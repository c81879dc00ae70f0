import type { PatternChoice, PhraseSet } from './phrase-set'
import { englishPhrases } from './phrases-en'
import { russianPhrases } from './phrases-ru'

export type { Pace, PhraseSet, PatternChoice } from './phrase-set'

/** Every supported language's phrases; recognition tries them all, whatever the chosen language. */
export const voicePhraseSets: readonly PhraseSet[] = [englishPhrases, russianPhrases]

export function phrasesFor(language: string | null | undefined): PhraseSet {
  return (language ?? '').toLowerCase().startsWith('ru') ? russianPhrases : englishPhrases
}

export function matchesAnyLanguage(text: string, choice: PatternChoice): boolean {
  return voicePhraseSets.some(set => set.heard[choice].test(text))
}

export type PauseBeforeAnswer = 'short' | 'normal' | 'long'

/** How long the hands-free monitor waits after speech before it takes the turn as finished. */
export const pauseBeforeAnswerMs: Readonly<Record<PauseBeforeAnswer, number>> = { short: 1500, normal: 3000, long: 5000 }

/** Words after which a speaker usually goes on: every language's, English first, each once. */
export const voiceContinuers: readonly string[] = [...new Set(voicePhraseSets.flatMap(set => set.heard.continuers))]

/** "Wait", "hold on" and the like, in any language. */
export function isHoldRequest(text: string): boolean {
  return matchesAnyLanguage(text, 'hold')
}

/** Both texts trimmed and joined by `separator`, leaving out an empty side. */
export function joinSpokenTexts(first: string, second: string, separator = ' '): string {
  return [first.trim(), second.trim()].filter(Boolean).join(separator)
}
