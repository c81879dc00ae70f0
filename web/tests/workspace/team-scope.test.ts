// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceEventStream, type ServiceEvent } from '../../app/composables/useServiceEventStream'
import { useProjectsStore } from '../../app/stores/projects'
import { useWorkspaceStore } from '../../app/stores/workspace'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { invitationFailureText } from '../../app/utils/team-invitation'
import { useReferenceService } from '../support/devservice'
import { closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, signInActive } from '../realtime/harness'

const service = useReferenceService()

beforeEach(() => { openWindow([localProfile(service)]) })
afterEach(() => {
  stopServiceEventStream()
  closeWindow()
})

async function signedInStream() {
  const stream = useServiceEventStream()
  const received: ServiceEvent[] = []
  stream.onEvent('task:created', event => void received.push(event))
  await signInActive(service)
  await eventually(() => stream.isConnected.value, 'the channel to connect')
  return { stream, received }
}

describe('the channel and the active team', () => {
  it('reconnects for the chosen team with its cursor, so the team\'s events arrive', async () => {
    const { stream, received } = await signedInStream()
    const cursor = await emitEvent(service, 'task:created', { scope: 'personal' })
    await eventually(() => stream.lastEventId.value === cursor, 'the personal event')
    expect(useServiceAuth().setActiveTeam('team-demo')).toBe(true)
    const connects = await eventually(async () => {
      const accepted = (await realtimeLog(service)).connects.filter(entry => entry.accepted)
      return accepted.length === 2 && accepted
    }, 'a second connection')
    expect(connects[1]).toMatchObject({ lastEventId: cursor, eventTypes: ['task:created'] })
    await eventually(() => stream.isConnected.value, 'the team channel')
    await service.fixture('emit', { type: 'task:created', data: { scope: 'team' }, teamId: 'team-demo' })
    await eventually(() => received.some(event => (event.data as { scope?: string }).scope === 'team'), 'the team event')
  })
})

describe('the remembered team of a profile', () => {
  const cases: Array<[remembered: string | null | undefined, team: string | null]> = [
    ['team-demo', 'team-demo'],
    [null, null],
    [undefined, null],
    ['team-gone', null],
  ]
  for (const [remembered, team] of cases) {
    it(`signing in again with ${remembered} remembered is ${team ?? 'personal'}`, async () => {
      const workspace = useWorkspaceStore()
      if (remembered !== undefined) workspace.rememberTeamChoice(localServiceProfileId, remembered)
      await signInActive(service)
      const auth = useServiceAuth()
      await eventually(() => auth.activeTeamId.value === team || team === null, 'the team')
      await new Promise(resolve => setTimeout(resolve, 0))
      expect(auth.activeTeamId.value).toBe(team)
    })
  }
})

describe('the projects of the active scope', () => {
  it('lists the personal demo project, and the team project once the team is chosen', async () => {
    await signInActive(service)
    const projects = useProjectsStore()
    await projects.fetchProjects()
    expect(projects.projects.map(project => project.name)).toEqual(['Personal demo project'])
    expect(projects.total).toBe(1)
    useServiceAuth().setActiveTeam('team-demo')
    await projects.fetchProjects(1, 20)
    expect(projects.projects.map(project => [project.id, project.teamId])).toEqual([['project-demo', 'team-demo']])
    const request = (await service.requests()).filter(entry => entry.path === '/api/v1/projects').at(-1)
    expect(request).toMatchObject({ query: { page: '1', pageSize: '20' }, teamHeader: 'team-demo' })
  })

  it('follows created, updated and deleted projects while subscribed', async () => {
    const { stream, received } = await signedInStream()
    const projects = useProjectsStore()
    await projects.fetchProjects()
    projects.setupSSE()
    projects.setupSSE()
    await eventually(async () => {
      const subscribed = (await realtimeLog(service)).subscriptions.flatMap(entry => (entry.action === 'subscribe' ? entry.types : []))
      return ['project:created', 'project:updated', 'project:deleted'].every(type => subscribed.includes(type))
    }, 'the project subscriptions')
    await service.fixture('seed', { projects: [{ id: 'p-new', name: 'New', ownerId: 'user-demo' }] })
    await eventually(() => projects.projects.some(project => project.id === 'p-new'), 'the created project')
    await service.fixture('seed', { projects: [{ id: 'p-new', name: 'Renamed', ownerId: 'user-demo' }] })
    await eventually(() => projects.projects.find(project => project.id === 'p-new')?.name === 'Renamed', 'the renamed project')
    await emitEvent(service, 'project:updated', { name: 'No id' })
    await emitEvent(service, 'project:deleted', { projectId: 'project-demo-personal' })
    await eventually(() => !projects.projects.some(project => project.id === 'project-demo-personal'), 'the deletion')
    expect(projects.projects.map(project => [project.id, project.name])).toEqual([['p-new', 'Renamed']])
    projects.stopSSE()
    await emitEvent(service, 'project:deleted', { id: 'p-new' })
    const marker = await emitEvent(service, 'task:created')
    await eventually(() => received.some(event => event.id === marker), 'the event after the deletion')
    expect(stream.isConnected.value).toBe(true)
    expect(projects.projects.map(project => project.id)).toEqual(['p-new'])
  })
})

describe('a refused invitation', () => {
  const cases: Array<[name: string, failure: unknown, text: string]> = [
    ['says the body\'s message', { data: { error: 'Invitation not found', message: 'This invitation was withdrawn.' } }, 'This invitation was withdrawn.'],
    ['says the body\'s error and details', { data: { error: 'Invitation not found', details: 'Ask for a new one' }, message: '[POST] "/teams/invitations/accept": 404' }, 'Invitation not found: Ask for a new one'],
    ['says the body\'s error, never the request line', { data: { error: 'Invitation not found' }, message: '[POST] "/teams/invitations/accept": 404' }, 'Invitation not found'],
    ['falls back to the fixed sentence', new Error('[POST] "/teams/invitations/accept": <no response>'), 'Unable to accept invitation'],
  ]
  for (const [name, failure, text] of cases) {
    it(name, () => { expect(invitationFailureText(failure)).toBe(text) })
  }

  it('reads "Invitation not found" after the service refuses an unknown invitation', async () => {
    await signInActive(service)
    const auth = useServiceAuth()
    await expect(auth.acceptInvitation('inv-missing', 'qbi_missing')).rejects.toBeTruthy()
    expect(auth.profileContexts.activeContext.value?.error).toBe('Invitation not found')
  })
})
