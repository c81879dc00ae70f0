import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, defineComponent, h } from 'vue'
import { useDictationRecorder } from '../../app/composables/voice/useDictationRecorder'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from '../activity/desktop-shell'

function mountRecorder(heard: string[]) {
  let recorder!: ReturnType<typeof useDictationRecorder>
  const app = createApp(defineComponent({
    setup() {
      recorder = useDictationRecorder({ enabled: true, onText: text => void heard.push(text) })
      return () => h('div')
    },
  }))
  app.use(createPinia())
  app.mount(document.createElement('div'))
  return { recorder: () => recorder, unmount: () => app.unmount() }
}

let shell: DesktopShell
beforeEach(() => {
  window.localStorage.clear()
  setActivePinia(createPinia())
})
afterEach(() => removeDesktopShell())

describe('dictating into the composer', () => {
  it('records, hands over the cleaned text once, and is idle again', async () => {
    shell = installDesktopShell({
      voice_start_recording: () => null,
      voice_stop_recording_and_transcribe: () => '[typing] Hello there',
    })
    const heard: string[] = []
    const { recorder } = mountRecorder(heard)
    await recorder().toggle()
    expect(recorder().state.value).toBe('recording')
    expect(shell.callsOf('voice_start_recording')).toEqual([{ inputDeviceName: null }])
    await recorder().toggle()
    expect(recorder().state.value).toBe('idle')
    expect(heard).toEqual(['Hello there'])
    const [stopped] = shell.callsOf('voice_stop_recording_and_transcribe')
    expect(stopped).toMatchObject({ language: 'en' })
    expect(stopped!.languages).toEqual(expect.arrayContaining(['en', 'ru']))
  })

  it.each<[string, Record<string, () => unknown>, string, string[]]>([
    ['a microphone that will not start', { voice_start_recording: () => { throw 'No microphone is connected' } }, 'No microphone is connected', []],
    ['noise only', { voice_start_recording: () => null, voice_stop_recording_and_transcribe: () => '(music)' }, '', []],
    ['a failed transcription', { voice_start_recording: () => null, voice_stop_recording_and_transcribe: () => { throw new Error('') } }, 'What you said could not be turned into text.', []],
  ])('shows the right outcome for %s', async (_case, handlers, error, expected) => {
    shell = installDesktopShell(handlers)
    const heard: string[] = []
    const { recorder } = mountRecorder(heard)
    await recorder().toggle()
    if (recorder().state.value === 'recording') await recorder().toggle()
    expect(recorder().error.value ?? '').toBe(error)
    expect(heard).toEqual(expected)
    expect(recorder().state.value).toBe('idle')
  })

  it('cancels the recording turn when the box goes away while recording', async () => {
    shell = installDesktopShell({ voice_start_recording: () => null, voice_cancel_turn: () => null })
    const { recorder, unmount } = mountRecorder([])
    await recorder().start()
    unmount()
    expect(shell.callsOf('voice_cancel_turn')).toHaveLength(1)
  })
})
