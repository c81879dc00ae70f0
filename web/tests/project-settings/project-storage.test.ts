import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { gitRepositoryStatusOf } from '../../app/stores/projects'
import { useProjectStorageStore } from '../../app/stores/project-storage'
import { archiveAnswerOf, projectStorageOf, storageSize, storageTotals } from '../../app/utils/project-settings/project-storage'
import { projectStacksOf, stackSummary } from '../../app/utils/project-settings/project-stacks'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

describe('storage sizes', () => {
  it.each([
    [0, '0 B'],
    [-20, '0 B'],
    [1023, '1023 B'],
    [1536, '2 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1.5 * 1024 * 1024, '1.5 MB'],
    [3.25 * 1024 ** 3, '3.3 GB'],
    [2 * 1024 ** 4, '2.0 TB'],
    [5 * 1024 ** 5, '5120.0 TB'],
    [Number.NaN, '0 B'],
  ])('%s bytes read %s', (bytes, shown) => {
    expect(storageSize(bytes)).toBe(shown)
  })
})

describe('the storage answer', () => {
  it('adds the database, the attachments, run files and other files, and the archives into the total', () => {
    const storage = projectStorageOf({
      database: { bytes: 100, threads: { bytes: 60, count: 2 }, taskRuns: { bytes: 40, count: 1 } },
      files: { attachments: { bytes: 10, files: 1 }, runFiles: { bytes: 20 }, other: { bytes: 30 }, archives: { bytes: 5, files: 1, oldest: '2026-01-01T00:00:00Z' } },
      largest: [],
    })
    expect(storageTotals(storage)).toEqual({ database: 100, files: 60, archives: 5, total: 165 })
  })

  it('reads missing, negative and broken figures as 0 and drops broken entries', () => {
    const storage = projectStorageOf({
      database: { bytes: -5, threads: { count: 'many' } },
      files: { attachments: null },
      largest: [{ kind: 'thread', id: 't1', bytes: 9, bookmarked: 'yes' }, { kind: 'folder', id: 'x' }, { kind: 'run' }],
    })
    expect(storage.database).toEqual({ bytes: 0, threads: { bytes: 0, count: 0 }, taskRuns: { bytes: 0, count: 0 } })
    expect(storage.files.archives).toEqual({ bytes: 0, files: 0, oldest: null })
    expect(storage.largest).toEqual([{ kind: 'thread', id: 't1', title: '', at: null, bytes: 9, bookmarked: false }])
    expect(storageTotals(projectStorageOf(null)).total).toBe(0)
  })

  it('keeps an archive name only when the service gave one', () => {
    expect(archiveAnswerOf({ name: 'runs-1.tar.gz', roadmaps: 2, taskRuns: 3 })).toEqual({ name: 'runs-1.tar.gz', roadmaps: 2, taskRuns: 3 })
    expect(archiveAnswerOf({ name: '', roadmaps: 0, taskRuns: 0 })).toEqual({ roadmaps: 0, taskRuns: 0 })
  })
})

describe('detected stacks', () => {
  const inRoot = (root: string) => ` in ${root}`

  it('sums stacks up with their frameworks and folders', () => {
    const { stacks } = projectStacksOf({
      stacks: [
        { id: 'web', label: 'Node.js', root: 'web', frameworks: [{ label: 'Vue' }, { label: 'Nuxt' }], checks: [{ command: 'npm test' }] },
        { label: 'Go', frameworks: [] },
      ],
    })
    expect(stackSummary(stacks, inRoot)).toBe('Node.js (Vue, Nuxt) in web, Go')
    expect(stacks.map(stack => [stack.root, stack.checks.length])).toEqual([['web', 1], ['', 0]])
  })

  it('leaves out entries without their text and reads an answer without read-only commands', () => {
    const answer = projectStacksOf({ stacks: [{ label: '' }, { label: 'Rust', frameworks: [{}], checks: [{ command: '' }] }] })
    expect(answer).toEqual({ stacks: [{ id: 'Rust-0', label: 'Rust', root: '', frameworks: [], checks: [] }], readOnlyCommands: [] })
    expect(projectStacksOf('nonsense')).toEqual({ stacks: [], readOnlyCommands: [] })
  })
})

describe('the repository web address', () => {
  it.each([
    ['https://git.example.test/team/orbit', 'https://git.example.test/team/orbit'],
    ['http://git.example.test/orbit', 'http://git.example.test/orbit'],
    ['javascript:alert(1)', null],
    ['file:///srv/orbit', null],
    ['https://', null],
  ])('%s is linked as %s', (githubUrl, linked) => {
    expect(gitRepositoryStatusOf({ initialized: true, githubUrl, repository: 'orbit' }).githubUrl).toBe(linked)
  })
})

describe('the project storage store', () => {
  const service = useReferenceService()
  const project = 'project-demo-personal'

  beforeEach(async () => {
    openWindow([localProfile(service)])
    await signInActive(service)
  })
  afterEach(() => closeWindow())

  it('reads the storage and archives finished work of any age', async () => {
    const store = useProjectStorageStore()
    await service.fixture('runs', {
      roadmaps: [{ id: 'rm-done', projectId: project, status: 'completed', state: 'done' }],
      taskRuns: [
        { id: 'tr-1', projectId: project, taskId: 'task-x', roadmapRunId: 'rm-done', status: 'completed', createdAt: '2026-01-01T00:00:00.000Z' },
        { id: 'tr-2', projectId: project, taskId: 'task-x', roadmapRunId: 'rm-done', status: 'completed', createdAt: '2026-01-02T00:00:00.000Z' },
      ],
    })
    expect((await store.read(project)).database.taskRuns.count).toBe(2)
    expect(await store.archiveNow(project)).toMatchObject({ roadmaps: 1, taskRuns: 1, name: expect.any(String) })
    expect(await store.archiveNow(project)).toEqual({ roadmaps: 0, taskRuns: 0 })
    const after = await store.read(project)
    expect([after.database.taskRuns.count, after.files.archives.files]).toEqual([1, 1])
    const posted = (await service.requests()).filter(request => request.method === 'POST').map(request => [request.path, request.body])
    expect(posted).toEqual([
      [`/api/v1/projects/${project}/roadmap-executions/archives`, { olderThanDays: 0 }],
      [`/api/v1/projects/${project}/roadmap-executions/archives`, { olderThanDays: 0 }],
    ])
  })
})
