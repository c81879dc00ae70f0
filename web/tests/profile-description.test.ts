import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../i18n/translate'
import { profileDescription } from '../app/utils/profile-description'
import type { ServiceProfile } from '../app/utils/service-profile'
import { newProfileContext, type ServiceProfileContext } from '../app/utils/service-profile-context'
import { routeInvitation } from '../app/utils/team-invitation'

const local: ServiceProfile = {
  id: '00000000-0000-4000-8000-000000000001', name: 'Local service', kind: 'local', endpoint: 'http://localhost:5173/api/v1',
  remoteType: null, serviceVersion: null, activeTeamId: null,
}
const team: ServiceProfile = { ...local, id: '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63', kind: 'remote', remoteType: 'team' }
const personal: ServiceProfile = { ...team, remoteType: 'personal' }

function context(changes: Partial<ServiceProfileContext>): ServiceProfileContext {
  return { ...newProfileContext(local), hydrated: true, ...changes }
}

describe('the switcher line of a profile', () => {
  it.each([
    ['a local profile never checked', local, undefined, 'Local service · Not checked'],
    ['a team profile signed in', team, context({ authorizationState: 'approved' }), 'Team service · Signed in'],
    ['a personal profile signed out', personal, context({ authorizationState: 'welcome' }), 'Personal service · Sign in required'],
    ['a profile whose restore failed shows its error', team, context({ authorizationState: 'connection-unavailable', error: 'Unreachable.' }), 'Team service · Unreachable.'],
    ['another state in words', team, context({ authorizationState: 'identity-unavailable' }), 'Team service · identity unavailable'],
  ])('%s', (_name, profile, profileContext, line) => {
    expect(profileDescription(profile, profileContext, translateEnglish)).toBe(line)
  })
})

describe('the invitation of a sign-in address', () => {
  it.each([
    ['both texts', { invitationId: 'i1', invite: 't1' }, { invitationId: 'i1', token: 't1' }],
    ['only the id', { invitationId: 'i1' }, null],
    ['a repeated parameter', { invitationId: ['i1', 'i2'], invite: 't1' }, null],
  ])('with %s', (_name, query, invitation) => {
    expect(routeInvitation(query)).toEqual(invitation)
  })
})
