import { describe, expect, it } from 'vitest'
import { boardQuery } from '../../app/utils/tasks/board-query'
import { canMove, KANBAN_COLUMNS, tasksByStatus } from '../../app/utils/tasks/board'
import { taskFormErrors } from '../../app/utils/tasks/task-form'
import { shortTokenCount } from '../../app/utils/usage-format'

describe('board moves', () => {
  const statuses = KANBAN_COLUMNS.map(column => column.status)
  const allowed = new Set(['todo>in_progress', 'in_progress>review', 'in_progress>todo', 'review>done', 'review>in_progress', 'done>in_progress'])
  it.each(statuses.flatMap(from => statuses.map(to => [from, to] as const)))('%s → %s', (from, to) => {
    expect(canMove(from, to)).toBe(allowed.has(`${from}>${to}`))
  })

  it('refuses a status the board does not know', () => {
    expect(canMove('backlog', 'todo')).toBe(false)
  })

  it('puts each task in its column and leaves out unknown statuses', () => {
    const columns = tasksByStatus([{ id: 'a', status: 'review' }, { id: 'b', status: 'backlog' }, { id: 'c', status: 'review' }])
    expect(columns.review.map(task => task.id)).toEqual(['a', 'c'])
    expect(Object.values(columns).flat()).toHaveLength(2)
  })
})

describe('the board\'s tasks query', () => {
  it.each([
    [{ search: '', status: '', milestone: '' }, {}],
    [{ search: '  ', status: 'all', milestone: 'all' }, {}],
    [{ search: 'Map ', status: 'review', milestone: 'unassigned' }, { search: 'map ', status: 'review', milestoneId: 'unassigned' }],
    [{ search: 'x', status: '', milestone: 'ms-1' }, { search: 'x', milestoneId: 'ms-1' }],
  ])('%o', (filters, extra) => {
    expect(boardQuery('p1', filters)).toEqual({ projectId: 'p1', page: 1, pageSize: 100, ...extra })
  })
})

describe('the create form', () => {
  it.each([
    ['', '', { title: 'tasks.create.titleRequired' }],
    ['   ', '', { title: 'tasks.create.titleRequired' }],
    ['t'.repeat(300), 'd'.repeat(2000), {}],
    ['t'.repeat(301), '', { title: 'tasks.create.titleTooLong' }],
    [` ${'t'.repeat(300)}`, '', { title: 'tasks.create.titleTooLong' }],
    ['ok', 'd'.repeat(2001), { description: 'tasks.create.descriptionTooLong' }],
  ])('title of %#', (title, description, errors) => {
    expect(taskFormErrors({ title, description })).toEqual(errors)
  })
})

describe('token counts on cards', () => {
  it.each([[1234567, '1.2M'], [150000, '150k'], [999, '999'], [1000, '1k'], [2_500_000_000, '2.5B']])('%i → %s', (count, text) => {
    expect(shortTokenCount(count, 'en-US')).toBe(text)
  })
})
