import { describe, expect, it } from 'vitest'
import { canManageTeam, invitationLink, memberActions, renameToSend, roleChangeToSend, teamLoadErrorText } from '../../app/utils/settings/team-page'

const t = (key: string) => key

describe('team page rules', () => {
  it.each([
    ['an owner, for an admin', 'owner', 'admin', true],
    ['an owner, for another owner or themselves', 'owner', 'owner', false],
    ['a member, for an admin', 'member', 'admin', false],
    ['an admin, for a viewer', 'admin', 'viewer', false],
  ])('%s: role choice and Remove offered = %s', (_, viewer, role, offered) => {
    expect(memberActions({ role }, canManageTeam(viewer))).toEqual({ chooseRole: offered, remove: offered })
  })

  it.each([['member', 'member', null], ['member', 'admin', 'admin'], ['admin', 'owner', null]])('from %s choosing %s sends %s', (current, chosen, sent) => {
    expect(roleChangeToSend(current, chosen)).toBe(sent)
  })

  it.each([
    ['no draft', undefined, null],
    ['a blank draft', '   ', null],
    ['the same name', ' Demo team ', null],
    ['a new name, trimmed', '  Platform ', 'Platform'],
  ])('renaming "Demo team" with %s sends %s', (_, draft, sent) => {
    expect(renameToSend(draft, 'Demo team')).toBe(sent)
  })

  it.each([
    ['a stale team', { data: { error: 'team_context_invalid' } }, 'settingsPages.team.contextInvalid'],
    ['a membership code', { data: { code: 'membership_invalid' } }, 'settingsPages.team.accessDenied'],
    ['status 403', { status: 403, message: 'Forbidden' }, 'settingsPages.team.accessDenied'],
    ['another failure with a message', { status: 500, message: 'Boom' }, 'Boom'],
    ['another failure without one', {}, 'settingsPages.team.loadFailed'],
  ])('a load failure from %s', (_, failure, text) => {
    expect(teamLoadErrorText(failure, t)).toBe(text)
  })

  it('builds the one-time link on the app web address with the invitation id and token', () => {
    const link = new URL(invitationLink('https://app.example/base', { id: 'inv 1', token: 'tok&en' }))
    expect(link.origin + link.pathname).toBe('https://app.example/auth/login')
    expect(Object.fromEntries(link.searchParams)).toEqual({ invitationId: 'inv 1', invite: 'tok&en' })
  })
})
