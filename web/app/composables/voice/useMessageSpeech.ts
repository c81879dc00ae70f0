import { useLocalSpeechPlayer } from './useLocalSpeechPlayer'

// Reading a thread's messages aloud: the desktop's speech with the command's own sentence shown
// when one fails. In a plain browser every call does nothing.
export function useMessageSpeech() {
  return useLocalSpeechPlayer(undefined, { sentences: true })
}
