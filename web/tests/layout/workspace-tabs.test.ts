import { describe, expect, it } from 'vitest'
import { pathAfterClosing, pinnedTabs, visibleOpenTabs } from '../../app/utils/workspace-tabs'
import type { WorkspaceTab } from '../../app/utils/workspace-storage'

const tab = (key: string, path: string, extra: Partial<WorkspaceTab> = {}): WorkspaceTab => ({ key, label: key, icon: 'i-lucide-circle', path, ...extra })
const base = '/v2/projects/p%201'

describe('the workspace tab strip', () => {
  it('links a pinned place to where the user last was inside it, and marks the current one', () => {
    const tabs = [tab('ideas', `${base}/ideas?filter=open`), tab('plan', `/projects/p%201/specifications`)]
    const pinned = pinnedTabs('p 1', tabs, 'knowledge')
    expect(pinned.map(entry => [entry.place.key, entry.path, entry.active])).toEqual([
      ['ideas', `${base}/ideas?filter=open`, true],
      ['plan', `${base}/plan`, false],
      ['progress', `${base}/progress`, false],
    ])
  })

  it('shows open tabs of items and of the listed views, and any other view only while current', () => {
    const tabs = [
      tab('ideas', `${base}/ideas`), tab('thread:t1', `/projects/p/threads/t1`), tab('note:n1', `${base}/notes/n1`),
      tab('reports', '/projects/p/reports'), tab('settings', '/projects/p/config'), tab('work', `${base}/work`),
      tab('kinds', `${base}/kinds`), tab('files', '/projects/p/files'),
    ]
    expect(visibleOpenTabs(tabs, 'ideas').map(entry => entry.key)).toEqual(['thread:t1', 'note:n1', 'settings', 'work', 'kinds'])
    expect(visibleOpenTabs(tabs, 'files').map(entry => entry.key)).toContain('files')
  })

  it.each([
    ['the tab before it', 'note:n2', '/n1'],
    ['the first pinned place when it is the first open tab', 'note:n1', `${base}/ideas`],
  ])('after closing the current tab opens %s', (_name, closed, expected) => {
    const visible = [tab('note:n1', '/n1'), tab('note:n2', '/n2'), tab('note:n3', '/n3')]
    expect(pathAfterClosing('p 1', visible, closed, pinnedTabs('p 1', [], null))).toBe(expected)
  })

  it('falls back to the dashboard without pinned places', () => {
    expect(pathAfterClosing('p 1', [tab('note:n1', '/n1')], 'note:n1', [])).toBe('/projects/p%201/dashboard')
  })
})
