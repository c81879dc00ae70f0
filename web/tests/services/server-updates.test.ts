import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { useServerUpdates } from '../../app/composables/useServerUpdates'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'
import { signInToReferenceService } from './support'

const service = useReferenceService()

beforeEach(() => signInToReferenceService(service, '/settings/updates'))
afterEach(() => {
  window.localStorage.clear()
  window.sessionStorage.clear()
})

function panel() {
  return effectScope().run(() => useServerUpdates(localServiceProfileId))!
}

async function until(condition: () => boolean, ms = 5000): Promise<void> {
  const end = Date.now() + ms
  while (!condition()) {
    if (Date.now() > end) throw new Error('timed out')
    await new Promise(resolve => setTimeout(resolve, 50))
  }
}

describe('the server update card', () => {
  it('stays busy on a stale "completed" and ends on the new one', async () => {
    const stale = new Date(Date.now() - 60_000).toISOString()
    await service.fixture('server-update', {
      currentVersion: '1.0.0', latestVersion: '1.1.0', state: 'completed', statusUpdatedAt: stale,
      downloadMs: 200, installMs: 200, restartMs: 300,
    })
    const server = panel()
    await server.refresh()
    expect(server.status.value).toMatchObject({ updateAvailable: true, state: 'completed' })

    // The start request is held back, so the first status read answers the stale "completed".
    await service.fixture('delay', { method: 'POST', path: '/api/v1/updates/server', ms: 300 })
    const started = server.startUpdate()
    await server.refresh()
    expect(server.status.value?.state).toBe('completed')
    expect(server.busy.value).toBe(true)
    await started

    // Reads fail while the service restarts; those failures are ignored while the update runs.
    await until(() => {
      void server.refresh()
      return server.status.value?.state === 'completed' && !server.busy.value
    })
    expect(server.status.value).toMatchObject({ currentVersion: '1.1.0', updateAvailable: false })
    expect(server.error.value).toBeNull()
  })

  it('shows only the owner sentence to a member', async () => {
    await service.fixture('fail', { method: 'GET', path: '/api/v1/updates/server', status: 403, body: { error: 'Permission denied', code: 'permission_denied' } })
    const server = panel()
    await server.refresh()
    expect(server.ownerOnly.value).toBe(true)
    expect(server.error.value).toBeNull()
    expect(server.loading.value).toBe(false)
  })

  it('keeps a failed read as the service sentence when no update runs', async () => {
    await service.fixture('fail', { method: 'GET', path: '/api/v1/updates/server', status: 400, body: { error: 'Update channel unreachable' } })
    const server = panel()
    await server.refresh()
    expect(server.error.value).toBe('Update channel unreachable')
  })
})
