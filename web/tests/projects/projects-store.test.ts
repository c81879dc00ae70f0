import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useProjectsStore } from '../../app/stores/projects'
import { useWelcomeStore } from '../../app/stores/welcome'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const outside = mkdtempSync(join(tmpdir(), 'qb-store-source-'))
let reported: Array<Record<string, unknown>> = []

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service)])
  await signInActive(service)
  reported = []
  useUiDiagnosticReporter(createUiDiagnosticReporter(async (record) => {
    reported.push(JSON.parse(record).context ?? {})
  }, true))
})
afterEach(() => closeWindow())
afterAll(() => rmSync(outside, { recursive: true, force: true }))

function sourceRepository(): string {
  const folder = mkdtempSync(join(outside, 'repo-'))
  writeFileSync(join(folder, 'README.md'), '# Atlas\n\nDraws maps of orbits. And more.\n')
  const git = (...args: string[]) => execFileSync('git', args, { cwd: folder })
  git('init', '-q', '-b', 'master')
  git('add', '.')
  git('-c', 'user.name=T', '-c', 'user.email=t@example.test', 'commit', '-q', '-m', 'first')
  return folder
}

describe('creating projects through the store', () => {
  it('lists the new project, sends the active team and opens the guide on it', async () => {
    const auth = useServiceAuth()
    auth.profileContexts.activeContext.value!.activeTeamId = 'team-demo'
    const store = useProjectsStore()
    const created = await store.createProject({ name: 'Atlas', purpose: '' })
    expect(created.teamId).toBe('team-demo')
    expect(store.projects.map(project => project.id)).toContain(created.id)
    expect(useWelcomeStore().guide).toEqual({ mode: 'start', profileId: localServiceProfileId, projectId: created.id })
    const sent = (await service.requests()).findLast(request => request.method === 'POST' && request.path === '/api/v1/projects')
    expect(sent?.body).toMatchObject({ name: 'Atlas', teamId: 'team-demo' })
  })

  it.each<[string, string, () => Promise<unknown>, string]>([
    ['a failed create', '/api/v1/projects', () => useProjectsStore().createProject({ name: 'Atlas' }), 'project_create'],
    ['a failed change', '/api/v1/projects/project-demo-personal', () => useProjectsStore().updateProject('project-demo-personal', { name: 'A' }), 'project_update'],
    ['a failed inspection', '/api/v1/projects/inspect-directory', () => useProjectsStore().inspectDirectory('demo'), 'project_directory_inspect'],
    ['a failed clone', '/api/v1/projects/clone', () => useProjectsStore().cloneRepo('https://example.test/repo.git'), 'project_clone'],
  ])('reports and rethrows %s', async (_case, path, run, operation) => {
    await service.fixture('fail', { status: 500, path, count: 1 })
    await expect(run()).rejects.toBeTruthy()
    expect(reported.map(context => context.operation)).toContain(operation)
  })

  it('rethrows a refusal with the service\'s sentence', async () => {
    await expect(useProjectsStore().inspectDirectory('../..')).rejects.toMatchObject({ data: { error: 'The folder must stay inside the workspace folder.' } })
  })

  it('clones a repository into the workspace, reads its status and starts none twice', async () => {
    const store = useProjectsStore()
    const cloned = await store.cloneRepo(`file://${sourceRepository()}`, 'atlas')
    expect(cloned).toMatchObject({ directory: 'atlas', name: 'atlas', description: 'Draws maps of orbits. And more.' })
    const created = await store.createProject({ name: 'Atlas', directory: cloned.directory })
    const status = await store.getGitRepositoryStatus(created.id)
    expect(status).toMatchObject({ initialized: true, branch: 'master', changes: 0, files: 1 })
    await store.initializeGitRepository(created.id)
    expect((await store.getGitRepositoryStatus(created.id)).branch).toBe('master')
  })

  it('leaves the status requests unreported when they fail', async () => {
    await expect(useProjectsStore().getGitRepositoryStatus('no-such-project')).rejects.toBeTruthy()
    expect(reported).toEqual([])
  })
})
