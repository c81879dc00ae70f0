import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import type { ServiceProjects } from '../../app/stores/service-projects'
import {
  applyMoveProgress, catalogueKey, defaultMoveDestination, moveChecks, moveDestinations, moveErrorCode, moveErrorMessage, moveKindFor, moveOptionsFor,
  moveErrorCodes, stubProfile, stubsOf, waitingSteps, type MoveChecks, type MoveDestination,
} from '../../app/utils/project-moves'

const personal = { id: 'me', remoteType: 'personal' as const }
const team = { id: 'team', remoteType: 'team' as const }
const local = { id: 'local', remoteType: null }
const profiles = [personal, team, local, { id: 'team-2', remoteType: 'team' as const }]
const profileOf = (id: string) => profiles.find(profile => profile.id === id) ?? null
const destination = (profileId: string): MoveDestination => ({ profileId, name: profileId, endpoint: `http://127.0.0.1/${profileId}` })

describe('the kind of a move', () => {
  it.each([
    ['personal to team', personal, team, 'share'],
    ['local to team', local, team, 'share'],
    ['team to personal', team, personal, 'private'],
    ['team to team', team, profileOf('team-2'), 'move'],
    ['personal to local', personal, local, 'move'],
    ['team to an unconnected service', team, null, 'move'],
  ] as const)('%s is %s', (_case, source, target, kind) => {
    expect(moveKindFor(source, target)).toBe(kind)
  })

  it('offers each kind once, share before move, from a personal source with a team and a personal destination', () => {
    const destinations = [destination('local'), destination('team'), destination('team-2')]
    expect(moveOptionsFor(personal, destinations, profileOf)).toEqual(['share', 'move'])
    expect(moveOptionsFor(team, [destination('team-2'), destination('me')], profileOf)).toEqual(['private', 'move'])
    expect(moveOptionsFor(personal, [], profileOf)).toEqual([])
  })

  it('chooses the first destination of the preferred kind, even when another is listed first', () => {
    const destinations = [destination('team-2'), destination('me'), destination('local')]
    expect(defaultMoveDestination(team, destinations, 'private', profileOf)?.profileId).toBe('me')
    expect(defaultMoveDestination(team, destinations, 'share', profileOf)?.profileId).toBe('team-2')
    expect(defaultMoveDestination(team, destinations, null, profileOf)?.profileId).toBe('team-2')
    expect(defaultMoveDestination(team, [], 'private', profileOf)).toBeNull()
  })

  it('goes only to the other services that are ready', () => {
    const service = (profileId: string, status: ServiceProjects['status']): ServiceProjects => ({
      profileId, serviceName: `Service ${profileId}`, endpoint: `http://127.0.0.1/${profileId}`, active: profileId === 'me', status, projects: [],
    })
    expect(moveDestinations([service('me', 'ready'), service('team', 'ready'), service('local', 'unavailable'), service('team-2', 'signed-out')], 'me'))
      .toEqual([{ profileId: 'team', name: 'Service team', endpoint: 'http://127.0.0.1/team' }])
  })
})

describe('the sentences of the service\'s error codes', () => {
  it('has a sentence for every code but the checks\' own refusal', () => {
    for (const code of moveErrorCodes.filter(code => code !== 'blocked')) {
      const key = `moves.errors.${catalogueKey(code)}`
      expect(translateEnglish(key), code).not.toBe(key)
    }
  })
})

describe('the check rows before a move', () => {
  const text = (row: ReturnType<typeof moveChecks>[number]) => translateEnglish(`moves.checks.${row.text.key}`, row.text.values)
  const clean = { state: 'ok', remote: 'file:///srv/comet.git', problem: null, ahead: 0, changes: 0 }
  it.each([
    ['nothing running and pushed', { ready: true, activeWork: { taskRuns: 0, roadmaps: 0 }, repository: clean },
      [true, 'No task runs or roadmaps are in progress.', null], [true, 'Pushed to file:///srv/comet.git.', null]],
    ['runs and roadmaps in progress', { ready: false, activeWork: { taskRuns: 2, roadmaps: 1 }, repository: { state: 'none' } },
      [false, '3 in progress: stop them first.', '/v2/projects/p%2F1/progress'], [true, 'The project has no repository to fetch.', null]],
    ['uncommitted files', { ready: false, repository: { state: 'problem', problem: 'changes', changes: 4 } },
      [true, 'No task runs or roadmaps are in progress.', null], [false, '4 files changed but not committed.', '/projects/p%2F1/config/repository']],
    ['unpushed commits', { ready: false, repository: { state: 'problem', problem: 'unpushed', ahead: 2 } },
      [true, 'No task runs or roadmaps are in progress.', null], [false, '2 commits are not pushed.', '/projects/p%2F1/config/repository']],
    ['no upstream', { ready: false, repository: { state: 'problem', problem: 'no_upstream' } },
      [true, 'No task runs or roadmaps are in progress.', null], [false, 'The branch is not pushed anywhere.', '/projects/p%2F1/config/repository']],
    ['no remote', { ready: false, repository: { state: 'problem', problem: 'no_remote' } },
      [true, 'No task runs or roadmaps are in progress.', null], [false, 'The repository has no remote to fetch from.', '/projects/p%2F1/config/repository']],
    ['an unknown state without a problem counts as not a repository', { ready: false, repository: { state: 'odd' } },
      [true, 'No task runs or roadmaps are in progress.', null], [false, 'The folder is not a git repository, so its files cannot travel.', '/projects/p%2F1/config/repository']],
    ['an answer without a repository', { ready: false },
      [true, 'No task runs or roadmaps are in progress.', null], [false, 'The folder is not a git repository, so its files cannot travel.', '/projects/p%2F1/config/repository']],
  ] as const)('%s', (_case, checks, running, repository) => {
    const rows = moveChecks(checks as MoveChecks, 'p/1')
    expect(rows.map(row => row.key)).toEqual(['running', 'repository'])
    expect(rows.map(row => [row.ok, text(row), row.fix?.to ?? null])).toEqual([running, repository])
  })
})

describe('a move that fails', () => {
  const failure = (data: unknown, message = '[POST] /move: 502') => Object.assign(new Error(message), { data })
  it.each([
    ['a named code with its message', failure({ error: 'destination_refused', message: 'Refused.' }), 'destination_refused', 'Refused.'],
    ['blocked, with the service\'s sentence', failure({ error: 'blocked', message: '1 task runs are in progress.' }), 'blocked', '1 task runs are in progress.'],
    ['an unknown code', failure({ error: 'Internal server error' }), null, '[POST] /move: 502'],
    ['no body at all', new Error('Failed to fetch'), null, 'Failed to fetch'],
    ['something that is not an error', 'broken', null, ''],
  ])('%s', (_case, error, code, message) => {
    expect(moveErrorCode(error)).toBe(code)
    expect(moveErrorMessage(error)).toBe(message)
  })
})

describe('the steps of a move', () => {
  it.each([
    ['a started step', 'send', 'started', { send: 'started' }],
    ['a failed step', 'check', 'failed', { check: 'failed' }],
    ['a step outside the list', 'upload', 'done', {}],
    ['a state outside the list', 'lock', 'finished', {}],
    ['no step', undefined, 'done', {}],
  ])('%s', (_case, step, state, changed) => {
    expect(applyMoveProgress(waitingSteps(), step, state)).toEqual({ ...waitingSteps(), ...changed })
  })
})

describe('the links moved projects leave', () => {
  const stub = { id: 's1', name: 'Comet', destinationLabel: 'Far', destinationApiBase: 'http://127.0.0.1:9/api/v1', destinationProjectId: 'p9', movedAt: '2026-03-04T10:00:00Z' }
  it('opens the profile whose endpoint, without trailing slashes, is the destination', () => {
    const near = { id: 'near', endpoint: 'http://127.0.0.1:8/api/v1' }
    const far = { id: 'far', endpoint: 'http://127.0.0.1:9/api/v1//' }
    expect(stubProfile(stub, [near, far])?.id).toBe('far')
    expect(stubProfile({ ...stub, destinationApiBase: 'http://127.0.0.1:9/api/v1/' }, [near, far])?.id).toBe('far')
    expect(stubProfile(stub, [near])).toBeNull()
  })

  it('keeps only the entries of an answer that can be opened or removed', () => {
    expect(stubsOf({ data: [stub, { id: '' }, null, { ...stub, id: 's2', destinationProjectId: 7 }] })).toEqual([stub])
    expect(stubsOf({ data: 'broken' })).toEqual([])
    expect(stubsOf(null)).toEqual([])
  })
})
