import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useAccessStore } from '../../app/stores/access'
import {
  appSettingsSections, currentAppSettingsSections, currentSettingsSection, filterSettingsSections, linkKeyTarget,
  projectSettingsBase, projectSettingsSections, searchFieldDownTarget, sectionPath, sectionTestId,
} from '../../app/utils/settings-sections'
import { closeWindow, openWindow } from '../realtime/harness'

const slugsOf = (groups: ReturnType<typeof appSettingsSections>) => groups.map(group => [group.title, group.sections.map(section => section.slug)])

describe('the application sections', () => {
  it('are grouped in order, the service group named after the active service', () => {
    expect(slugsOf(appSettingsSections('Local service', true))).toEqual([
      ['This app', ['', 'appearance', 'shortcuts', 'voice', 'notifications', 'developer']],
      ['Service · Local service', ['providers', 'models', 'execution', 'skills', 'mcp', 'knowledge', 'local-models', 'backups']],
      ['Connections', ['services']],
      ['About', ['team', 'updates', 'about']],
    ])
  })

  it('title the service group "Service" without a profile', () => {
    expect(appSettingsSections(null, true)[1]!.title).toBe('Service')
  })

  it('carry their icons, labels, keywords and full-height pages', () => {
    const execution = appSettingsSections('S', true)[1]!.sections.find(section => section.slug === 'execution')
    expect(execution).toEqual({ slug: 'execution', icon: 'i-lucide-bot', label: 'Agent execution', keywords: 'docker shell timeout queue' })
    const skills = appSettingsSections('S', true)[1]!.sections.find(section => section.slug === 'skills')
    expect(skills?.fill).toBe(true)
    expect(appSettingsSections('S', true)[1]!.sections.find(section => section.slug === 'local-models')?.label).toBe('Local models')
  })
})

describe('local models follow the permission', () => {
  beforeEach(() => { openWindow([{ id: '00000000-0000-4000-8000-000000000001', name: 'Local service', kind: 'local', endpoint: 'http://127.0.0.1:9/api/v1' }]) })
  afterEach(closeWindow)

  it.each([
    ['shown while the permissions are unknown', null, true],
    ['shown when granted', ['host:local-models'], true],
    ['absent when denied', ['config:update'], false],
  ])('%s', (_case, permissions, shown) => {
    if (permissions) useAccessStore().access = { permissions, teamId: null }
    const groups = currentAppSettingsSections()
    expect(groups[1]!.sections.some(section => section.slug === 'local-models')).toBe(shown)
    expect(groups[1]!.title).toBe('Service · Local service')
    expect(filterSettingsSections(groups, 'llama').length).toBe(shown ? 1 : 0)
  })
})

describe('filtering the sections', () => {
  const groups = appSettingsSections('S', true)

  it.each([
    ['a keyword alone keeps its section under its group', 'docker', [['Service · S', ['execution']]]],
    ['case and spaces around the query do not matter', '  DOCKER ', [['Service · S', ['execution']]]],
    ['a label matches', 'appearance', [['This app', ['appearance']]]],
    ['label and keywords are searched as one text', 'shortcuts keys', [['This app', ['shortcuts']]]],
    ['several groups keep their own matches', 'version', [['About', ['updates', 'about']]]],
    ['nothing matches', 'zzz', []],
  ])('%s', (_case, query, expected) => {
    expect(slugsOf(filterSettingsSections(groups, query))).toEqual(expected)
  })

  it('keeps every group for an empty query', () => {
    expect(filterSettingsSections(groups, '   ')).toBe(groups)
  })
})

describe('the current section', () => {
  const groups = appSettingsSections('S', true)
  it.each([
    ['/settings', ''],
    ['/settings/', ''],
    ['/settings/models', 'models'],
    ['/settings/models/', 'models'],
    ['/settings/models//', 'models'],
    ['/settings/nothing', null],
  ])('of %s is %s', (path, slug) => {
    expect(currentSettingsSection(groups, '/settings', path)?.section.slug ?? null).toBe(slug)
  })

  it('of a project path is found under its encoded base', () => {
    const base = projectSettingsBase('p 1')
    expect(base).toBe('/projects/p%201/config')
    expect(currentSettingsSection(projectSettingsSections(), base, '/projects/p%201/config/budgets/')?.section.label).toBe('Budgets')
  })

  it('gives paths and test ids, "general" for the empty slug', () => {
    expect([sectionPath('/settings', { slug: '' }), sectionPath('/settings', { slug: 'mcp' })]).toEqual(['/settings', '/settings/mcp'])
    expect([sectionTestId({ slug: '' }), sectionTestId({ slug: 'local-models' })]).toEqual(['settings-section-general', 'settings-section-local-models'])
  })
})

describe('the navigation keys', () => {
  it.each([
    ['ArrowDown', 0, 1],
    ['ArrowDown', 4, 4],
    ['ArrowUp', 2, 1],
    ['ArrowUp', 0, -1],
    ['Home', 3, 0],
    ['End', 1, 4],
    ['Tab', 1, null],
  ])('%s on link %i of 5 goes to %s', (key, index, target) => {
    expect(linkKeyTarget(key, index, 5, false)).toBe(target)
  })

  it('leave modified keys alone', () => {
    expect(linkKeyTarget('ArrowDown', 0, 5, true)).toBeNull()
  })

  it.each([
    ['a query goes to the first shown link', 'mo', 3, 0],
    ['no query goes to the current link', '', 3, 3],
    ['no query and no current link goes to the first', ' ', -1, 0],
  ])('Arrow Down in the search field: %s', (_case, query, current, target) => {
    expect(searchFieldDownTarget(query, current)).toBe(target)
  })
})
