// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useAccessStore } from '../../app/stores/access'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
let diagnostics: Array<{ context?: { operation?: string } }>

beforeEach(async () => {
  // The demo user owns the demo team and is a plain member of a second one.
  await service.fixture('seed', {
    users: [{ id: 'user-owner', name: 'Owner', email: 'owner@quorbital.test' }],
    teams: [{ id: 'team-member', name: 'Member team', members: [{ userId: 'user-owner', role: 'owner' }, { userId: 'user-demo', role: 'member' }] }],
  })
  openWindow([localProfile(service)])
  diagnostics = []
  useUiDiagnosticReporter(createUiDiagnosticReporter(async record => void diagnostics.push(JSON.parse(record)), true))
  await signInActive(service)
})
afterEach(closeWindow)

const accessReads = async () => (await service.requests()).filter(request => request.path === '/api/v1/config/access')

describe('the access store', () => {
  it('permits everything before the list arrives, then only what the team grants', async () => {
    expect(useServiceAuth().setActiveTeam('team-member')).toBe(true)
    const access = useAccessStore()
    expect(access.can('config:update')).toBe(true)
    await access.ensureAccess()
    expect(access.can('config:update')).toBe(false)
    expect(access.can('knowledge:update')).toBe(true)
    expect(access.access).toEqual(expect.objectContaining({ teamId: 'team-member' }))
  })

  it('is permissive again in another team until that team\'s list arrives', async () => {
    const auth = useServiceAuth()
    const access = useAccessStore()
    auth.setActiveTeam('team-member')
    await access.ensureAccess()
    expect(access.can('providers:delete')).toBe(false)
    auth.setActiveTeam('team-demo')
    expect(access.can('providers:delete')).toBe(true)
    await access.ensureAccess()
    expect(access.can('providers:delete')).toBe(true)
    auth.setActiveTeam('team-member')
    expect(access.can('providers:delete')).toBe(true)
    await access.ensureAccess()
    expect(access.can('providers:delete')).toBe(false)
  })

  it('reads the list once for concurrent callers and not again for the same team', async () => {
    const access = useAccessStore()
    await Promise.all([access.fetchAccess(), access.fetchAccess(), access.ensureAccess()])
    await access.ensureAccess()
    expect(await accessReads()).toHaveLength(1)
    expect(access.access).toEqual(expect.objectContaining({ teamId: null }))
    expect(access.can('host:local-models')).toBe(true)
  })

  it.each([
    [401, false],
    [404, false],
    [500, true],
  ])('after a %s answer keeps permitting everything, reporting only a failure that is not silent', async (status, reported) => {
    await service.fixture('fail', { method: 'GET', path: '/api/v1/config/access', status, count: 2 })
    const access = useAccessStore()
    await access.fetchAccess()
    expect(access.access).toBeNull()
    expect(access.can('config:update')).toBe(true)
    expect(diagnostics.map(entry => entry.context?.operation)).toEqual(reported ? ['access_fetch'] : [])
  })
})
