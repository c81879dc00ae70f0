import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import type { GitRepositoryStatus } from '../../app/stores/projects'
import type { ServiceProjects } from '../../app/stores/service-projects'
import {
  archiveSizeText, attentionAction, backupContentsFor, backupFileName, backupGitWarnings, preselectedDestination,
  reportCounts, reportEntryText, restoreDestinations, type BackupPreset,
} from '../../app/utils/project-backup'
import { safeFileName } from '../../app/utils/save-file'
import type { ServiceProfileContext } from '../../app/utils/service-profile-context'

describe('the name a backup is saved under', () => {
  it.each([
    ['an encoded check mark in the extended name', 'attachment; filename*=UTF-8\'\'%E2%9C%93.tar.gz', 'Demo', 'tar.gz', '✓.tar.gz'],
    ['the extended name wins over the plain one', 'attachment; filename="plain.zip"; filename*=UTF-8\'\'fancy.zip', 'Demo', 'zip', 'fancy.zip'],
    ['a quoted plain name', 'attachment; filename="demo backup.tar.gz"', 'Demo', 'tar.gz', 'demo backup.tar.gz'],
    ['an unquoted plain name', 'attachment; filename=demo.zip', 'Demo', 'zip', 'demo.zip'],
    ['a broken encoding keeps the raw text', 'attachment; filename*=UTF-8\'\'bad%E2.zip', 'Demo', 'zip', 'bad%E2.zip'],
    ['no header: the project name, normalised', null, 'Mon Projet!', 'zip', 'mon_projet.zip'],
    ['no header and letters beyond ASCII', '', '  Проект — №1 ', 'tar.gz', 'проект_1.tar.gz'],
    ['no header and no usable name', 'attachment', '!!!', 'tar.gz', 'project.tar.gz'],
    ['no header and no project', undefined, undefined, 'zip', 'project.zip'],
  ] as const)('%s', (_case, header, name, format, expected) => {
    expect(backupFileName(header, name, format)).toBe(expected)
  })

  it('keeps folders in a service-given name from steering where the file is saved', () => {
    const name = backupFileName('attachment; filename*=UTF-8\'\'..%2F..%2Fx.tar.gz', 'Demo', 'tar.gz')
    expect(name).toBe('../../x.tar.gz')
    expect(safeFileName(name)).toBe('x.tar.gz')
  })
})

describe('what each preset puts in a backup', () => {
  const included = (preset: BackupPreset) => backupContentsFor(preset).filter(row => row.included).map(row => row.key)
  it.each([
    ['project', ['files', 'notes', 'insights', 'plan', 'threads', 'proposals']],
    ['history', ['files', 'notes', 'insights', 'plan', 'threads', 'proposals', 'history']],
    ['everything', ['files', 'notes', 'insights', 'plan', 'threads', 'proposals', 'history', 'statistics']],
  ] as const)('%s', (preset, keys) => {
    expect(included(preset)).toEqual(keys)
    expect(backupContentsFor(preset).map(row => row.key)).toEqual(['files', 'notes', 'insights', 'plan', 'threads', 'proposals', 'history', 'statistics'])
  })
})

describe('work a backup without files would lose', () => {
  const status = (fields: Partial<GitRepositoryStatus>): GitRepositoryStatus => ({
    initialized: true, branch: 'main', changes: 0, upstream: 'origin/main', ahead: 0, files: 3, ...fields,
  })
  it.each([
    ['no repository', null, []],
    ['a folder that is not a repository, even with changes', status({ initialized: false, changes: 4, upstream: null }), []],
    ['everything pushed', status({}), []],
    ['changes and commits ahead', status({ changes: 3, ahead: 2 }), [{ kind: 'changes', count: 3 }, { kind: 'ahead', count: 2 }]],
    ['no upstream hides the ahead count', status({ changes: 1, upstream: null, ahead: 5 }), [{ kind: 'changes', count: 1 }, { kind: 'noUpstream' }]],
  ] as const)('%s', (_case, given, expected) => {
    expect(backupGitWarnings(given)).toEqual(expected)
  })

  it.each([
    ['git.changes', 1, '1 file changed and not committed'],
    ['git.changes', 3, '3 files changed and not committed'],
    ['git.ahead', 1, '1 commit not pushed'],
    ['git.ahead', 2, '2 commits not pushed'],
  ])('%s with %i reads as a sentence', (key, count, text) => {
    expect(translateEnglish(`backup.${key}`, { count })).toBe(text)
  })
})

describe('where a backup may be restored', () => {
  const service = (profileId: string, status: ServiceProjects['status'], active = false): ServiceProjects => ({
    profileId, serviceName: profileId.toUpperCase(), endpoint: `http://${profileId}`, active, status, projects: [],
  })
  const context = (profileId: string, teams: Array<{ id: string, name: string, role: string }>, activeTeamId: string | null = null) =>
    ({ profileId, teams, activeTeamId } as unknown as ServiceProfileContext)
  const contexts: Record<string, ServiceProfileContext> = {
    a: context('a', [{ id: 't1', name: 'Core', role: 'admin' }, { id: 't2', name: 'Readers', role: 'viewer' }], 't1'),
    b: context('b', [{ id: 't3', name: 'Ops', role: 'member' }]),
    c: context('c', [{ id: 't4', name: 'Far', role: 'owner' }]),
  }

  it('offers the personal space and every team where the user is not a viewer, of ready services and the active one', () => {
    const entries = restoreDestinations([service('a', 'loading', true), service('b', 'ready'), service('c', 'unavailable')], id => contexts[id])
    expect(entries.map(entry => entry.value)).toEqual(['a|personal', 'a|team:t1', 'b|personal', 'b|team:t3'])
    expect(entries[1]).toMatchObject({ profileId: 'a', teamId: 't1', serviceName: 'A', teamName: 'Core' })
  })

  it.each([
    ['the active team when it is offered', contexts.a, 'a|team:t1'],
    ['the personal space when the active team is a viewer team', context('a', [], 't2'), 'a|personal'],
    ['the personal space without an active team', context('b', [], null), 'b|personal'],
  ])('preselects %s', (_case, active, expected) => {
    const entries = restoreDestinations([service('a', 'ready', true), service('b', 'ready')], id => contexts[id])
    expect(preselectedDestination(entries, active)).toBe(expected)
  })
})

describe('a restore report', () => {
  it('counts only what is above zero, attached files last', () => {
    const counts = reportCounts({
      projectId: 'p', counts: { notes: 1, tasks: 0, insights: 2, threads: 3, messages: 40, proposals: -1, taskRuns: 1, roadmapRuns: 0 }, files: { attachments: 2 },
    })
    expect(counts).toEqual([
      { key: 'notes', count: 1 }, { key: 'insights', count: 2 }, { key: 'threads', count: 3 }, { key: 'messages', count: 40 },
      { key: 'taskRuns', count: 1 }, { key: 'attachments', count: 2 },
    ])
    expect(counts.map(({ key, count }) => translateEnglish(`backup.report.counts.${key}`, { count }))).toEqual([
      'note', 'insights', 'threads', 'messages', 'task run', 'attached files',
    ])
  })

  it.each([
    ['a repository to fetch', { code: 'repository_not_fetched', value: 'file:///srv/demo.git' }, { label: 'getFiles', to: { path: '/projects/p%2F1/config/repository', query: { clone: 'file:///srv/demo.git' } } }],
    ['no repository address', { code: 'repository_not_fetched' }, { label: 'openRepository', to: { path: '/projects/p%2F1/config/repository' } }],
    ['an empty folder', { code: 'no_project_files' }, { label: 'openRepository', to: { path: '/projects/p%2F1/config/repository' } }],
    ['permissions reset', { code: 'permissions_reset', count: 3 }, { label: 'openSafety', to: { path: '/projects/p%2F1/config/safety' } }],
    ['work ended', { code: 'active_work_ended', count: 2 }, { label: 'openRuns', to: { path: '/v2/projects/p%2F1/progress' } }],
    ['authors reassigned', { code: 'authors_reassigned', value: 'Ann' }, null],
    ['an unknown code', { code: 'quota_trimmed', detail: 'Some files were trimmed.' }, null],
  ])('leads %s to its place', (_case, entry, expected) => {
    expect(attentionAction(entry, 'p/1')).toEqual(expected)
  })
})

describe('the texts of report entries', () => {
  it.each([
    ['a known left-out code', { code: 'run_history' }, 'leftOut', 'Run history', 'Runs and their files were not in the backup.'],
    ['names of authors', { code: 'authors_reassigned', value: 'Ann, Bo' }, 'attention', 'Work by people who are not members here', 'Ann, Bo: their work is now attributed to you.'],
    ['a count', { code: 'active_work_ended', count: 3 }, 'attention', 'Work in progress was ended', '3 runs, roadmaps or commands that were in progress are not running here; start them again if you still need them.'],
    ['a missing count as 0', { code: 'permissions_reset' }, 'attention', 'What agents may do without asking was reset', 'Always-allowed commands, the approval policy and trusted skills were not carried over (0); agents ask until you decide.'],
    ['an unknown attention code', { code: 'quota_trimmed', detail: 'Some files were trimmed.' }, 'attention', 'Some files were trimmed.', null],
    ['an unknown code without a detail', { code: 'quota_trimmed' }, 'leftOut', 'quota_trimmed', null],
    ['an attention code among the left-out', { code: 'permissions_reset', detail: 'Reset.' }, 'leftOut', 'Reset.', null],
  ] as const)('%s', (_case, entry, group, label, detail) => {
    expect(reportEntryText(entry, group, translateEnglish)).toEqual({ label, detail })
  })
})

describe('the size of a chosen archive', () => {
  const shown = (bytes: number) => {
    const size = archiveSizeText(bytes)
    return translateEnglish(`backup.restore.${size.unit}`, { amount: size.amount.toFixed(size.decimals) })
  }
  it.each([
    [1, '1 KB'],
    [512, '1 KB'],
    [1536, '2 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [Math.round(9.96 * 1024 * 1024), '10.0 MB'],
    [Math.round(12.4 * 1024 * 1024), '12 MB'],
  ])('%i bytes show as %s', (bytes, text) => {
    expect(shown(bytes)).toBe(text)
  })
})
