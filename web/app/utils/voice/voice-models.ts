// One row of the native voice-model catalog, as `voice_model_catalog` answers it.

export type VoiceModelKind = 'speech-to-text' | 'text-to-speech' | 'speech-detector'

export interface VoiceModelStatus {
  modelId: string
  kind: VoiceModelKind
  language: string | null
  name: string
  description: string
  downloaded: boolean
  selected: boolean
  downloadBytes: number
  downloadGroup: string | null
}

export const speechDetectorId = 'speech-detector'
