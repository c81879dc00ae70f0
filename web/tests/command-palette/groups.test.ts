import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import { buildPaletteGroups, type PaletteInput } from '../../app/utils/command-palette/groups'
import { parsePaletteQuery } from '../../app/utils/command-palette/query'
import type { ServiceSearchResult } from '../../app/utils/command-palette/search-answer'

const local: ServiceSearchResult = {
  profileId: 'local',
  serviceName: 'Local service',
  projects: [{ id: 'p-core', name: 'Core' }, { id: 'p-web', name: 'Web' }],
  threads: [
    { id: 't1', title: 'Login flow', projectId: 'p-core', projectName: 'Core' },
    { id: 't2', title: 'Free chat', projectId: null, projectName: null },
  ],
  tasks: [{ id: 's1', title: 'Fix login', projectId: 'p-web', projectName: 'Web', status: 'in_progress' }],
  knowledge: [{ id: 'n9', title: 'Crash report', projectId: 'p-core', projectName: 'Core', kind: 'bug', fields: { severity: 4 }, status: 'to_check' }],
}
const team: ServiceSearchResult = {
  profileId: 'team', serviceName: 'Team', projects: [], threads: [], knowledge: [],
  tasks: [{ id: 's2', title: 'Deploy', projectId: 'p-ops', projectName: 'Ops', status: 'done' }],
}

function input(text: string, over: Partial<PaletteInput> = {}): PaletteInput {
  return {
    query: parsePaletteQuery(text),
    project: { id: 'p-core', name: 'Core' },
    kinds: [{ name: 'bug', label: 'Bug', fields: [{ key: 'severity', label: 'Severity' }] }],
    notes: [
      { id: 'n1', title: 'Crash on start', kind: 'bug', fields: { severity: 5 }, status: 'unconfirmed' },
      { id: 'n2', title: 'Typo', kind: 'bug', fields: { severity: 1 }, status: 'confirmed' },
      { id: 'n3', title: 'Slow page', kind: 'bug', fields: { severity: 3 }, status: 'confirmed' },
    ],
    results: [local, team],
    activity: [
      { key: 'local:run:r1', profileId: 'local', serviceName: 'Local service', projectName: 'Core', group: 'needs-you', title: 'Release run', detail: 'Waiting for a decision', path: '/v2/projects/p-core/progress' },
      { key: 'team:run:r2', profileId: 'team', serviceName: 'Team', projectName: 'Ops', group: 'running', title: 'Deploy run', detail: 'Step 2', path: '/v2/projects/p-ops/progress' },
    ],
    drafts: [{ id: 'd1', title: 'Ideas for onboarding' }, { id: 'd2', title: '' }],
    activeProfileId: 'local',
    connectedServices: 2,
    desktop: false,
    t: translateEnglish,
    ...over,
  }
}

const shape = (text: string, over?: Partial<PaletteInput>) => buildPaletteGroups(input(text, over)).map(group => [group.label, group.items.map(item => item.label)])

describe('the palette groups', () => {
  it('show only the shortcut table for "?"', () => {
    expect(shape('?')).toEqual([['Shortcuts', [
      'Search and commands', 'Talk live (anywhere)', 'Settings', 'Thread panel', 'Assistant panel', 'Send a message', 'New line in a message',
    ]]])
  })

  it('show only actions after ">", matched by every word', () => {
    expect(shape('> project')).toEqual([['Actions', [
      'New conversation about “project”', 'Move this project to another service', 'Back up this project', 'Restore a project from a backup', 'Receive a project',
    ]]])
  })

  it('show what needs the user and the drafts with nothing typed, then every action and place', () => {
    const groups = buildPaletteGroups(input(''))
    expect(groups.map(group => group.label)).toEqual(['Targets and conversations', 'Actions', 'Go to'])
    expect(groups[0]!.items.map(item => [item.label, item.description])).toEqual([
      ['Release run', 'Core · Waiting for a decision · Local service'],
      ['Ideas for onboarding', 'No project · conversation'],
      ['Untitled conversation', 'No project · conversation'],
    ])
    expect(groups[2]!.items.map(item => item.label)).toEqual([
      'Home', 'Projects', 'Ideas', 'Plan', 'Progress', 'Settings', 'Language', 'Connections', 'MCP servers', 'MCP servers of this project',
    ])
  })

  it('leave the service name out of activity with one service connected', () => {
    expect(buildPaletteGroups(input('', { connectedServices: 1 }))[0]!.items[0]!.description).toBe('Core · Waiting for a decision')
  })

  it('offer the filter and list the matching notes of the current project first, limited by the project word', () => {
    const groups = buildPaletteGroups(input('bugs severity >= 3 @core'))
    const notes = groups.find(group => group.id === 'notes')!
    expect(notes.items.map(item => [item.label, item.description])).toEqual([
      ['Crash on start', 'Bug · 5 · unconfirmed'],
      ['Slow page', 'Bug · 3'],
      ['Crash report', 'Core · bug · 4 · to check · Local service'],
    ])
    const filter = groups.find(group => group.id === 'filter')!
    expect(filter.items.map(item => [item.label, item.choice])).toEqual([
      ['Show Bugs with severity at least 3 in Ideas', { kind: 'path', path: '/v2/projects/p-core/ideas?kind=bug&field=severity&op=gte&value=3' }],
    ])
    expect(groups.find(group => group.id === 'steps')).toBeUndefined()
    expect(groups.find(group => group.id === 'projects')!.items.map(item => item.label)).toEqual(['Core'])
  })

  it('list the hits of every service in profile order, each with its service', () => {
    const groups = buildPaletteGroups(input('login'))
    expect(groups.map(group => group.id)).toEqual(['notes', 'targets', 'steps', 'projects', 'actions'])
    expect(groups.find(group => group.id === 'steps')!.items.map(item => [item.label, item.description, item.choice])).toEqual([
      ['Fix login', 'Web · step · in progress · Local service', { kind: 'path', path: '/v2/projects/p-web/steps/s1', profileId: 'local' }],
      ['Deploy', 'Ops · step · done · Team', { kind: 'path', path: '/v2/projects/p-ops/steps/s2', profileId: 'team' }],
    ])
    expect(groups.find(group => group.id === 'targets')!.items.map(item => [item.label, item.choice])).toEqual([
      ['Login flow', { kind: 'conversation', profileId: 'local', projectId: 'p-core', sessionId: 't1' }],
      ['Free chat', { kind: 'conversation', profileId: 'local', projectId: null, sessionId: 't2' }],
    ])
  })

  it('match activity runs by title and project name, within the project word', () => {
    const targets = (text: string) => buildPaletteGroups(input(text, { results: [] })).find(group => group.id === 'targets')?.items.map(item => [item.label, item.icon])
    expect(targets('run ops')).toEqual([['Deploy run', 'i-lucide-play']])
    expect(targets('run')).toEqual([['Release run', 'i-lucide-circle-alert'], ['Deploy run', 'i-lucide-play']])
    expect(targets('run @core')).toEqual([['Release run', 'i-lucide-circle-alert']])
  })

  it('match a conversation without a project by the words "no project"', () => {
    const targets = buildPaletteGroups(input('chat @no')).find(group => group.id === 'targets')!
    expect(targets.items.map(item => item.label)).toEqual(['Free chat'])
  })

  it('keep "New conversation" whatever the text, and the project actions only in a project', () => {
    expect(shape('> zzz', { project: null })).toEqual([['Actions', ['New conversation about “zzz”']]])
    const actions = buildPaletteGroups(input('>', { project: null, desktop: true }))[0]!.items.map(item => item.choice)
    expect(actions).toEqual(['new-thread', 'talk-live', 'restore-project', 'receive-project', 'shortcuts'].map(action => ({ kind: 'action', action })))
  })

  it('find places by their description too', () => {
    expect(shape('language settings')).toContainEqual(['Go to', ['Language']])
  })
})
