import type { ServiceProjects } from '../stores/service-projects'
import type { RestoreReport } from './project-backup'
import type { ProjectMoveKind } from './projects/project-rows'
import type { ServiceProfile } from './service-profile'
import { workspacePaths } from './workspace-paths'

// Moving a project from one service to another: which kind of move a pair of services makes, where
// a project may go, what the service's checks mean, and how the steps of a move progress.

export type { ProjectMoveKind } from './projects/project-rows'
export const moveKinds: readonly ProjectMoveKind[] = ['share', 'private', 'move']

type ProfileKind = Pick<ServiceProfile, 'id' | 'remoteType'>
const isTeam = (profile: ProfileKind | null | undefined) => profile?.remoteType === 'team'

/** `share` into a team service, `private` out of one, `move` otherwise and for an unconnected destination. */
export function moveKindFor(source: ProfileKind | null | undefined, destination: ProfileKind | null | undefined): ProjectMoveKind {
  if (!destination) return 'move'
  if (isTeam(destination) && !isTeam(source)) return 'share'
  if (isTeam(source) && !isTeam(destination)) return 'private'
  return 'move'
}

export interface MoveDestination {
  profileId: string
  name: string
  endpoint: string
}

/** Every other service that is ready. */
export function moveDestinations(services: ServiceProjects[], sourceProfileId: string): MoveDestination[] {
  return services.filter(service => service.profileId !== sourceProfileId && service.status === 'ready')
    .map(service => ({ profileId: service.profileId, name: service.serviceName, endpoint: service.endpoint }))
}

type ProfileOf = (profileId: string) => ProfileKind | null | undefined

/** The kinds of move the destinations make from `source`, each once, in the order share, private, move. */
export function moveOptionsFor(source: ProfileKind | null | undefined, destinations: MoveDestination[], profileOf: ProfileOf): ProjectMoveKind[] {
  const reachable = new Set(destinations.map(destination => moveKindFor(source, profileOf(destination.profileId))))
  return moveKinds.filter(kind => reachable.has(kind))
}

/** The first destination of the preferred kind, else the first. */
export function defaultMoveDestination(
  source: ProfileKind | null | undefined, destinations: MoveDestination[], prefer: ProjectMoveKind | null | undefined, profileOf: ProfileOf,
): MoveDestination | null {
  const preferred = prefer ? destinations.find(destination => moveKindFor(source, profileOf(destination.profileId)) === prefer) : undefined
  return preferred ?? destinations[0] ?? null
}

export type RepositoryProblem = 'not_git' | 'no_remote' | 'changes' | 'no_upstream' | 'unpushed'
const repositoryProblems: ReadonlySet<string> = new Set<RepositoryProblem>(['not_git', 'no_remote', 'changes', 'no_upstream', 'unpushed'])

export interface MoveChecks {
  ready: boolean
  activeWork?: { taskRuns?: number, roadmaps?: number }
  repository?: { state?: string, remote?: string | null, problem?: string | null, ahead?: number, changes?: number }
}

export interface MoveCheckRow {
  key: 'running' | 'repository'
  ok: boolean
  /** The key under `moves.checks` and its values. */
  text: { key: string, values: Record<string, string | number> }
  fix: { label: 'openRuns' | 'openRepository', to: string } | null
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0)

/** The rows "Nothing is running" and "Repository is clean and pushed", with the place that fixes each. */
export function moveChecks(checks: MoveChecks, projectId: string): MoveCheckRow[] {
  const work = count(checks.activeWork?.taskRuns) + count(checks.activeWork?.roadmaps)
  const running: MoveCheckRow = work === 0
    ? { key: 'running', ok: true, text: { key: 'runningOk', values: {} }, fix: null }
    : { key: 'running', ok: false, text: { key: 'runningBusy', values: { count: work } }, fix: { label: 'openRuns', to: workspacePaths.placePath(projectId, 'progress') } }
  const repository = checks.repository ?? {}
  let repositoryRow: MoveCheckRow
  if (repository.state === 'none') repositoryRow = { key: 'repository', ok: true, text: { key: 'repositoryNone', values: {} }, fix: null }
  else if (repository.state === 'ok') repositoryRow = { key: 'repository', ok: true, text: { key: 'repositoryPushed', values: { remote: repository.remote ?? '' } }, fix: null }
  else {
    const problem = repository.problem && repositoryProblems.has(repository.problem) ? repository.problem : 'not_git'
    const values: Record<string, number> = problem === 'changes' ? { count: count(repository.changes) } : problem === 'unpushed' ? { count: count(repository.ahead) } : {}
    repositoryRow = {
      key: 'repository', ok: false, text: { key: `problems.${catalogueKey(problem)}`, values },
      fix: { label: 'openRepository', to: `/projects/${encodeURIComponent(projectId)}/config/repository` },
    }
  }
  return [running, repositoryRow]
}

export const moveErrorCodes = [
  'locked', 'blocked', 'destination_invalid', 'destination_refused', 'destination_unreachable',
  'verification_failed', 'repository_fetch_failed', 'source_not_removed', 'only_owner',
] as const
export type MoveErrorCode = typeof moveErrorCodes[number]
const namedCodes: ReadonlySet<string> = new Set(moveErrorCodes)

const errorBody = (error: unknown) => {
  const data = (error as { data?: unknown } | null)?.data
  return typeof data === 'object' && data !== null ? data as Record<string, unknown> : {}
}

/** The error body's `error` when it is a code this client names. */
/** The message key of a code the service sends in snake case: `not_git` is `notGit`. */
export function catalogueKey(code: string): string {
  return code.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase())
}

export function moveErrorCode(error: unknown): MoveErrorCode | null {
  const code = errorBody(error).error
  return typeof code === 'string' && namedCodes.has(code) ? code as MoveErrorCode : null
}

/** The error body's `message`, else the exception's, else empty. */
export function moveErrorMessage(error: unknown): string {
  const message = errorBody(error).message
  if (typeof message === 'string' && message.trim()) return message
  return error instanceof Error ? error.message : ''
}

export const moveSteps = ['lock', 'prepare', 'send', 'check', 'finish'] as const
export type MoveStep = typeof moveSteps[number]
export const moveStepStates = ['waiting', 'started', 'done', 'failed'] as const
export type MoveStepState = typeof moveStepStates[number]
export type MoveProgress = Record<MoveStep, MoveStepState>

export const waitingSteps = (): MoveProgress => ({ lock: 'waiting', prepare: 'waiting', send: 'waiting', check: 'waiting', finish: 'waiting' })

const isStep = (value: unknown): value is MoveStep => typeof value === 'string' && (moveSteps as readonly string[]).includes(value)
const isStepState = (value: unknown): value is MoveStepState => typeof value === 'string' && (moveStepStates as readonly string[]).includes(value)

/** The steps with one step's new state; a step or state outside the lists changes nothing. */
export function applyMoveProgress(steps: MoveProgress, step: unknown, state: unknown): MoveProgress {
  if (!isStep(step) || !isStepState(state)) return steps
  return { ...steps, [step]: state }
}

export interface MoveResult {
  destinationProjectId: string
  report?: RestoreReport
}

export interface MoveStub {
  id: string
  name: string
  destinationLabel: string
  destinationApiBase: string
  destinationProjectId: string
  movedAt: string
}

const withoutTrailingSlashes = (text: string) => text.replace(/\/+$/, '')

/** The configured profile a moved project's link opens, when its endpoint is the stub's destination. */
export function stubProfile<Profile extends Pick<ServiceProfile, 'endpoint'>>(stub: MoveStub, profiles: Profile[]): Profile | null {
  const destination = withoutTrailingSlashes(stub.destinationApiBase)
  return profiles.find(profile => withoutTrailingSlashes(profile.endpoint) === destination) ?? null
}

function isStub(value: unknown): value is MoveStub {
  const record = value as Record<string, unknown> | null
  return typeof record === 'object' && record !== null && typeof record.id === 'string' && record.id !== ''
    && typeof record.destinationProjectId === 'string' && typeof record.destinationApiBase === 'string'
}

/** The stubs of a `{data}` answer, the broken entries left out. */
export function stubsOf(answer: unknown): MoveStub[] {
  const data = (answer as { data?: unknown } | null)?.data
  return (Array.isArray(data) ? data.filter(isStub) : []).map(stub => ({
    ...stub, name: String(stub.name ?? ''), destinationLabel: String(stub.destinationLabel ?? ''), movedAt: String(stub.movedAt ?? ''),
  }))
}
