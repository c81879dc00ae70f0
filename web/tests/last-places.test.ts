import { afterEach, describe, expect, it } from 'vitest'
import { lastPlaceKeyPrefix, lastPlacePath, placeOfPath, recordLastPlace } from '../app/utils/last-places'

afterEach(() => window.localStorage.clear())

describe('last places of projects', () => {
  it.each([
    ['the ideas place', '/v2/projects/p1/ideas', { projectId: 'p1', place: 'ideas' }],
    ['the plan place with a final slash', '/v2/projects/p1/plan/', { projectId: 'p1', place: 'plan' }],
    ['the progress place of an encoded id', '/v2/projects/a%2Fb/progress', { projectId: 'a%2Fb', place: 'progress' }],
    ['a suggestion inside ideas', '/v2/projects/p1/ideas/i1', null],
    ['a step', '/v2/projects/p1/steps/t1', null],
    ['a project board', '/projects/p1/tasks/kanban', null],
  ])('%s', (_name, path, expected) => {
    expect(placeOfPath(path)).toEqual(expected)
  })

  it('records the place shown and opens the project there next time', () => {
    recordLastPlace('/v2/projects/p1/progress')
    recordLastPlace('/v2/projects/p1/steps/t1')
    expect(window.localStorage.getItem(`${lastPlaceKeyPrefix}p1`)).toBe('progress')
    expect(lastPlacePath('p1')).toBe('/v2/projects/p1/progress')
  })

  it.each([
    ['nothing stored', null],
    ['an unknown place', 'settings'],
  ])('opens the ideas place with %s', (_name, value) => {
    if (value) window.localStorage.setItem(`${lastPlaceKeyPrefix}p2`, value)
    expect(lastPlacePath('p2')).toBe('/v2/projects/p2/ideas')
  })
})
