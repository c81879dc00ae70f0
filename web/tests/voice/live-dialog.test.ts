// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, type EffectScope } from 'vue'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useLiveDialog } from '../../app/composables/voice/useLiveDialog'
import { useUserConfigStore } from '../../app/stores/user-config'
import { liveProjectKey, liveTargetKeys, liveTargetPath } from '../../app/utils/live-target-storage'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import type { AudioConfig } from '../../app/utils/user-ui-config'
import { defaultVocabularyTerms, forgetVocabularyNoteTitles } from '../../app/utils/voice/speech-vocabulary'
import { removeDesktopShell } from '../activity/desktop-shell'
import { closeWindow, eventually as eventuallyWithin, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'
import { scriptedVoiceShell, type ScriptedVoice } from './scripted-voice-shell'

const service = useReferenceService()
const thread = 'thread-live'
const scopes: EffectScope[] = []
const eventually = <T>(check: () => T | Promise<T>, what: string) => eventuallyWithin(check, what, 4_000)

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
  useServiceAuth().setActiveTeam('team-demo')
  await service.fixture('seed', { threads: [{ id: thread, projectId: 'project-demo', title: 'Release notes', messages: [] }] })
})
afterEach(() => {
  vi.useRealTimers()
  for (const scope of scopes.splice(0)) scope.stop()
  stopServiceEventStream()
  removeDesktopShell()
  closeWindow()
})

function remember(key: keyof typeof liveTargetKeys, sessionId = thread): void {
  window.localStorage.setItem(liveTargetKeys[key], JSON.stringify({ sessionId, projectId: 'project-demo', title: 'Release notes' }))
}

async function livePage(audio: Partial<AudioConfig> = {}): Promise<{ live: ReturnType<typeof useLiveDialog>, voice: ScriptedVoice }> {
  const voice = scriptedVoiceShell()
  useUserConfigStore().updateAudioConfig({ enabled: true, voiceSounds: false, ...audio })
  const scope = effectScope()
  scopes.push(scope)
  const live = scope.run(() => useLiveDialog())!
  return { live, voice }
}

async function subscribed(): Promise<void> {
  await eventually(async () => (await service.fixture('sockets', undefined, 'GET')).sockets
    .some((socket: { subscriptions: string[] }) => socket.subscriptions.includes('voice-dialog-event')), 'the thread\'s events')
}

const press = (live: ReturnType<typeof useLiveDialog>) => live.onLiveAnywhere({ action: 'press' })
const release = (live: ReturnType<typeof useLiveDialog>) => live.onLiveAnywhere({ action: 'release' })
const turnsTo = async () => (await service.requests()).filter(request => request.path.endsWith('/turns'))
const sessionsStarted = async () => (await service.requests()).filter(request => request.path === '/api/v1/voice/sessions').map(request => (request.body as { sessionId: string }).sessionId)

describe('the shortcut in the Live window', () => {
  it('begins a dialog that keeps running on a tap, ends it on a second tap and hides at once without a question', async () => {
    remember('current')
    const { live, voice } = await livePage()
    press(live)
    release(live)
    await eventually(() => live.engine.state.value === 'recording', 'listening')
    await new Promise(resolve => setTimeout(resolve, 500))
    expect(live.engine.isActive.value).toBe(true)
    expect(voice.shell.callsOf('live_set_mic_on')).toEqual([{ on: true }])
    press(live)
    release(live)
    await eventually(() => voice.shell.callsOf('live_hide').length === 1, 'the window to hide')
    expect(live.engine.isActive.value).toBe(false)
    expect(live.message.value).toBe('')
    expect(voice.shell.callsOf('live_set_mic_on')).toEqual([{ on: true }, { on: false }])
  })

  it('ends a dialog begun by a held shortcut once the answer is done, saying where it was saved before hiding', async () => {
    remember('current')
    const { live, voice } = await livePage()
    vi.useFakeTimers({ toFake: ['Date'] })
    press(live)
    vi.advanceTimersByTime(1_000)
    release(live)
    vi.useRealTimers()
    expect(live.endAfterAnswer.value).toBe(true)
    await eventually(() => live.engine.state.value === 'recording', 'listening')
    await subscribed()
    voice.final('what changed today', 1)
    await eventually(() => live.message.value === 'Saved in “Release notes”.', 'the farewell')
    expect(voice.shell.callsOf('live_hide')).toEqual([])
    await eventually(() => voice.shell.callsOf('live_hide').length === 1, 'the window to hide after the farewell')
    expect(live.message.value).toBe('')
    expect((await turnsTo()).map(request => request.body)).toEqual([{ recognizedText: 'what changed today' }])
  })

  it('keeps the window when the shortcut is pressed again during the farewell', async () => {
    remember('current')
    const { live, voice } = await livePage()
    press(live)
    release(live)
    await eventually(() => live.engine.state.value === 'recording', 'listening')
    await subscribed()
    voice.final('one question', 1)
    await eventually(() => live.engine.turns.value.length === 2, 'the answer')
    await live.end()
    expect(live.message.value).toBe('Saved in “Release notes”.')
    press(live)
    await eventually(() => live.engine.state.value === 'recording', 'the new dialog to listen')
    await new Promise(resolve => setTimeout(resolve, 2_000))
    expect(voice.shell.callsOf('live_hide')).toEqual([])
    expect(live.engine.isActive.value).toBe(true)
  }, 10_000)

  it('hands the monitor the vocabulary of the project the main window shows', async () => {
    forgetVocabularyNoteTitles()
    await service.fixture('knowledge', { notes: [{ projectId: 'project-demo', title: 'Ledger: rounding rules' }] })
    window.localStorage.setItem(liveProjectKey, JSON.stringify({ id: 'project-demo', name: 'Atlas' }))
    remember('current')
    const { live, voice } = await livePage()
    press(live)
    release(live)
    await eventually(() => live.engine.state.value === 'recording', 'listening')
    expect(voice.shell.callsOf('voice_start_auto_monitoring').map(call => call.vocabulary))
      .toEqual([`${defaultVocabularyTerms.join(', ')}. Ledger. Atlas`])
    await live.end()
  })

  it('answers “What needs me?” from the tray locally with the waiting decisions', async () => {
    remember('current')
    await service.fixture('decisions', {
      decisions: [{ id: 'd-1', projectId: 'project-demo', question: 'Deploy to production?', options: [{ id: 'allow', label: 'Allow' }, { id: 'refuse', label: 'Refuse' }] }],
    })
    const { live, voice } = await livePage()
    live.onLiveAnywhere({ action: 'ask', text: 'What needs me?' })
    await eventually(() => voice.spoken.length > 0, 'the spoken list')
    expect(voice.spoken[0]).toContain('Deploy to production')
    expect(live.engine.turns.value[0]).toEqual({ who: 'you', text: 'What needs me?' })
    expect(await turnsTo()).toEqual([])
  })
})

describe('the thread the Live window talks to', () => {
  it.each([
    ['last-thread', 'continues the last thread', true],
    ['briefing', 'starts a new draft thread', false],
  ] as const)('without a current thread, “%s” %s', async (liveTarget, _what, usesLast) => {
    remember('last')
    const { live } = await livePage({ liveTarget })
    expect(await live.begin()).toBe(true)
    const [sessionId] = await sessionsStarted()
    if (usesLast) {
      expect(sessionId).toBe(thread)
    } else {
      expect(sessionId).not.toBe(thread)
      expect(live.target.value).toEqual({ sessionId, title: expect.any(String) })
      expect((await service.requests()).some(request => request.method === 'POST' && request.path === '/api/v1/chat/sessions/drafts')).toBe(true)
    }
  })

  it('builds the main window\'s path of a thread from one segment per id', () => {
    expect(liveTargetPath({ sessionId: 'a/b?c', projectId: 'p#1', title: 'x' })).toBe('/projects/p%231/threads/a%2Fb%3Fc')
    expect(liveTargetPath({ sessionId: 'a/b?c', title: 'x' })).toBe('/threads/a%2Fb%3Fc')
    expect(liveTargetPath({ sessionId: '..', title: 'x' })).toBeNull()
  })

  it('starts nothing signed out and says to sign in in the main window', async () => {
    remember('current')
    openWindow([localProfile(service)])
    const { live, voice } = await livePage()
    expect(await live.begin()).toBe(false)
    expect(live.caption.value.settled).toBe('Sign in to Quorbital in its main window first.')
    expect(voice.shell.callsOf('voice_model_catalog')).toEqual([])
    live.openSignIn()
    expect(voice.shell.callsOf('live_open_main')).toEqual([{ path: '/auth/login' }])
  })
})
