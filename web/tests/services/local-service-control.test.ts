import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { useLocalServiceControl } from '../../app/composables/useLocalServiceControl'
import { useLocalServiceUpdates } from '../../app/composables/useLocalServiceUpdates'
import { isBuiltInLocalProfile } from '../../app/utils/local-service'
import { setupContinuation } from '../../app/utils/setup-continuation'
import { installDesktopShell, removeDesktopShell } from '../activity/desktop-shell'

const notInstalled = { available: true, installed: false, serviceVersion: null, running: false, apiResponding: false, enabled: true }

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => removeDesktopShell())

const inScope = <T>(make: () => T): T => effectScope().run(make)!

describe('the local background service panel', () => {
  it('reads the status again after a failed restart and then shows the restart sentence', async () => {
    const shell = installDesktopShell({
      service_status: () => notInstalled,
      service_restart: () => Promise.reject('The local service is not installed.'),
    })
    const local = inScope(() => useLocalServiceControl(() => 'Preparing local service installation'))
    await local.start()
    expect(local.status.value).toEqual(notInstalled)
    await local.run('restart')
    expect(shell.calls.map(call => call.command)).toEqual(['service_status', 'service_restart', 'service_status'])
    expect(local.error.value).toBe('The local service is not installed.')
    expect(local.busy.value).toBeNull()
  })

  it('keeps the read error while no status was ever read', async () => {
    installDesktopShell({ service_status: () => Promise.reject('The service manager is not reachable.') })
    const local = inScope(() => useLocalServiceControl(() => ''))
    await local.start()
    expect(local.status.value).toBeNull()
    expect(local.error.value).toBe('The service manager is not reachable.')
  })

  it('follows the installation steps only while the install call runs', async () => {
    const steps: Array<string | undefined> = []
    let shell!: ReturnType<typeof installDesktopShell>
    shell = installDesktopShell({
      service_status: () => notInstalled,
      service_install_or_update: async () => {
        shell.send('local-service-install-progress', { message: 'Downloading runtime', progress: 40 })
        steps.push(local.progress.value?.message)
        return { ...notInstalled, installed: true, running: true, apiResponding: true, serviceVersion: '2.0.0' }
      },
    })
    const local = inScope(() => useLocalServiceControl(() => 'Preparing local service installation'))
    await local.start()
    await local.run('install')
    expect(steps).toEqual(['Downloading runtime'])
    expect(shell.listened()).not.toContain('local-service-install-progress')
    expect(local.status.value?.serviceVersion).toBe('2.0.0')
    expect(local.progress.value).toBeNull()
  })

  it('reads nothing outside the desktop shell', async () => {
    const local = inScope(() => useLocalServiceControl(() => ''))
    await local.start()
    expect(local.status.value).toBeNull()
    expect(local.error.value).toBeNull()
  })
})

describe('the local service update card', () => {
  it('checks the feed once when installed, and shows the installation sentence after the status read again', async () => {
    const installed = { ...notInstalled, installed: true, serviceVersion: '1.0.0' }
    const shell = installDesktopShell({
      service_status: () => installed,
      service_check_for_updates: () => ({ currentVersion: '1.0.0', latestVersion: '1.1.0', updateAvailable: true }),
      service_install_or_update: () => Promise.reject('The downloaded runtime does not match its published digest.'),
    })
    const local = inScope(() => useLocalServiceUpdates(() => 'Preparing local service update'))
    await local.start()
    expect(local.check.value?.latestVersion).toBe('1.1.0')
    await local.installOrUpdate()
    expect(shell.calls.map(call => call.command)).toEqual(['service_status', 'service_check_for_updates', 'service_install_or_update', 'service_status'])
    expect(local.error.value).toBe('The downloaded runtime does not match its published digest.')
    expect(local.status.value?.serviceVersion).toBe('1.0.0')
  })

  it('checks nothing when the runtime is not offered for this system', async () => {
    const shell = installDesktopShell({ service_status: () => ({ ...notInstalled, available: false }) })
    const local = inScope(() => useLocalServiceUpdates(() => ''))
    await local.start()
    expect(shell.callsOf('service_check_for_updates')).toHaveLength(0)
    expect(local.status.value?.available).toBe(false)
  })
})

describe('service addresses', () => {
  it.each([['//x'], ['https://x'], ['/\\x'], [42]])('continues from setup to the sign-in page for %s', (continueTo) => {
    expect(setupContinuation(continueTo, 'http://localhost:5175')).toBe('/auth/login')
  })

  it('continues to an own path', () => {
    expect(setupContinuation('/auth/login?returnTo=%2Fprojects', 'http://localhost:5175')).toBe('/auth/login?returnTo=%2Fprojects')
  })

  it.each([
    ['the built-in endpoint in the desktop', { kind: 'local', endpoint: 'http://localhost:5173/api/v1' }, true, true],
    ['the numeric loopback address', { kind: 'local', endpoint: 'http://127.0.0.1:5173/api/v1' }, true, false],
    ['another port', { kind: 'local', endpoint: 'http://localhost:5174/api/v1' }, true, false],
    ['a browser', { kind: 'local', endpoint: 'http://localhost:5173/api/v1' }, false, false],
  ] as const)('matches the built-in local profile: %s', (_name, profile, desktop, expected) => {
    expect(isBuiltInLocalProfile(profile, desktop)).toBe(expected)
  })
})
