import { describe, expect, it } from 'vitest'
import { parseActivitySnapshot } from '../../app/utils/activity/activity-snapshot'

const project = { projectId: 'p1', projectName: 'One', roadmaps: [], taskRuns: [] }

describe('reading an activity snapshot', () => {
  it.each<[string, unknown]>([
    ['no record', null],
    ['a list', [project]],
    ['no projects list', { generatedAt: 'now' }],
    ['a missing generatedAt', { projects: [project] }],
    ['a numeric generatedAt', { generatedAt: 1, projects: [project] }],
  ])('refuses %s as a whole', (_case, value) => {
    expect(parseActivitySnapshot(value)).toBeNull()
  })

  it('keeps only the projects with a text id and both lists', () => {
    const snapshot = parseActivitySnapshot({
      generatedAt: '2026-12-26T12:00:00Z',
      projects: [project, { ...project, projectId: 7 }, { ...project, roadmaps: null }, { projectId: 'p2', roadmaps: [] }, 'p3'],
    })
    expect(snapshot).toEqual({ generatedAt: '2026-12-26T12:00:00Z', projects: [project] })
  })
})
