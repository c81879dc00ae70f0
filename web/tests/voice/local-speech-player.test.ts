import { afterEach, describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { spokenText, useLocalSpeechPlayer } from '../../app/composables/voice/useLocalSpeechPlayer'
import { installDesktopShell, removeDesktopShell } from '../activity/desktop-shell'

const settings = () => ({ textToSpeechModel: 'piper-test', textToSpeechSpeed: 1.25 })

afterEach(removeDesktopShell)

function deferred() {
  let resolve!: () => void
  let reject!: (error: unknown) => void
  const promise = new Promise<void>((done, fail) => { resolve = done; reject = fail })
  return { promise, resolve, reject }
}

describe('the spoken text', () => {
  it.each([
    ['Run:\n```sh\nnpm test\n```\ndone', 'Run: code block done'],
    ['See [the docs](https://x.test) <b>now</b>', 'See the docs now'],
    ['**bold** `code` # | > ~', 'bold code'],
    ['  \n ', ''],
  ])('“%s” → “%s”', (text, spoken) => {
    expect(spokenText(text)).toBe(spoken)
  })
})

describe('speaking at once', () => {
  it('stops, selects the voice and speaks at the chosen speed', async () => {
    const shell = installDesktopShell({ voice_stop_speech: () => null, voice_model_select: () => null, voice_speak: () => null })
    const player = useLocalSpeechPlayer(settings)
    expect(player.supported).toBe(true)
    await player.speak('Hello **there**', 'm1')
    expect(shell.calls.map(call => call.command)).toEqual(['voice_stop_speech', 'voice_model_select', 'voice_speak'])
    expect(shell.callsOf('voice_model_select')).toEqual([{ modelId: 'piper-test' }])
    expect(shell.callsOf('voice_speak')).toEqual([{ text: 'Hello there', speed: 1.25 }])
    expect(player.error.value).toBeNull()
  })

  it('makes no call for blank text and does nothing outside the desktop', async () => {
    const shell = installDesktopShell({ voice_stop_speech: () => null })
    await useLocalSpeechPlayer(settings).speak('  ``` ', 'm1')
    expect(shell.callsOf('voice_speak')).toEqual([])
    removeDesktopShell()
    const browser = useLocalSpeechPlayer(settings)
    expect(browser.supported).toBe(false)
    await browser.speak('Hello', 'm1')
    await expect(browser.enqueueSpeech('Hello', 'm1')).resolves.toBeUndefined()
  })

  it('keeps the failure of a speech that was not superseded, and drops it once stopped', async () => {
    const speaking = deferred()
    installDesktopShell({ voice_stop_speech: () => null, voice_model_select: () => null, voice_speak: () => speaking.promise })
    const player = useLocalSpeechPlayer(settings)
    const first = player.speak('First', 'm1')
    await Promise.resolve()
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(player.activeMessageId.value).toBe('m1')
    await player.stop()
    expect(player.activeMessageId.value).toBeNull()
    speaking.reject('stopped')
    await first
    expect(player.error.value).toBeNull()

    installDesktopShell({ voice_stop_speech: () => null, voice_model_select: () => null, voice_speak: () => { throw 'no voice' } })
    await player.speak('Second', 'm2')
    expect(player.error.value).toBe('Local speech playback could not be completed.')
  })

  it('says when speech could not be stopped', async () => {
    installDesktopShell({ voice_stop_speech: () => { throw 'busy' } })
    const player = useLocalSpeechPlayer(settings)
    await player.stop()
    expect(player.error.value).toBe('Local speech playback could not be stopped.')
  })

  it('stops speech when its scope ends', async () => {
    const shell = installDesktopShell({ voice_stop_speech: () => null })
    const scope = effectScope()
    scope.run(() => useLocalSpeechPlayer(settings))
    scope.stop()
    await Promise.resolve()
    expect(shell.callsOf('voice_stop_speech')).toHaveLength(1)
  })
})

describe('speaking chunk by chunk', () => {
  it('settles a chunk by its event, even one sent before the command answered', async () => {
    const shell = installDesktopShell({
      voice_enqueue_speech: (args) => {
        shell.send('voice-speech-queue-event', { messageId: 'other', status: 'error', error: 'not mine' })
        shell.send('voice-speech-queue-event', { messageId: args.messageId, status: 'completed', error: null })
        return null
      },
    })
    const player = useLocalSpeechPlayer(settings)
    await expect(player.enqueueSpeech('Part one.', 'm1')).resolves.toBeUndefined()
    expect(shell.callsOf('voice_enqueue_speech')).toEqual([{ text: 'Part one.', speed: 1.25, messageId: 'm1' }])
    expect(shell.listened()).toEqual([])
  })

  it.each([
    [{ status: 'error', error: 'The voice is missing.' }, 'The voice is missing.'],
    [{ status: 'error', error: null }, 'Local speech playback could not be completed.'],
  ])('rejects a chunk that ended in %o', async (outcome, sentence) => {
    const shell = installDesktopShell({ voice_enqueue_speech: () => null })
    const player = useLocalSpeechPlayer(settings)
    const chunk = player.enqueueSpeech('Part one.', 'm1')
    await new Promise(resolve => setTimeout(resolve, 0))
    shell.send('voice-speech-queue-event', { messageId: 'm1', ...outcome })
    await expect(chunk).rejects.toThrow(sentence)
    expect(player.error.value).toBe(sentence)
  })

  it('resolves a cancelled chunk, and rejects when the chunk could not be queued', async () => {
    const shell = installDesktopShell({ voice_enqueue_speech: () => null })
    const player = useLocalSpeechPlayer(settings)
    const chunk = player.enqueueSpeech('Part one.', 'm1')
    await new Promise(resolve => setTimeout(resolve, 0))
    shell.send('voice-speech-queue-event', { messageId: 'm1', status: 'cancelled', error: null })
    await expect(chunk).resolves.toBeUndefined()

    shell.answer('voice_enqueue_speech', () => { throw 'The local speech queue is unavailable.' })
    await expect(player.enqueueSpeech('Part two.', 'm1')).rejects.toThrow('Local speech playback could not be queued.')
  })

  it('resolves without speaking when a stop comes before the chunk is sent', async () => {
    const shell = installDesktopShell({ voice_stop_speech: () => null, voice_enqueue_speech: () => null })
    const player = useLocalSpeechPlayer(settings)
    const chunk = player.enqueueSpeech('Part one.', 'm1')
    void player.stop()
    await expect(chunk).resolves.toBeUndefined()
    expect(shell.callsOf('voice_enqueue_speech')).toEqual([])
  })

  it('resolves blank text at once without calling the desktop', async () => {
    const shell = installDesktopShell({})
    await expect(useLocalSpeechPlayer(settings).enqueueSpeech(' ** ', 'm1')).resolves.toBeUndefined()
    expect(shell.calls).toEqual([])
  })
})
