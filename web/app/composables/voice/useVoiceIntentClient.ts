import { serviceApi } from '../../utils/service-api'
import { useUserConfigStore } from '../../stores/user-config'

// The active service's optional meaning understanding: what a heard sentence asks for. It never
// fails: any failure, or no answer within 2.5 s, gives no intent.

export const voiceIntentTimeoutMs = 2500

export interface VoiceIntentRequest {
  heard: string
  live?: string
  saying?: string | null
  decision?: unknown
}

export interface IntentSettings {
  understandMeaning: boolean
  talkOver: string
  understandingModel: string
}

export function useVoiceIntentClient(settings: () => IntentSettings = () => useUserConfigStore().audio) {
  const active = () => settings().understandMeaning && settings().talkOver === 'always'

  async function understand(request: VoiceIntentRequest): Promise<unknown | null> {
    if (!active() || !request.heard.trim()) return null
    try {
      const answer = await serviceApi().api<{ intent?: unknown }>('/voice/intent', {
        method: 'POST',
        body: { ...request, size: settings().understandingModel },
        timeout: voiceIntentTimeoutMs,
      })
      return answer?.intent ?? null
    } catch {
      return null
    }
  }

  async function prepare(): Promise<void> {
    if (!settings().understandMeaning) return
    try {
      await serviceApi().api('/voice/intent/prepare', { method: 'POST', body: { size: settings().understandingModel } })
    } catch {
      // Preparing only warms the model up; the first request would do it too.
    }
  }

  return { understand, prepare }
}
