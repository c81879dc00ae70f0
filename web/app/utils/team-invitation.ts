import { apiErrorText } from './service-errors'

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

export const invitationFailedText = 'Unable to accept invitation'

/** What a refused invitation says: the body's message, else its error and details, never the bare request line. */
export function invitationFailureText(failure: unknown): string {
  const data = (failure as { data?: unknown } | null)?.data
  const body = typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {}
  if (typeof body.message === 'string' && body.message) return body.message
  if (typeof body.error === 'string' && body.error) return apiErrorText(failure, invitationFailedText)
  return invitationFailedText
}
