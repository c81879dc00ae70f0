import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDesktopUpdatesStore } from '../../app/stores/desktop-updates'
import { openUpdatesAfterRestartKey } from '../../app/utils/desktop-app-events'
import { installDesktopShell, removeDesktopShell, type DesktopShell } from '../activity/desktop-shell'

const offered = { version: '0.0.2', currentVersion: '0.0.1-rc.83', date: null, body: '', rid: 7 }

let shell: DesktopShell

function progress(events: unknown[]): (args: Record<string, unknown>) => Promise<null> {
  return async (args) => {
    for (const event of events) shell.send(`updater://progress/${String(args.progressId)}`, event)
    return null
  }
}

function storeWith(handlers: Record<string, (args: Record<string, unknown>) => unknown>, channel = 'online') {
  shell = installDesktopShell(handlers)
  vi.stubGlobal('useRuntimeConfig', () => ({ public: { desktopUpdateChannel: channel } }))
  return useDesktopUpdatesStore()
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  removeDesktopShell()
  vi.unstubAllGlobals()
  window.localStorage.clear()
})

describe('the desktop self-update', () => {
  it('starts one check for two quick presses and keeps empty notes as none', async () => {
    let answer!: (value: unknown) => void
    const updates = storeWith({ 'plugin:updater|check': () => new Promise((resolve) => { answer = resolve }) })
    const first = updates.checkForUpdates()
    const second = updates.checkForUpdates()
    expect(updates.updateState).toBe('checking')
    answer(offered)
    await Promise.all([first, second])
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(1)
    expect(updates.updateState).toBe('available')
    expect(updates.updateVersion).toBe('0.0.2')
    expect(updates.updateNotes).toBeNull()
    expect(updates.updateStatus).toBe('An update is available.')
  })

  it('says up to date when nothing is offered, and keeps a failed check as its sentence', async () => {
    const updates = storeWith({ 'plugin:updater|check': () => null })
    await updates.checkForUpdates()
    expect(updates.updateState).toBe('up-to-date')
    shell.answer('plugin:updater|check', () => Promise.reject('The update feed answered 404.'))
    await updates.checkForUpdates()
    expect(updates.updateState).toBe('error')
    expect(updates.updateError).toBe('The update feed answered 404.')
    expect(updates.canDownload).toBe(false)
  })

  it.each([
    ['an unknown size shows no percentage and still ends ready', [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 500 } }], null],
    ['a chunk count past the size shows 100', [{ event: 'Started', data: { contentLength: 1000 } }, { event: 'Progress', data: { chunkLength: 1500 } }], 100],
    ['a known size shows the rounded share', [{ event: 'Started', data: { contentLength: 3 } }, { event: 'Progress', data: { chunkLength: 2 } }], 67],
  ])('%s', async (_name, events, percent) => {
    const updates = storeWith({ 'plugin:updater|check': () => offered, 'plugin:updater|download': progress(events) })
    await updates.checkForUpdates()
    const seen: Array<number | null> = []
    updates.$subscribe(() => seen.push(updates.downloadProgress))
    await updates.downloadUpdate()
    expect(updates.updateState).toBe('ready')
    expect(seen.at(-1)).toBe(percent)
  })

  it('keeps the offer after a failed download so it can be retried', async () => {
    const updates = storeWith({ 'plugin:updater|check': () => offered, 'plugin:updater|download': () => Promise.reject('Signature does not verify') })
    await updates.checkForUpdates()
    await updates.downloadUpdate()
    expect(updates.updateState).toBe('error')
    expect(updates.updateError).toBe('Signature does not verify')
    expect(updates.canDownload).toBe(true)
  })

  it('changes nothing when the installation is declined, and returns to ready after a failed one', async () => {
    const updates = storeWith({
      'plugin:updater|check': () => offered,
      'plugin:updater|download': progress([{ event: 'Finished' }]),
      'plugin:updater|install': () => Promise.reject('The install folder is not writable.'),
    })
    await updates.checkForUpdates()
    await updates.downloadUpdate()
    const dialogs: unknown[] = []
    await updates.installUpdate(async (dialog) => { dialogs.push(dialog); return false })
    expect(dialogs).toEqual([{ title: 'Install update and restart?', description: 'Install Quorbital 0.0.2 and restart the app?', confirmText: 'Install and restart' }])
    expect(updates.updateState).toBe('ready')
    expect(shell.callsOf('plugin:updater|install')).toHaveLength(0)

    await updates.installUpdate(async () => true)
    expect(updates.updateState).toBe('ready')
    expect(updates.updateError).toBe('The install folder is not writable.')
    expect(window.localStorage.getItem(openUpdatesAfterRestartKey)).toBeNull()
    expect(shell.callsOf('plugin:process|restart')).toHaveLength(0)
  })

  it('restarts after installing with the flag that opens the updates page after the restart', async () => {
    const updates = storeWith({
      'plugin:updater|check': () => offered,
      'plugin:updater|download': progress([]),
      'plugin:updater|install': () => null,
      'plugin:process|restart': () => null,
    })
    await updates.checkForUpdates()
    await updates.downloadUpdate()
    await updates.installUpdate(async () => true)
    expect(shell.callsOf('plugin:process|restart')).toHaveLength(1)
    expect(window.localStorage.getItem(openUpdatesAfterRestartKey)).toBe('true')
  })

  it.each([['a browser', false, 'online'], ['a disabled channel', true, 'disabled']])('does nothing in %s', async (_name, desktop, channel) => {
    const updates = storeWith({ 'plugin:updater|check': () => offered }, channel)
    if (!desktop) removeDesktopShell()
    await updates.checkForUpdates()
    expect(updates.updatesEnabled).toBe(false)
    expect(updates.updateState).toBe('idle')
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(0)
  })
})
