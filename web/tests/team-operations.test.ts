// @vitest-environment-options {"url": "http://localhost:3999/"}
import { createPinia, setActivePinia } from 'pinia'
import { fetch as nodeFetch } from 'undici'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { writeSession } from '../shell/credentials'
import { useServiceAuth } from '../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../app/composables/useServiceProfileRegistry'
import { createActiveProfileApi } from '../app/utils/active-profile-api'
import { installServiceApi } from '../app/utils/service-api'
import { localServiceProfileId } from '../app/utils/service-profile'
import { activeProfileTarget } from './support/active-profile-target'
import { useReferenceService } from './support/devservice'

const service = useReferenceService()

// The demo user signed in to the reference service, with a second member in the demo team.
beforeEach(async () => {
  setActivePinia(createPinia())
  await service.fixture('seed', {
    users: [{ id: 'user-b', name: 'Bea Member', email: 'bea@quorbital.test' }],
    teams: [{ id: 'team-demo', name: 'Demo team', members: [{ userId: 'user-b', role: 'member' }] }],
  })
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [{ id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint: service.endpoint }],
    activeProfileId: localServiceProfileId,
  }))
  const api = createActiveProfileApi({
    transport: nodeFetch as unknown as typeof fetch,
    activeTarget: activeProfileTarget,
    fallbackBase: () => service.endpoint,
    handleAuthorizationError: code => useServiceAuth().handleAuthorizationError(code),
    currentPath: () => '/settings/team',
    navigate: () => {},
  })
  installServiceApi({ api, apiBase: service.endpoint, navigate: () => {}, currentPath: () => '/settings/team' })
  useServiceProfileRegistry().hydrateProfiles()
  await writeSession(localServiceProfileId, await service.issueToken())
  await useServiceAuth().restore()
})
afterEach(() => {
  window.localStorage.clear()
  window.sessionStorage.clear()
})

describe('team operations of the signed-in user', () => {
  it.each([
    ['getTeamSummary', (auth: ReturnType<typeof useServiceAuth>) => auth.getTeamSummary()],
    ['updateTeam', (auth: ReturnType<typeof useServiceAuth>) => auth.updateTeam(null, 'New name')],
    ['getTeamMembers', (auth: ReturnType<typeof useServiceAuth>) => auth.getTeamMembers()],
    ['getTeamInvitations', (auth: ReturnType<typeof useServiceAuth>) => auth.getTeamInvitations()],
    ['createInvitation', (auth: ReturnType<typeof useServiceAuth>) => auth.createInvitation('new@quorbital.test')],
    ['revokeInvitation', (auth: ReturnType<typeof useServiceAuth>) => auth.revokeInvitation('invitation-1')],
    ['updateMemberRole', (auth: ReturnType<typeof useServiceAuth>) => auth.updateMemberRole('user-b', 'admin')],
    ['removeMember', (auth: ReturnType<typeof useServiceAuth>) => auth.removeMember('user-b')],
  ])('%s without a given or active team asks for one and sends nothing', async (_name, operation) => {
    const auth = useServiceAuth()
    await service.fixture('requests', undefined, 'DELETE')
    await expect(operation(auth)).rejects.toThrow('Select a team first')
    expect(await service.requests()).toEqual([])
  })

  it('lists the members of the active team in the interface\'s own fields', async () => {
    const auth = useServiceAuth()
    auth.setActiveTeam('team-demo')
    const { members } = await auth.getTeamMembers()
    expect(members).toContainEqual({ userId: 'user-b', name: 'Bea Member', email: 'bea@quorbital.test', role: 'member', joinedAt: expect.any(String) })
    expect(members.find(member => member.userId === 'user-demo')?.role).toBe('owner')
  })

  it('creates and renames a team, and the session then lists it', async () => {
    const auth = useServiceAuth()
    const created = await auth.createTeam('Research') as { id: string, name: string }
    expect(created.name).toBe('Research')
    expect(auth.teams.value.map(team => team.name)).toContain('Research')
    const renamed = await auth.updateTeam(created.id, 'Research group') as { name: string }
    expect(renamed.name).toBe('Research group')
    expect(auth.teams.value.find(team => team.id === created.id)?.name).toBe('Research group')
    expect((await auth.getTeamSummary(created.id) as { data: { role: string } }).data.role).toBe('owner')
  })

  it('invites by e-mail, lists the invitation and revokes it', async () => {
    const auth = useServiceAuth()
    auth.setActiveTeam('team-demo')
    const { invitation } = await auth.createInvitation('new@quorbital.test')
    expect(invitation).toEqual({ id: expect.any(String), email: 'new@quorbital.test', role: 'member', expiresAt: expect.any(String), token: expect.any(String) })
    const listed = await auth.getTeamInvitations() as { data: Array<{ id: string }> }
    expect(listed.data.map(entry => entry.id)).toEqual([invitation.id])
    await auth.revokeInvitation(invitation.id)
    expect((await auth.getTeamInvitations() as { data: unknown[] }).data).toEqual([])
  })

  it('changes a member\'s role and removes the member', async () => {
    const auth = useServiceAuth()
    auth.setActiveTeam('team-demo')
    await auth.updateMemberRole('user-b', 'admin')
    expect((await auth.getTeamMembers()).members.find(member => member.userId === 'user-b')?.role).toBe('admin')
    await auth.removeMember('user-b')
    expect((await auth.getTeamMembers()).members.map(member => member.userId)).toEqual(['user-demo'])
  })

  it('sends every id as one path segment', async () => {
    const auth = useServiceAuth()
    await service.fixture('requests', undefined, 'DELETE')
    await expect(auth.removeMember('../../auth/session', 'team-demo')).rejects.toMatchObject({ status: 404 })
    const [sent] = await service.requests()
    expect(sent).toMatchObject({ method: 'DELETE', path: '/api/v1/teams/team-demo/members/..%2F..%2Fauth%2Fsession' })
    expect((await auth.getTeamMembers('team-demo')).members).toHaveLength(2)
  })
})
