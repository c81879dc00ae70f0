export const pendingInvitationKey = 'pending-team-invitation'

export interface InvitationLink {
  invitationId: string
  token: string
}

/** The invitation a sign-in address carries: both `invitationId` and `invite` must be texts. */
export function routeInvitation(query: Record<string, unknown>): InvitationLink | null {
  const { invitationId, invite } = query
  return typeof invitationId === 'string' && typeof invite === 'string' ? { invitationId, token: invite } : null
}
