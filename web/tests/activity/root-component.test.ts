import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDictationActive } from '../../app/composables/useDictationActive'
import { liveShortcutAccelerator, startLiveDesktopWatcher, useLiveShortcutError } from '../../app/composables/useLiveShortcut'
import { applyAppearance } from '../../app/composables/useRootAppearance'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { useUserConfigStore } from '../../app/stores/user-config'
import { closeWindow, openWindow } from '../realtime/harness'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from './desktop-shell'

describe('the push-to-talk accelerator', () => {
  it.each([
    ['the shortcut while voice is on', { enabled: true, liveShortcut: 'Alt+Space' }, 'Alt+Space'],
    ['none while voice is off', { enabled: false, liveShortcut: 'Alt+Space' }, ''],
    ['none for the shortcut "off"', { enabled: true, liveShortcut: 'off' }, ''],
  ])('is %s', (_case, audio, accelerator) => {
    expect(liveShortcutAccelerator(audio)).toBe(accelerator)
  })
})

describe('the appearance on the root element', () => {
  it.each([
    [{ density: 'compact', textSize: 'large' }, 'compact', 'large'],
    [{ density: 'comfortable', textSize: 'small' }, 'comfortable', 'small'],
    [{ density: 'comfortable', textSize: 'default' }, 'comfortable', null],
  ] as const)('%o sets density %s and text size %s', (appearance, density, textSize) => {
    const root = document.createElement('div')
    root.setAttribute('data-text-size', 'large')
    applyAppearance(root, appearance)
    expect([root.getAttribute('data-density'), root.getAttribute('data-text-size')]).toEqual([density, textSize])
  })
})

describe('the desktop watcher of the main window', () => {
  let shell: DesktopShell
  let stop: () => void
  const shortcuts = () => shell.callsOf('live_set_shortcut').map(args => args.accelerator)

  beforeEach(() => {
    openWindow([{ id: '00000000-0000-4000-8000-000000000001', name: 'Local service', kind: 'local', endpoint: 'http://127.0.0.1:9/api/v1' }])
    shell = installDesktopShell({ live_set_shortcut: () => null, live_set_mic_on: () => null })
    stop = () => {}
  })
  afterEach(() => {
    stop()
    removeDesktopShell()
    closeWindow()
  })

  function signIn(): void {
    const profile = useServiceProfileRegistry().activeProfile.value!
    useServiceAuth().profileContexts.contextForProfile(profile).user = { id: 'user-1' }
  }

  it('sends the shortcut once the configuration is loaded, and again when voice or the shortcut changes', async () => {
    stop = startLiveDesktopWatcher()
    await vi.waitFor(() => expect(useUserConfigStore().isLoaded).toBe(false))
    expect(shortcuts()).toEqual([])
    signIn()
    await vi.waitFor(() => expect(shortcuts()).toEqual(['']))
    useUserConfigStore().updateAudioConfig({ enabled: true })
    await vi.waitFor(() => expect(shortcuts()).toEqual(['', 'Alt+Space']))
    useUserConfigStore().updateAudioConfig({ liveShortcut: 'off' })
    await vi.waitFor(() => expect(shortcuts()).toEqual(['', 'Alt+Space', '']))
  })

  it.each([
    ['the refusal sentence', () => Promise.reject('“Hyper+Q” is not a shortcut this computer understands.'), '“Hyper+Q” is not a shortcut this computer understands.'],
    ['the fixed sentence for a failure without text', () => Promise.reject({ code: 1 }), 'The shortcut could not be set.'],
  ])('keeps %s as the shortcut error until the next success', async (_case, refuse, sentence) => {
    signIn()
    useUserConfigStore().updateAudioConfig({ enabled: true, liveShortcut: 'Hyper+Q' })
    shell.answer('live_set_shortcut', refuse)
    stop = startLiveDesktopWatcher()
    await vi.waitFor(() => expect(useLiveShortcutError().value).toBe(sentence))
    shell.answer('live_set_shortcut', () => null)
    useUserConfigStore().updateAudioConfig({ liveShortcut: 'Alt+Space' })
    await vi.waitFor(() => expect(useLiveShortcutError().value).toBe(''))
  })

  it('tells the menu bar when dictation uses the microphone, ignoring refusals', async () => {
    shell.answer('live_set_mic_on', () => Promise.reject('The menu bar state is unavailable.'))
    stop = startLiveDesktopWatcher()
    useDictationActive().value = true
    await vi.waitFor(() => expect(shell.callsOf('live_set_mic_on')).toEqual([{ on: true }]))
    useDictationActive().value = false
    await vi.waitFor(() => expect(shell.callsOf('live_set_mic_on')).toEqual([{ on: true }, { on: false }]))
  })

  it('sends nothing after it stopped', async () => {
    signIn()
    startLiveDesktopWatcher()()
    const sentAtStart = shell.calls.length
    useUserConfigStore().updateAudioConfig({ enabled: true })
    useDictationActive().value = true
    await new Promise(resolve => setTimeout(resolve, 20))
    expect(shell.calls.slice(sentAtStart)).toEqual([])
  })
})
