import { describe, expect, it } from 'vitest'
import { isPreviewPath, projectIdOfPath, tabLabelKey, threadIdOfPath, workspaceViewOf } from '../../app/stores/workspace'

describe('the workspace view of an address', () => {
  const rows: Array<[rest: string, key: string, label: string, icon: string]> = [
    ['/threads/s1', 'thread:s1', 'Thread', 'i-lucide-message-square'],
    ['/threads/new', 'thread:new', 'New thread', 'i-lucide-message-square'],
    ['/notes/n1', 'note:n1', 'Note', 'i-lucide-sticky-note'],
    ['/kind/a%20b', 'kind:a b', 'Kind', 'i-lucide-shapes'],
    ['/steps/t1', 'step:t1', 'Step', 'i-lucide-wrench'],
    ['/review/s1/m1', 'review:m1', 'Review', 'i-lucide-list-checks'],
    ['/ideas', 'ideas', 'Ideas', 'i-lucide-lightbulb'],
    ['/ideas/i1', 'ideas', 'Ideas', 'i-lucide-lightbulb'],
    ['/kinds', 'kinds', 'Kinds', 'i-lucide-shapes'],
    ['/kinds/new', 'kinds', 'Kinds', 'i-lucide-shapes'],
    ['/kanban', 'board', 'Board', 'i-lucide-kanban'],
    ['/tasks/kanban', 'board', 'Board', 'i-lucide-kanban'],
    ['/tasks', 'tasks', 'Tasks', 'i-lucide-list-checks'],
    ['/plan', 'plan', 'Plan', 'i-lucide-list-tree'],
    ['/specifications', 'plan', 'Plan', 'i-lucide-list-tree'],
    ['/roadmaps', 'runs', 'Runs', 'i-lucide-route'],
    ['/execution-queue', 'runs', 'Runs', 'i-lucide-route'],
    ['/progress', 'runs', 'Runs', 'i-lucide-route'],
    ['/reports', 'reports', 'Reports', 'i-lucide-chart-column'],
    ['/reports/usage', 'reports', 'Reports', 'i-lucide-chart-column'],
    ['/knowledge', 'knowledge', 'Knowledge', 'i-lucide-book-open'],
    ['/insights', 'suggestions', 'Suggestions', 'i-lucide-lightbulb'],
    ['/files', 'files', 'Files', 'i-lucide-folder-tree'],
    ['/info', 'settings', 'Project settings', 'i-lucide-sliders-horizontal'],
    ['/edit', 'settings', 'Project settings', 'i-lucide-sliders-horizontal'],
    ['/config/models', 'settings', 'Project settings', 'i-lucide-sliders-horizontal'],
    ['/work', 'work', 'Work', 'i-lucide-list-tree'],
    ['/dashboard', 'overview', 'Overview', 'i-lucide-layout-dashboard'],
  ]
  for (const prefix of ['/projects/p1', '/v2/projects/p1']) {
    for (const [rest, key, label, icon] of rows) {
      it(`${prefix}${rest} is ${key}`, () => {
        expect(workspaceViewOf(`${prefix}${rest}?tab=x#top`)).toMatchObject({ key, label, icon })
      })
    }
  }

  const none: Array<[address: string, why: string]> = [
    ['/v2/projects/p1/ideasx', 'a longer segment is another page'],
    ['/v2/projects/p1', 'the project alone'],
    ['/v2/projects/p1/threads', 'a thread list without an id'],
    ['/settings/team', 'outside projects'],
    ['/v2/projects/p1/notes/%E0%A4%A', 'an undecodable note id'],
    ['/v2/projects/%E0%A4%A/ideas', 'an undecodable project id'],
    ['/v2/projects/p1/review/%E0%A4%A/m1', 'an undecodable review session'],
  ]
  for (const [address, why] of none) {
    it(`gives no view for ${why}`, () => {
      expect(() => workspaceViewOf(address)).not.toThrow()
      expect(workspaceViewOf(address)).toBeNull()
    })
  }

  it('decodes project and thread ids of an address', () => {
    expect(projectIdOfPath('/v2/projects/a%2Fb/ideas?x=1')).toBe('a/b')
    expect(projectIdOfPath('/v2/projects/%E0%A4%A/ideas')).toBeNull()
    expect(threadIdOfPath('/projects/p1/threads/s%201')).toBe('s 1')
    expect(threadIdOfPath('/projects/p1/notes/n1')).toBeNull()
  })

  it('reads a preview from the query only', () => {
    expect(isPreviewPath('/v2/projects/p1/notes/n1?preview=1')).toBe(true)
    expect(isPreviewPath('/v2/projects/p1/notes/n1?pane=edit&preview=1#x')).toBe(true)
    expect(isPreviewPath('/v2/projects/p1/notes/n1?preview=0')).toBe(false)
    expect(isPreviewPath('/v2/projects/p1/notes/preview=1')).toBe(false)
  })
})

describe('the catalogue key of a tab label', () => {
  const cases: Array<[key: string, label: string, expected: string | null]> = [
    ['thread:s1', 'Thread', 'workspace.views.thread'],
    ['thread:new', 'New thread', 'workspace.views.newThread'],
    ['thread:s1', 'Release plan', null],
    ['note:n1', 'Note', 'workspace.views.note'],
    ['review:m1', 'Review', 'workspace.views.review'],
    ['plan', 'Plan', 'workspace.views.plan'],
    ['settings', 'Project settings', 'workspace.views.settings'],
    ['plan', 'My plan', null],
  ]
  for (const [key, label, expected] of cases) {
    it(`${key} labelled "${label}" → ${expected}`, () => {
      expect(tabLabelKey({ key, label })).toBe(expected)
    })
  }
})
