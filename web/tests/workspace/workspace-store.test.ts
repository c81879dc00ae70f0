import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { useWorkspaceStore } from '../../app/stores/workspace'
import { readWorkspaceRecord, workspaceStorageKey } from '../../app/utils/workspace-storage'

const profileA = '3f2b8c1e-6a4d-4b7e-9c2a-1d5e8f0a7b63'
const profileB = '8d1c7e20-94f3-4b5a-a6d2-0c3e9b7f1a54'

function openWindow(stored?: unknown) {
  window.localStorage.clear()
  if (stored !== undefined) window.localStorage.setItem(workspaceStorageKey, typeof stored === 'string' ? stored : JSON.stringify(stored))
  const profiles = [profileA, profileB].map(id => ({ id, name: id.slice(0, 4), kind: 'remote', remoteType: 'team', endpoint: `https://${id.slice(0, 4)}.example/api/v1` }))
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({ profiles, activeProfileId: profileA }))
  setActivePinia(createPinia())
  useServiceProfileRegistry().hydrateProfiles()
  return useWorkspaceStore()
}

function saved(): Record<string, unknown> {
  return JSON.parse(window.localStorage.getItem(workspaceStorageKey)!)
}

const note = (id: string, preview = false) => `/v2/projects/p1/notes/${id}${preview ? '?preview=1' : ''}`

describe('reading the stored workspace back', () => {
  const cases: Array<[name: string, stored: Record<string, unknown>, expected: Record<string, unknown>]> = [
    ['no left panel stays closed', { leftPanel: null }, { leftPanel: null }],
    ['the threads panel stays open', { leftPanel: 'threads' }, { leftPanel: 'threads' }],
    ['an old record with the rail closed', { railOpen: false }, { leftPanel: null }],
    ['a page drawer is not restored', { leftPanel: 'page' }, { leftPanel: 'threads' }],
    ['the assistant opens no right panel', { rightPanel: 'assistant' }, { rightPanel: null }],
    ['the canvas stays open', { rightPanel: 'canvas' }, { rightPanel: 'canvas' }],
    ['the guide stays open', { rightPanel: 'start' }, { rightPanel: 'start' }],
    ['an unknown right panel', { rightPanel: 'chat' }, { rightPanel: null }],
    ['a rail too wide', { railWidth: 1000 }, { railWidth: 420 }],
    ['a rail too narrow, rounded', { railWidth: 12.6 }, { railWidth: 200 }],
    ['a fractional right width', { rightWidth: 300.4 }, { rightWidth: 300 }],
    ['a width as text', { rightWidth: '500' }, { rightWidth: 340 }],
    ['an endless width', { railWidth: 'Infinity' }, { railWidth: 256 }],
    ['developer mode as text', { developerMode: 'yes' }, { developerMode: false }],
    ['developer mode on', { developerMode: true }, { developerMode: true }],
    ['a known canvas view', { canvasView: 'diff' }, { canvasView: 'diff' }],
    ['an unknown canvas view', { canvasView: 'map' }, { canvasView: 'plan' }],
    ['a personal team choice', { teamChoices: { a: null, b: 'team-1', c: 4 } }, { teamChoices: { a: null, b: 'team-1' } }],
  ]
  for (const [name, stored, expected] of cases) {
    it(name, () => {
      expect(readWorkspaceRecord(JSON.stringify(stored))).toMatchObject(expected)
    })
  }

  it('gives the defaults for an unreadable record', () => {
    const defaults = { leftPanel: 'threads', rightPanel: null, rightWidth: 340, railWidth: 256, developerMode: false, tabs: {}, canvasView: 'plan', teamChoices: {} }
    for (const raw of ['{not json', 'null', '[1,2]', '"text"', null]) expect(readWorkspaceRecord(raw)).toEqual(defaults)
  })

  it('rebuilds stored tabs from their paths', () => {
    const tabs = readWorkspaceRecord(JSON.stringify({
      tabs: {
        'a:p1': [
          { key: 'x', label: 'Release', icon: 'bogus', path: '/projects/p1/threads/s1' },
          { key: 'y', label: 'Again', path: '/projects/p1/threads/s1?x=1' },
          { label: 'My note', path: note('n1', true), preview: true },
          { label: ' ', path: '/v2/projects/p1/steps/t1' },
          { label: 'Custom plan', path: '/v2/projects/p1/plan' },
          { label: 'Lost', path: '/settings/team' },
          'junk',
        ],
        'a:p2': [{ path: '/elsewhere' }],
      },
    })).tabs
    expect(Object.keys(tabs)).toEqual(['a:p1'])
    expect(tabs['a:p1']).toEqual([
      { key: 'thread:s1', label: 'Release', icon: 'i-lucide-message-square', path: '/projects/p1/threads/s1' },
      { key: 'note:n1', label: 'Note', icon: 'i-lucide-sticky-note', path: note('n1', true), preview: true },
      { key: 'step:t1', label: 'Step', icon: 'i-lucide-wrench', path: '/v2/projects/p1/steps/t1' },
      { key: 'plan', label: 'Plan', icon: 'i-lucide-list-tree', path: '/v2/projects/p1/plan' },
    ])
  })
})

describe('saving the workspace', () => {
  beforeEach(() => { openWindow() })

  it('keeps a page drawer as the panel open before it, and a kind drawer as the threads', () => {
    const workspace = useWorkspaceStore()
    workspace.leftPanel = null
    workspace.offerPageDrawer('project-settings')
    expect(workspace.leftPanel).toBe('page')
    expect(saved().leftPanel).toBeNull()
    workspace.withdrawPageDrawer('project-settings')
    workspace.toggleLeft('threads')
    workspace.offerPageDrawer('project-settings')
    expect(saved().leftPanel).toBe('threads')
    workspace.toggleKindDrawer('idea', 'list')
    expect(workspace.leftPanel).toBe('kind')
    expect(saved().leftPanel).toBe('threads')
  })

  it('saves every change at once, clamped', () => {
    const workspace = useWorkspaceStore()
    workspace.setRailWidth(999)
    workspace.setRightWidth(100)
    workspace.toggleRight('assistant')
    workspace.developerMode = true
    expect(saved()).toMatchObject({ railWidth: 420, rightWidth: 260, rightPanel: 'assistant', developerMode: true })
    expect(openWindow(window.localStorage.getItem(workspaceStorageKey)!)).toMatchObject({ railWidth: 420, rightPanel: null, developerMode: true })
  })

  it('ignores a storage that refuses writes', () => {
    const workspace = useWorkspaceStore()
    const setItem = Storage.prototype.setItem
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError') }
    try {
      expect(() => workspace.setRailWidth(300)).not.toThrow()
      expect(workspace.railWidth).toBe(300)
    } finally {
      Storage.prototype.setItem = setItem
    }
  })

  it('remembers the team chosen on each profile', () => {
    const workspace = useWorkspaceStore()
    expect(workspace.teamChoiceFor(profileA)).toBeUndefined()
    workspace.rememberTeamChoice(profileA, 'team-demo')
    workspace.rememberTeamChoice(profileB, null)
    const reopened = openWindow(window.localStorage.getItem(workspaceStorageKey)!)
    expect(reopened.teamChoiceFor(profileA)).toBe('team-demo')
    expect(reopened.teamChoiceFor(profileB)).toBeNull()
  })
})

describe('tabs', () => {
  beforeEach(() => { openWindow() })

  it('replaces the preview tab with a second preview, and a second ordinary visit makes it regular', () => {
    const workspace = useWorkspaceStore()
    workspace.visit('p1', '/v2/projects/p1/plan')
    workspace.visit('p1', note('n1', true))
    workspace.visit('p1', note('n2', true))
    expect(workspace.tabsFor('p1').map(tab => [tab.key, tab.preview ?? false])).toEqual([['plan', false], ['note:n2', true]])
    workspace.visit('p1', note('n2', true))
    expect(workspace.tabsFor('p1')[1]!.preview).toBe(true)
    workspace.visit('p1', note('n2'))
    workspace.visit('p1', note('n3', true))
    expect(workspace.tabsFor('p1').map(tab => [tab.key, tab.preview ?? false])).toEqual([['plan', false], ['note:n2', false], ['note:n3', true]])
  })

  it('takes the last address of a tab and records nothing for other addresses', () => {
    const workspace = useWorkspaceStore()
    workspace.visit('p1', '/v2/projects/p1/steps/t1')
    expect(workspace.visit('p1', '/v2/projects/p1/steps/t1?tab=checks')?.path).toBe('/v2/projects/p1/steps/t1?tab=checks')
    expect(workspace.visit('p1', '/v2/projects/p1/notes/%E0%A4%A')).toBeNull()
    expect(workspace.visit('p1', '/settings')).toBeNull()
    expect(workspace.tabsFor('p1')).toHaveLength(1)
  })

  it('gives a new tab the label remembered before it existed', () => {
    const workspace = useWorkspaceStore()
    workspace.renameTab('p1', 'thread:s1', 'Release plan')
    workspace.renameTab('p1', 'thread:s2', '   ')
    expect(workspace.tabsFor('p1')).toEqual([])
    expect(workspace.visit('p1', '/projects/p1/threads/s1')?.label).toBe('Release plan')
    expect(workspace.visit('p1', '/projects/p1/threads/s2')?.label).toBe('Thread')
  })

  it('turns a new thread into the thread that got its id, dropping an older tab of it', () => {
    const workspace = useWorkspaceStore()
    workspace.visit('p1', '/projects/p1/threads/s9')
    workspace.visit('p1', '/projects/p1/threads/new')
    workspace.renameTab('p1', 'thread:new', 'Launch', { key: 'thread:s9', path: '/projects/p1/threads/s9' })
    expect(workspace.tabsFor('p1')).toEqual([
      { key: 'thread:s9', label: 'Launch', icon: 'i-lucide-message-square', path: '/projects/p1/threads/s9' },
    ])
  })

  it('keeps the tabs of one project apart per profile', () => {
    const workspace = useWorkspaceStore()
    workspace.visit('p1', '/v2/projects/p1/plan')
    useServiceProfileRegistry().selectProfile(profileB)
    expect(workspace.tabsFor('p1')).toEqual([])
    workspace.visit('p1', '/v2/projects/p1/progress')
    useServiceProfileRegistry().selectProfile(profileA)
    expect(workspace.tabsFor('p1').map(tab => tab.key)).toEqual(['plan'])
    expect(Object.keys(saved().tabs as object).sort()).toEqual([`${profileA}:p1`, `${profileB}:p1`])
  })

  it('opens the tab before a closed current tab, else the first', () => {
    const workspace = useWorkspaceStore()
    for (const path of ['/v2/projects/p1/plan', '/v2/projects/p1/steps/a', '/v2/projects/p1/steps/b']) workspace.visit('p1', path)
    expect(workspace.close('p1', 'step:b', 'step:b')?.key).toBe('step:a')
    expect(workspace.close('p1', 'plan', 'step:a')).toBeNull()
    expect(workspace.close('p1', 'step:a', 'step:a')).toBeNull()
    workspace.visit('p1', '/v2/projects/p1/steps/c')
    workspace.visit('p1', '/v2/projects/p1/steps/d')
    expect(workspace.close('p1', 'step:c', 'step:c')?.key).toBe('step:d')
  })
})

describe('the rail and the page drawer', () => {
  beforeEach(() => { openWindow() })

  it('closes the open panel and reopens the last one, or the threads when its drawer is gone', async () => {
    const workspace = useWorkspaceStore()
    workspace.toggleRail()
    expect(workspace.leftPanel).toBeNull()
    workspace.toggleRail()
    expect(workspace.leftPanel).toBe('threads')
    workspace.offerPageDrawer('settings')
    workspace.toggleRail()
    workspace.withdrawPageDrawer('settings')
    workspace.toggleRail()
    expect(workspace.leftPanel).toBe('threads')
    await nextTick()
  })

  it('restores the panel open before the drawer when it is withdrawn, and ignores another key', () => {
    const workspace = useWorkspaceStore()
    workspace.toggleLeft('threads')
    workspace.offerPageDrawer('a')
    workspace.withdrawPageDrawer('b')
    expect(workspace.leftPanel).toBe('page')
    workspace.withdrawPageDrawer('a')
    expect(workspace.leftPanel).toBeNull()
    expect(workspace.pageDrawer).toBeNull()
  })

  it('toggles the kind drawer off only for the same kind and view', () => {
    const workspace = useWorkspaceStore()
    workspace.toggleKindDrawer('idea', 'list')
    workspace.toggleKindDrawer('idea', 'board')
    expect(workspace.leftPanel).toBe('kind')
    expect(workspace.kindDrawer).toEqual({ kind: 'idea', view: 'board' })
    workspace.toggleKindDrawer('idea', 'board')
    expect(workspace.leftPanel).toBeNull()
  })
})
