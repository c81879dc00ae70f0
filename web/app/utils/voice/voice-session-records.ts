import type { VoiceTurn } from '../../composables/voice/useVoiceDialogEngine'

// The spoken conversations held in a thread, kept on this computer and shown after the message
// that was last when each ended.

export const voiceSessionsKeyPrefix = 'quorbital:voice-sessions:v1:'

export interface VoiceSessionRecord {
  id: string
  afterMessageId: string | null
  startedAt: number
  endedAt: number
  questions: number
  turns: VoiceTurn[]
}

function isRecord(value: unknown): value is VoiceSessionRecord {
  const entry = value as Partial<VoiceSessionRecord> | null
  return typeof entry === 'object' && entry !== null && typeof entry.id === 'string' && typeof entry.startedAt === 'number' && Array.isArray(entry.turns)
}

export function readVoiceSessionRecords(threadId: string): VoiceSessionRecord[] {
  try {
    const stored = JSON.parse(window.localStorage.getItem(voiceSessionsKeyPrefix + threadId) ?? '[]')
    return Array.isArray(stored) ? stored.filter(isRecord) : []
  } catch {
    return []
  }
}

export function writeVoiceSessionRecords(threadId: string, records: readonly VoiceSessionRecord[]): void {
  try {
    window.localStorage.setItem(voiceSessionsKeyPrefix + threadId, JSON.stringify(records))
  } catch {
    // Without storage the record lasts as long as the page.
  }
}

/** Whole minutes between start and end, at least one. */
export function recordMinutes(record: Pick<VoiceSessionRecord, 'startedAt' | 'endedAt'>): number {
  return Math.max(1, Math.round((record.endedAt - record.startedAt) / 60_000))
}

/** The composer's text with dictated words added after one space. */
export function appendDictation(text: string, dictated: string): string {
  if (!text.trim()) return dictated
  return `${text.replace(/\s+$/u, '')} ${dictated}`
}
