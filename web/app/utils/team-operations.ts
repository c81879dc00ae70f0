import { servicePath } from './service-address'
import type { ServiceRequest } from './service-request'

// Team management of the signed-in user on the active service, for the team settings page.

export interface TeamMember {
  userId: string
  name: string
  email: string
  role: string
  joinedAt: string
}

export interface TeamInvitation {
  id: string
  email: string
  role: string
  expiresAt: string
  token: string
}

export interface TeamOperationsSetting {
  api(): ServiceRequest
  activeTeamId(): string | null
  refreshContext(): Promise<void>
}

type Fields = Record<string, unknown>

function fieldsOf(value: unknown): Fields {
  return typeof value === 'object' && value !== null ? (value as Fields) : {}
}

function toMember(entry: unknown): TeamMember {
  const { id, name, email, role, joined_at: joinedAt } = fieldsOf(entry)
  return { userId: id, name, email, role, joinedAt } as TeamMember
}

function toInvitation(entry: unknown): TeamInvitation {
  const { id, email, role, expires_at: expiresAt, token } = fieldsOf(entry)
  return { id, email, role, expiresAt, token } as TeamInvitation
}

export function teamOperations(setting: TeamOperationsSetting) {
  const request = <T = Fields>(path: string, options?: Parameters<ServiceRequest>[1]) => setting.api()<T>(path, options)

  function teamOf(given?: string | null): string {
    const team = given || setting.activeTeamId()
    if (!team) throw new Error('Select a team first')
    return team
  }

  return {
    async getTeamSummary(team?: string | null): Promise<Fields> {
      return request(servicePath`/teams/${teamOf(team)}`)
    },

    async createTeam(name: string): Promise<unknown> {
      const body = await request('/teams', { method: 'POST', body: { name } })
      await setting.refreshContext()
      return body.data
    },

    async updateTeam(team: string | null | undefined, name: string): Promise<unknown> {
      const body = await request(servicePath`/teams/${teamOf(team)}`, { method: 'PATCH', body: { name } })
      await setting.refreshContext()
      return body.data
    },

    async getTeamMembers(team?: string | null): Promise<{ members: TeamMember[] }> {
      const body = await request(servicePath`/teams/${teamOf(team)}/members`)
      return { members: (Array.isArray(body.data) ? body.data : []).map(toMember) }
    },

    async getTeamInvitations(team?: string | null): Promise<Fields> {
      return request(servicePath`/teams/${teamOf(team)}/invitations`)
    },

    async createInvitation(email: string, team?: string | null): Promise<{ invitation: TeamInvitation }> {
      const body = await request(servicePath`/teams/${teamOf(team)}/invitations`, { method: 'POST', body: { email } })
      return { invitation: toInvitation(body.data) }
    },

    async revokeInvitation(invitationId: string, team?: string | null): Promise<Fields> {
      return request(servicePath`/teams/${teamOf(team)}/invitations/${invitationId}`, { method: 'DELETE' })
    },

    async updateMemberRole(userId: string, role: string, team?: string | null): Promise<Fields> {
      return request(servicePath`/teams/${teamOf(team)}/members/${userId}`, { method: 'PATCH', body: { role } })
    },

    async removeMember(userId: string, team?: string | null): Promise<Fields> {
      return request(servicePath`/teams/${teamOf(team)}/members/${userId}`, { method: 'DELETE' })
    },
  }
}
