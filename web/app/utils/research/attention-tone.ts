import { voiceEarcons } from '../voice/earcons'

/** Sounds the needs-you chime in this window, through the page's one audio context. */
export function playAttentionTone(): void {
  voiceEarcons.playChime()
}
