import { matchesAnyLanguage, voicePhraseSets } from './phrases'

// Text helpers of the voice dialog: recognised text cleaned of what recognition invents, partial
// transcripts settled so that shown words are never taken back, and answers made speakable.

export function recognitionLanguages(language: string): { languages: string[], language: string } {
  return { languages: voicePhraseSets.map(set => set.language), language }
}

const onlySymbols = /^[\p{P}\p{S}]*(?:com|www)?[\p{P}\p{S}]*$/iu
const bareDomain = /^[\p{P}\p{S}\s]*(?:www\.)?[\p{L}\p{N}-]+\.(?:com|net|org|ru|рф|io)[\p{P}\p{S}\s]*$/iu

/** The text without bracketed, parenthesised or starred remarks; empty when only noise is left. */
export function cleanTranscript(text: string): string {
  const cleaned = text.replace(/\[[^\]]*\]|\([^)]*\)|\*[^*]*\*/gu, ' ').replace(/\s+/gu, ' ').trim()
  if (cleaned.split(' ').every(token => onlySymbols.test(token))) return ''
  if (bareDomain.test(cleaned)) return ''
  if (matchesAnyLanguage(cleaned, 'noise')) return ''
  return cleaned
}

export interface SettlingState {
  previousWords: string[]
  settledWords: string[]
}

export function newSettlingState(): SettlingState {
  return { previousWords: [], settledWords: [] }
}

const comparable = (word: string) => word.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '')

/** The partial as shown: the settled words, then the words after them (the tail, still changing). */
export function settlePartialTranscript(state: SettlingState, text: string): { text: string, tail: string } {
  const words = text.split(/\s+/u).filter(Boolean)
  let same = 0
  while (same < words.length && same < state.previousWords.length && comparable(words[same]!) === comparable(state.previousWords[same]!)) same += 1
  if (same > state.settledWords.length) state.settledWords = words.slice(0, same)
  state.previousWords = words
  const tail = words.slice(state.settledWords.length)
  return { text: [...state.settledWords, ...tail].join(' '), tail: tail.join(' ') }
}

export function splitSettledText(text: string, tail: string): { settled: string, tail: string } {
  if (tail && text.endsWith(tail)) return { settled: text.slice(0, text.length - tail.length), tail }
  return { settled: text, tail: '' }
}

export interface SpeakableState {
  inCode: boolean
}

const fence = /^\s*(?:```|~~~)/u
const tableLine = /^\s*\|/u
const diffLine = /^(?:[+-]{1,3}\s|@@| {4,}\S)/u
const codeFileExtensions = 'ts|tsx|js|vue|json|rs|md|py|yml|yaml|toml|css|html|sql|sh'

function keptLines(chunk: string, state: SpeakableState): string[] {
  const kept: string[] = []
  for (const line of chunk.split(/\r?\n/u)) {
    if (fence.test(line)) {
      state.inCode = !state.inCode
      continue
    }
    if (state.inCode || tableLine.test(line) || diffLine.test(line)) continue
    kept.push(line)
  }
  return kept
}

/** What of an answer's chunk is worth reading aloud; `state` carries an open code block across chunks. */
export function speakableText(chunk: string, state: SpeakableState): string {
  const text = keptLines(chunk, state).join(' ')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/gu, '$1')
    .replace(/`[^`]*`/gu, '')
    .replace(/\b(?:https?:\/\/|www\.)\S+/giu, ' ')
    .replace(/\S*[\p{L}\p{N}_.-]\/[\p{L}\p{N}_./-]+/gu, ' ')
    .replace(new RegExp(`[\\p{L}\\p{N}_.-]+\\.(?:${codeFileExtensions})\\b`, 'giu'), ' ')
    .replace(/^\s*(?:#{1,6}\s+|>\s*|[-*+•]\s+|\d+[.)]\s+)/u, '')
    .replace(/[*_~#>]+/gu, '')
    .replace(/\s+([,.;:!?])/gu, '$1')
    .replace(/\s+/gu, ' ')
    .trim()
  return /[\p{L}\p{N}]/u.test(text) ? text : ''
}
