// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref, type EffectScope } from 'vue'
import { useSessionEventFilter } from '../../app/composables/research/useSessionEventFilter'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useLocalSpeechPlayer } from '../../app/composables/voice/useLocalSpeechPlayer'
import { useVoiceDialogEngine, type VoiceDialogOptions } from '../../app/composables/voice/useVoiceDialogEngine'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { defaultUserUiConfig, type AudioConfig } from '../../app/utils/user-ui-config'
import { removeDesktopShell } from '../activity/desktop-shell'
import { closeWindow, eventually as eventuallyWithin, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService, type LoggedRequest } from '../support/devservice'
import { catalogRows, scriptedVoiceShell, type ScriptOptions, type ScriptedVoice } from './scripted-voice-shell'

const service = useReferenceService()
const thread = 'thread-voice'
const scopes: EffectScope[] = []
const eventually = <T>(check: () => T | Promise<T>, what: string) => eventuallyWithin(check, what, 4_000)

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
  useServiceAuth().setActiveTeam('team-demo')
  await service.fixture('seed', { threads: [{ id: thread, projectId: 'project-demo', title: 'Voice thread', messages: [] }] })
})
afterEach(() => {
  vi.useRealTimers()
  for (const scope of scopes.splice(0)) scope.stop()
  stopServiceEventStream()
  removeDesktopShell()
  closeWindow()
})

type Engine = ReturnType<typeof useVoiceDialogEngine>

interface Dialog {
  engine: Engine
  voice: ScriptedVoice
  audio: AudioConfig
  scope: EffectScope
}

async function dialog(script: ScriptOptions = {}, extra: Partial<VoiceDialogOptions> = {}, audio: Partial<AudioConfig> = {}, voice?: ScriptedVoice): Promise<Dialog> {
  const native = voice ?? scriptedVoiceShell(script)
  const settings: AudioConfig = { ...defaultUserUiConfig().audio, enabled: true, voiceSounds: false, ...audio }
  const scope = effectScope()
  scopes.push(scope)
  const engine = scope.run(() => {
    const player = useLocalSpeechPlayer(() => settings)
    const created = useVoiceDialogEngine({
      sessionId: ref(thread),
      enabled: ref(true),
      ensureSession: async () => thread,
      speak: player.speak,
      enqueueSpeech: player.enqueueSpeech,
      stopSpeech: player.stop,
      handsFree: ref(true),
      audio: () => settings,
      ...extra,
    })
    const events = useSessionEventFilter(thread, 'project-demo')
    events.onEvent('voice-dialog-event', event => created.handleEvent(event.data as Record<string, string>))
    return created
  })!
  return { engine, voice: native, audio: settings, scope }
}

async function started(script: ScriptOptions = {}, extra: Partial<VoiceDialogOptions> = {}, audio: Partial<AudioConfig> = {}): Promise<Dialog> {
  const opened = await dialog(script, extra, audio)
  await connected()
  expect(await opened.engine.start()).toBe(true)
  await eventually(() => opened.engine.state.value === 'recording', 'listening')
  return opened
}

async function connected(): Promise<void> {
  await eventually(async () => (await service.fixture('sockets', undefined, 'GET')).sockets
    .some((socket: { subscriptions: string[] }) => socket.subscriptions.includes('voice-dialog-event')), 'the thread\'s events')
}

const voicePosts = async (): Promise<LoggedRequest[]> => (await service.requests()).filter(request => request.path.startsWith('/api/v1/voice/'))
const turnsSent = async () => (await voicePosts()).filter(request => request.path.endsWith('/turns')).map(request => request.body as Record<string, unknown>)
const answer = (steps: unknown[], extra: Record<string, unknown> = {}) => service.fixture('voice-answer', { steps, ...extra })
const settle = () => new Promise(resolve => setTimeout(resolve, 60))

describe('a spoken turn', () => {
  it('listens, sends the utterance, speaks the answer sentence by sentence and listens again', async () => {
    const { engine, voice } = await started()
    expect(voice.shell.callsOf('voice_start_auto_monitoring')).toEqual([{
      inputDeviceName: null, languages: ['en', 'ru'], language: 'en', pauseMs: 3000, continuers: expect.arrayContaining(['and']),
    }])
    await answer([{ delta: 'First sentence. Sec' }, { delta: 'ond one! Version v1.2 is' }, { delta: ' out?' }])
    voice.state('speech', 1)
    voice.partial('what is', 1)
    expect(engine.transcript.value).toBe('what is')
    voice.final('What is next?', 1)
    await eventually(() => engine.turns.value.length === 2 && engine.state.value === 'recording', 'the answer and listening')
    const vs = engine.voiceSessionId.value!
    const turnId = (await voicePosts()).length && (await turnsSent())[0]
    expect(turnId).toEqual({ recognizedText: 'What is next?' })
    expect(voice.queued.map(chunk => chunk.text)).toEqual(['First sentence.', 'Second one!', 'Version v1.2 is out?'])
    expect(voice.queued.map(chunk => chunk.messageId.replace(/turn-[\w-]+-(\d)$/u, 'T-$1'))).toEqual([`voice-${vs}-T-1`, `voice-${vs}-T-2`, `voice-${vs}-T-3`])
    expect(engine.turns.value).toEqual([
      { who: 'you', text: 'What is next?' },
      { who: 'assistant', text: 'First sentence. Second one! Version v1.2 is out?' },
    ])
    expect(engine.questions.value).toBe(1)
    expect(engine.heard.value).toBe('What is next?')
    expect(voice.paused()).toBe(false)

    voice.state('speech', 2)
    voice.final('And after that?', 2)
    await eventually(() => engine.turns.value.length === 4 && engine.state.value === 'recording', 'the second answer')
    expect((await turnsSent())[1]).toEqual({ recognizedText: 'And after that?' })
    expect(engine.questions.value).toBe(2)
  })

  it.each([
    ['one ducked word', 'hmm'],
    ['its own words coming back', 'the service to production'],
    ['a backchannel', 'okay'],
  ])('keeps playing at full volume through %s', async (_name, heard) => {
    const { engine, voice } = await started({ holdChunks: true })
    await answer([{ delta: 'Deploying the service to production now. ' }, { delta: 'It takes a minute.' }])
    voice.final('deploy it please', 1)
    await eventually(() => voice.playing().length === 1, 'the first piece playing')
    voice.state('speech', 2)
    await eventually(() => voice.ducked(), 'ducking')
    voice.final(heard, 2)
    await eventually(() => !voice.ducked(), 'full volume')
    await settle()
    expect(engine.state.value).toBe('speaking')
    expect(voice.playing()).toHaveLength(1)
    voice.finishChunk()
    await eventually(() => voice.playing().length === 1 && voice.queued.length === 2, 'the second piece')
    voice.finishChunk()
    await eventually(() => engine.state.value === 'recording', 'listening after the answer')
    expect(await turnsSent()).toHaveLength(1)
  })

  it('stops the answer when it cannot be ducked, and puts the unspoken pieces back after a backchannel', async () => {
    const { engine, voice } = await started({ holdChunks: true, duckFails: true })
    await answer([{ delta: 'Deploying the service now. ' }, { delta: 'It takes a minute.' }])
    voice.final('deploy it please', 1)
    await eventually(() => voice.playing().length === 1 && engine.turns.value.length === 2, 'the whole answer, its first piece playing')
    voice.state('speech', 2)
    await eventually(() => voice.playing().length === 0, 'speech stopped')
    expect(voice.shell.callsOf('voice_set_speech_ducked').at(-1)).toEqual({ ducked: true })
    voice.final('okay', 2)
    await eventually(() => voice.playing().length === 2, 'the unspoken pieces queued again')
    expect(voice.queued.map(chunk => chunk.text)).toEqual(['Deploying the service now.', 'Deploying the service now.', 'It takes a minute.'])
    expect(engine.state.value).toBe('speaking')
    expect(await turnsSent()).toHaveLength(1)
  })

  it('asks the meaning service about a long utterance over the answer and stops when it says stop', async () => {
    const { useVoiceIntentClient } = await import('../../app/composables/voice/useVoiceIntentClient')
    const settings = { understandMeaning: true, talkOver: 'always', understandingModel: 'small' as const }
    const { engine, voice } = await started({ holdChunks: true }, { understanding: useVoiceIntentClient(() => settings) })
    await answer([{ delta: 'The plan has three steps. ' }, { delta: 'First we build.' }])
    voice.final('what is the plan', 1)
    await eventually(() => voice.playing().length === 1 && engine.turns.value.length === 2, 'the first piece playing')
    await service.fixture('voice-intents', { intents: [{ kind: 'stop' }] })
    voice.state('speech', 2)
    await eventually(() => voice.ducked(), 'ducking')
    voice.final('I think that is quite enough for today', 2)
    await eventually(() => voice.playing().length === 0 && engine.state.value === 'recording', 'the answer stopped')
    const asked = (await voicePosts()).filter(request => request.path === '/api/v1/voice/intent').map(request => request.body)
    expect(asked).toEqual([expect.objectContaining({ heard: 'I think that is quite enough for today', live: 'speaking', saying: 'The plan has three steps.', size: 'small' })])
    expect(await turnsSent()).toHaveLength(1)
  })

  it.each([
    ['continue', true],
    ['ok', false],
  ])('remembers the rest on “stop”, and on “%s” resumes it: %s', async (next, resumes) => {
    const { engine, voice } = await started({ holdChunks: true })
    await answer([{ delta: 'One. ' }, { delta: 'Two. ' }, { delta: 'Three.' }])
    voice.final('count to three', 1)
    await eventually(() => voice.playing().length === 1 && engine.turns.value.length === 2, 'the whole answer, its first piece playing')
    voice.finishChunk()
    await eventually(() => voice.playing().length === 2, 'the other two playing')
    voice.state('speech', 2)
    await eventually(() => voice.ducked(), 'ducking')
    voice.final('stop', 2)
    await eventually(() => voice.playing().length === 0 && engine.state.value === 'recording' && !voice.paused(), 'silence and listening again')
    voice.final(next, 3)
    if (resumes) {
      await eventually(() => voice.playing().length === 2, 'the rest queued again')
      expect(voice.queued.slice(-2).map(chunk => chunk.text)).toEqual(['Two.', 'Three.'])
      voice.finishChunk()
      voice.finishChunk()
    }
    await settle()
    await eventually(() => engine.state.value === 'recording', 'listening')
    expect(await turnsSent()).toHaveLength(1)
    expect(voice.queued).toHaveLength(resumes ? 5 : 3)
  })

  it('stops the answer on “stop” heard before ducking has answered', async () => {
    const { engine, voice } = await started({ holdChunks: true })
    await answer([{ delta: 'One. ' }, { delta: 'Two.' }])
    voice.final('count to two', 1)
    await eventually(() => voice.playing().length === 1 && engine.turns.value.length === 2, 'the first piece playing')
    voice.state('speech', 2)
    voice.final('stop', 2)
    await eventually(() => voice.playing().length === 0 && engine.state.value === 'recording' && !voice.paused(), 'silence and listening again')
    expect(voice.ducked()).toBe(false)
    voice.final('continue', 3)
    await eventually(() => voice.playing().length === 2, 'the answer queued again')
    expect(voice.queued.slice(-2).map(chunk => chunk.text)).toEqual(['One.', 'Two.'])
    expect(await turnsSent()).toHaveLength(1)
  })

  it('takes seven words ending in “stop” over the answer as a replacement question', async () => {
    const { engine, voice } = await started({ holdChunks: true })
    await answer([{ delta: 'The plan has three steps. ' }, { delta: 'First we build.' }])
    voice.final('what is the plan', 1)
    await eventually(() => voice.playing().length === 1, 'the first piece playing')
    voice.finishChunk()
    await eventually(() => voice.playing().length === 1 && voice.queued.length === 2, 'the second piece playing')
    voice.state('speech', 2)
    await eventually(() => voice.ducked(), 'ducking')
    voice.final('and when does the build finally stop', 2)
    await eventually(async () => (await turnsSent()).length === 2, 'the replacement')
    const [first, second] = await turnsSent()
    expect(first).toEqual({ recognizedText: 'what is the plan' })
    expect(second).toEqual({
      recognizedText: 'what is the plan\nand when does the build finally stop',
      supersedes: expect.stringMatching(/^turn-/u),
      heardUpTo: 'The plan has three steps.',
    })
    expect(engine.questions.value).toBe(1)
    expect(engine.turns.value.filter(turn => turn.who === 'you')).toEqual([{ who: 'you', text: 'what is the plan\nand when does the build finally stop' }])
  })

  it('joins three follow-ups into the running question and starts no replacement for a fourth', async () => {
    const { engine, voice } = await started()
    for (let index = 0; index < 5; index++) await answer([{ delta: 'Slow answer.', delayMs: 3_000 }])
    voice.final('first question here', 1)
    for (const [utterance, words] of [[2, 'second part now'], [3, 'third part now'], [4, 'fourth part now'], [5, 'fifth part now']] as const) {
      await eventually(async () => engine.turnId.value !== null && engine.state.value === 'responding', `the turn before “${words}”`)
      voice.state('speech', utterance)
      voice.final(words, utterance)
      await settle()
    }
    const sent = await turnsSent()
    expect(sent.map(turn => turn.recognizedText)).toEqual([
      'first question here',
      'first question here second part now',
      'first question here second part now third part now',
      'first question here second part now third part now fourth part now',
    ])
    expect(sent.slice(1).every(turn => typeof turn.supersedes === 'string')).toBe(true)
    expect(engine.questions.value).toBe(1)
  })
})

describe('the microphone and the dialog\'s timers', () => {
  const fakeTimers = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], shouldAdvanceTime: true })

  it('restarts a stopped microphone three times in a minute, then asks to check the device', async () => {
    fakeTimers()
    const { engine, voice } = await started()
    for (let stop = 1; stop <= 3; stop++) {
      voice.dropMonitor()
      await vi.advanceTimersByTimeAsync(1_000)
      await eventually(() => voice.monitor() === stop + 1, `restart ${stop}`)
    }
    expect(engine.error.value).toBeNull()
    voice.dropMonitor()
    await vi.advanceTimersByTimeAsync(2_000)
    await settle()
    expect(voice.monitor()).toBeNull()
    expect(voice.shell.callsOf('voice_start_auto_monitoring')).toHaveLength(4)
    expect(engine.state.value).toBe('ready')
    expect(engine.error.value).toBe('The microphone stopped. Check the input device in Settings › Voice, then press Resume.')
  })

  it('pauses after a minute of silence and ignores an older monitor\'s events', async () => {
    fakeTimers()
    const { engine, voice } = await started()
    voice.final('stale words from before', 1, { monitorId: 99 })
    voice.state('speech', 1, 0)
    await vi.advanceTimersByTimeAsync(58_000)
    expect(engine.paused.value).toBe(false)
    expect(engine.state.value).toBe('recording')
    await vi.advanceTimersByTimeAsync(2_000)
    await eventually(() => engine.paused.value, 'the pause')
    expect(engine.pauseNote.value).toBe('Paused after a minute of silence.')
    expect(voice.paused()).toBe(true)
    expect(await turnsSent()).toEqual([])
  })
})

describe('service events', () => {
  it('holds the answer while an interaction waits and speaks the rest once it is resolved', async () => {
    const { engine, voice } = await started()
    await answer([{ delta: 'Before the question. ' }, { interaction: 'call-7', delayMs: 50 }, { delta: 'After it.' }])
    voice.final('change the plan', 1)
    await eventually(() => engine.state.value === 'awaiting-approval', 'the interaction')
    expect(engine.statusText.value).toBe('Voice turn paused while an interaction awaits your decision.')
    await service.fixture('voice-interaction', { toolCallId: 'call-7' })
    await eventually(() => engine.state.value === 'recording' && engine.turns.value.length === 2, 'the rest and listening')
    expect(voice.queued.map(chunk => chunk.text)).toContain('After it.')
  })

  it.each([
    ['a refused turn', { refuse: true }, null],
    ['a failed turn', { steps: [{ delta: 'Half' }], fail: 'The agent stopped: quota reached.' }, 'The agent stopped: quota reached.'],
  ])('comes back to listening after %s', async (_name, script, shown) => {
    const { engine, voice } = await started()
    await service.fixture('voice-answer', script)
    voice.final('do the thing', 1)
    await eventually(async () => (await turnsSent()).length === 1, 'the turn')
    await eventually(() => engine.state.value === 'recording' && engine.turnId.value === null, 'listening again')
    expect(engine.error.value).toBe(shown)
  })

  it('keeps a session whose confirmation arrives after the start, and ends on another session of the thread', async () => {
    await service.fixture('voice-session', { lateStartedMs: 300 })
    const { engine } = await started()
    await new Promise(resolve => setTimeout(resolve, 450))
    expect(engine.isActive.value).toBe(true)
    expect(engine.state.value).toBe('recording')
    engine.handleEvent({ type: 'session-started', sessionId: thread, voiceSessionId: 'voice-elsewhere' })
    expect(engine.isActive.value).toBe(false)
    expect(engine.state.value).toBe('stopped')
  })

  it('sends every request of a session whose id is “a/b?c” to that session', async () => {
    await service.fixture('voice-session', { voiceSessionId: 'a/b?c' })
    const { engine, voice } = await started()
    voice.state('speech', 1)
    voice.final('hello there', 1)
    await eventually(() => engine.turns.value.length === 2, 'the answer')
    await engine.stop()
    const paths = (await voicePosts()).map(request => [request.path, request.status])
    expect(paths).toEqual(expect.arrayContaining([
      ['/api/v1/voice/sessions/a%2Fb%3Fc/turns', 200],
      ['/api/v1/voice/sessions/a%2Fb%3Fc/stop', 200],
    ]))
    expect(paths.every(([, status]) => status === 200)).toBe(true)
  })
})

describe('starting and stopping', () => {
  it('asks for the models when either is missing and starts no session', async () => {
    const { engine } = await dialog({ catalog: catalogRows({ 'sherpa-piper-ryan-us-medium-int8': { downloaded: false } }) })
    expect(await engine.start()).toBe(false)
    expect(engine.error.value).toBe('Download the speech models in Settings › Voice before talking live.')
    expect(engine.state.value).toBe('stopped')
    expect(await voicePosts()).toEqual([])
  })

  it('offers the missing speech detector once per run, even when its download is refused', async () => {
    const first = await started({ catalog: catalogRows({ 'speech-detector': { downloaded: false } }) })
    await first.engine.stop()
    expect(await first.engine.start()).toBe(true)
    expect(first.voice.shell.callsOf('voice_model_download')).toEqual([{ modelId: 'speech-detector' }])
  })

  it('sets no error when stopped during the start, and refuses to start with voice off', async () => {
    const { engine } = await dialog()
    const starting = engine.start()
    await engine.stop()
    expect(await starting).toBe(false)
    expect(engine.error.value).toBeNull()
    expect(engine.state.value).toBe('stopped')
    const off = await dialog({}, { enabled: ref(false) })
    expect(await off.engine.start()).toBe(false)
    expect(off.engine.error.value).toMatch(/Settings › Voice/u)
  })

  it('runs one dialog per program: a second start ends the first, and only the second hears the next turn', async () => {
    const first = await started()
    const second = await dialog({}, {}, {}, first.voice)
    expect(await second.engine.start()).toBe(true)
    await eventually(() => !first.engine.isActive.value, 'the first dialog to end')
    await eventually(() => second.engine.state.value === 'recording', 'the second to listen')
    first.voice.final('which dialog hears me', 7)
    await eventually(async () => (await turnsSent()).length === 1, 'one turn')
    await settle()
    expect(await turnsSent()).toHaveLength(1)
    expect(first.voice.shell.callsOf('voice_set_speech_ducked')[0]).toEqual({ ducked: false })
  })

  it('shows a native command\'s sentence unchanged when the microphone cannot start', async () => {
    const { engine } = await dialog({ monitorFails: 'The microphone is in use by another program.' })
    await connected()
    expect(await engine.start()).toBe(false)
    expect(engine.error.value).toBe('The microphone is in use by another program.')
    const stops = (await voicePosts()).filter(request => request.path.endsWith('/stop'))
    expect(stops).toHaveLength(1)
  })
})

describe('decisions by voice', () => {
  it('keeps the microphone shut until the prompt has been said, then hears and answers the decision', async () => {
    let finishPrompt!: () => void
    const { engine, voice } = await started()
    voice.shell.answer('voice_speak', (args) => {
      voice.spoken.push(String(args.text))
      return voice.spoken.length === 1 ? new Promise<void>((resolve) => { finishPrompt = resolve }) : null
    })
    const heard: string[] = []
    const listening = engine.listenForDecision('Allow the deploy? Say yes or no.', async (text) => {
      heard.push(text)
      return { reply: 'Allowed.', done: true }
    })
    await eventually(() => voice.spoken.length === 1 && voice.paused(), 'the prompt spoken with the microphone paused')
    await settle()
    expect(voice.paused()).toBe(true)
    expect(engine.decisionListening.value).toBe(false)
    finishPrompt()
    await listening
    await eventually(() => engine.decisionListening.value && !voice.paused(), 'listening for the answer')
    voice.final('yes allow it', 9)
    await eventually(() => voice.spoken.includes('Allowed.'), 'the reply')
    expect(heard).toEqual(['yes allow it'])
    await eventually(() => !engine.decisionListening.value && engine.state.value === 'recording', 'listening again')
    expect(await turnsSent()).toEqual([])
  })
})

describe('push-to-talk', () => {
  it('records on request, sends what was said and starts no monitor', async () => {
    const opened = await dialog({}, { handsFree: ref(false) })
    const { engine, voice } = opened
    await connected()
    expect(await engine.start()).toBe(true)
    expect(engine.state.value).toBe('ready')
    expect(engine.canRecord.value).toBe(true)
    voice.shell.answer('voice_stop_recording_and_transcribe', () => 'What did the build say? [BLANK_AUDIO]')
    await engine.startRecording()
    expect(engine.state.value).toBe('recording')
    expect(engine.statusText.value).toBe('Recording locally. Stop to transcribe and send this turn.')
    await engine.stopRecordingAndSubmit()
    await eventually(() => engine.turns.value.length === 2 && engine.state.value === 'ready', 'the answer')
    expect(await turnsSent()).toEqual([{ recognizedText: 'What did the build say?' }])
    expect(voice.shell.callsOf('voice_start_auto_monitoring')).toEqual([])
    expect(voice.shell.callsOf('voice_stop_recording_and_transcribe')[0]).toMatchObject({ languages: ['en', 'ru'], language: 'en' })
  })
})
