import { afterEach, describe, expect, it } from 'vitest'
import { invoke, isDesktopShell, rejectionSentence, useDesktopShell } from '../shell/bridge'
import { deleteSession, readSession, signInTransaction, writeSession } from '../shell/credentials'

const globals = ['__QUORBITAL_INTERNALS__', '__QUORBITAL__', 'isQuorbitalDesktop'] as const
const profileId = '0f8fad5b-d9cb-469f-a165-70867728950e'

afterEach(() => {
  for (const name of globals) delete (window as unknown as Record<string, unknown>)[name]
  window.localStorage.clear()
  window.sessionStorage.clear()
})

describe('isDesktopShell', () => {
  it('is false in a plain browser', () => {
    expect(isDesktopShell()).toBe(false)
    expect(useDesktopShell().isDesktopShell).toBe(false)
  })

  it.each(globals)('is true when the page carries %s, at every evaluation', (name) => {
    const shell = useDesktopShell()
    expect(shell.isDesktopShell).toBe(false);
    (window as unknown as Record<string, unknown>)[name] = {}
    expect(isDesktopShell()).toBe(true)
    expect(shell.isDesktopShell).toBe(true)
  })
})

describe('invoke outside the desktop', () => {
  it('rejects instead of throwing', async () => {
    await expect(invoke('service_status')).rejects.toThrow('The desktop shell is not available.')
  })
})

describe('the sentence of a rejection', () => {
  it.each([
    ['a string as it is', 'The service is not installed.', 'The service is not installed.'],
    ['an Error\'s message', new Error('No such file'), 'No such file'],
    ['anything else as the caller\'s sentence', { code: 1 }, 'The shortcut could not be set.'],
  ])('takes %s', (_name, error, expected) => {
    expect(rejectionSentence(error, 'The shortcut could not be set.')).toBe(expected)
  })
})

describe('the credential bridge in a browser', () => {
  it('keeps session tokens per profile in local storage', async () => {
    await writeSession(profileId, 'tok-1')
    expect(window.localStorage.getItem(`quorbital-service-session-token:${profileId}`)).toBe('tok-1')
    expect(await readSession(profileId.toUpperCase())).toBeNull()
    expect(await readSession(profileId)).toBe('tok-1')
    await deleteSession(profileId)
    expect(await readSession(profileId)).toBeNull()
  })

  it('keeps the pending sign-in in session storage', async () => {
    await signInTransaction.write('{"state":"s"}')
    expect(window.sessionStorage.getItem('service-oauth-transaction')).toBe('{"state":"s"}')
    expect(window.localStorage.length).toBe(0)
    expect(await signInTransaction.read()).toBe('{"state":"s"}')
    await signInTransaction.delete()
    expect(await signInTransaction.read()).toBeNull()
  })

  it.each([
    ['version digit 0', '0f8fad5b-d9cb-069f-a165-70867728950e'],
    ['version digit 9', '0f8fad5b-d9cb-969f-a165-70867728950e'],
    ['variant digit c', '0f8fad5b-d9cb-469f-c165-70867728950e'],
    ['a short id', '0f8fad5b-d9cb-469f-a165-7086772895'],
    ['a storage key climbing into another key', `${profileId}:x`],
  ])('refuses a profile id with %s before reading or writing', async (_name, badId) => {
    window.localStorage.setItem(`quorbital-service-session-token:${badId}`, 'stored')
    await expect(readSession(badId)).rejects.toThrow('Invalid service profile ID')
    await expect(writeSession(badId, 'new')).rejects.toThrow('Invalid service profile ID')
    await expect(deleteSession(badId)).rejects.toThrow('Invalid service profile ID')
    expect(window.localStorage.getItem(`quorbital-service-session-token:${badId}`)).toBe('stored')
  })
})

describe('listening through the desktop bridge', () => {
  // The shape of the shell's public interface, delivering events the way its native side does.
  function installShell() {
    const handlers = new Map<number, (event: unknown) => void>()
    let nextId = 1
    const removed: number[] = []
    ;(window as unknown as Record<string, unknown>).__QUORBITAL__ = {
      windowLabel: 'main',
      invoke: () => Promise.resolve(null),
      listen: (_event: string, handler: (event: unknown) => void) => {
        const id = nextId++
        handlers.set(id, handler)
        return Promise.resolve(() => { removed.push(id); handlers.delete(id); return Promise.resolve(null) })
      },
    }
    const deliver = (payload: unknown) => handlers.forEach((handler, id) => handler({ event: 'notification-action', id, payload }))
    return { deliver, removed }
  }

  it('hands well-formed notification actions on and ignores malformed ones', async () => {
    const { onNotificationAction } = await import('../shell/notification')
    const shell = installShell()
    const seen: unknown[] = []
    const registration = await onNotificationAction(action => seen.push(action.actionId))
    shell.deliver({ actionId: 'tap', notification: { extra: { sessionNavigation: {} } } })
    shell.deliver({ actionId: 7, notification: {} })
    shell.deliver({ actionId: 'tap' })
    shell.deliver(null)
    expect(seen).toEqual(['tap'])
    registration.unregister()
    expect(shell.removed).toEqual([1])
  })

  it('passes a native rejection on unchanged', async () => {
    ;(window as unknown as Record<string, unknown>).__QUORBITAL__ = {
      invoke: () => Promise.reject('invalid args `labels` for command `set_native_labels`: missing'),
    }
    await expect(invoke('set_native_labels', {})).rejects.toBe('invalid args `labels` for command `set_native_labels`: missing')
  })
})
