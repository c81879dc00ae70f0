import type { TeamMember } from '../team-operations'

// The rules of the team settings page: who may manage, what each row offers, the sentence of a
// failed load and the one-time invitation link.

export const memberRoles = ['admin', 'member', 'viewer'] as const

export function canManageTeam(role: string | null | undefined): boolean {
  return role === 'owner'
}

/** A member's row offers a role choice and removal only to a managing user, and never for an owner. */
export function memberActions(member: Pick<TeamMember, 'role'>, manage: boolean): { chooseRole: boolean, remove: boolean } {
  const offered = manage && member.role !== 'owner'
  return { chooseRole: offered, remove: offered }
}

/** The new name of a team under rename, or null while the draft is blank or the same name. */
export function renameToSend(draft: string | undefined, current: string): string | null {
  const name = (draft ?? '').trim()
  return name && name !== current ? name : null
}

/** Only a different role that is not owner is sent. */
export function roleChangeToSend(current: string, chosen: string): string | null {
  return chosen !== current && chosen !== 'owner' ? chosen : null
}

const accessCodes = ['project_access_denied', 'membership_invalid', 'forbidden']

/** The catalogue key, or the plain message, of a failed load. */
export function teamLoadErrorText(failure: unknown, t: (key: string) => string): string {
  const error = failure as { status?: number, statusCode?: number, data?: { error?: unknown, code?: unknown }, message?: unknown } | null
  const code = String(error?.data?.error ?? error?.data?.code ?? '')
  const status = error?.status ?? error?.statusCode
  if (code === 'team_context_invalid' || error?.data?.code === 'team_context_invalid') return t('settingsPages.team.contextInvalid')
  if (accessCodes.includes(code) || accessCodes.includes(String(error?.data?.code ?? '')) || status === 403) return t('settingsPages.team.accessDenied')
  return typeof error?.message === 'string' && error.message ? error.message : t('settingsPages.team.loadFailed')
}

/** The sign-in address with the invitation's id and token, on the web address of the app. */
export function invitationLink(appWebUrl: string, invitation: { id: string, token: string }): string {
  const link = new URL('/auth/login', appWebUrl)
  link.searchParams.set('invitationId', invitation.id)
  link.searchParams.set('invite', invitation.token)
  return link.toString()
}

export function messageOr(failure: unknown, fallback: string): string {
  const message = (failure as { message?: unknown } | null)?.message
  return typeof message === 'string' && message ? message : fallback
}
