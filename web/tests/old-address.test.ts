import { describe, expect, it } from 'vitest'
import { oldAddressRedirect } from '../app/utils/old-address'

const stored: Record<string, string> = { 42: 'plan', 7: 'settings', 'a%20b': 'progress' }
const rememberedPlace = (id: string) => stored[id] ?? null

describe('old addresses', () => {
  it.each([
    // name, address path, target path, target query
    ['a project with a remembered place', '/projects/42', '/v2/projects/42/plan', {}],
    ['its dashboard with a final slash', '/projects/42/dashboard/', '/v2/projects/42/plan', {}],
    ['an unknown remembered place', '/projects/7', '/v2/projects/7/ideas', {}],
    ['no remembered place', '/projects/99', '/v2/projects/99/ideas', {}],
    ['a remembered place under the encoded id', '/projects/a%20b', '/v2/projects/a%20b/progress', {}],
    ['the old start', '/v2', '/', {}],
    ['an old thread', '/v2/threads/t1/', '/threads/t1', {}],
    ['knowledge', '/projects/42/knowledge', '/v2/projects/42/ideas', {}],
    ['insights', '/projects/42/insights', '/v2/projects/42/ideas', {}],
    ['one insight', '/projects/42/insights/i9', '/v2/projects/42/ideas/i9', {}],
    ['specifications', '/projects/42/specifications', '/v2/projects/42/plan', {}],
    ['tasks', '/projects/42/tasks', '/v2/projects/42/plan', {}],
    ['roadmaps', '/projects/42/roadmaps', '/v2/projects/42/progress', {}],
    ['the old board', '/projects/42/kanban', '/projects/42/tasks/kanban', {}],
    ['the old queue', '/projects/42/execution-queue', '/projects/42/reports/execution-queue', {}],
    ['a milestone being edited', '/projects/42/specifications/s1/milestones/m2/edit', '/v2/projects/42/plan', { item: 'milestone:m2' }],
    ['a milestone roadmap', '/projects/42/specifications/s1/milestones/m%202/roadmap', '/v2/projects/42/plan', { item: 'milestone:m 2' }],
    ['the milestones of a specification', '/projects/42/specifications/s1/milestones', '/v2/projects/42/plan', {}],
    ['a specification', '/projects/42/specifications/s1', '/v2/projects/42/plan', { target: 's1' }],
    ['a specification view', '/projects/42/specifications/s1/view', '/v2/projects/42/plan', { target: 's1' }],
    ['a task', '/projects/42/tasks/t3', '/v2/projects/42/steps/t3', {}],
    ['a task being edited', '/projects/42/tasks/t3/edit', '/v2/projects/42/steps/t3', {}],
    ['a task TODO item', '/projects/42/tasks/t3/todo/x1', '/v2/projects/42/steps/t3', {}],
    ['anything else', '/projects/42/whatever/deep', '/v2/projects/42/ideas', {}],
  ])('sends %s on', (_name, path, targetPath, query) => {
    expect(oldAddressRedirect(path, rememberedPlace)).toEqual({ path: targetPath, query })
  })

  it.each([
    ['the creation page', '/projects/create'],
    ['the creation page with a final slash', '/projects/create/'],
    ['the board', '/projects/42/tasks/kanban'],
    ['project files', '/projects/42/files/src/main'],
    ['project settings', '/projects/42/config/mcp'],
    ['reports', '/projects/42/reports/usage'],
    ['a project thread', '/projects/42/threads/t1'],
    ['the projects list', '/projects'],
    ['a current project page', '/v2/projects/42/plan'],
    ['the start page', '/'],
  ])('leaves %s alone', (_name, path) => {
    expect(oldAddressRedirect(path, rememberedPlace)).toBeNull()
  })
})
