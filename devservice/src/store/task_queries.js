import { enumField } from '../http/validate.js';

// Which of a project's tasks a list query asks for, and in which order: status, milestone
// ("unassigned" for tasks without one), a search over title and description in any case, and a
// sort field with its direction.

/** The statuses a task list is asked for and a new task starts in. */
export const listedTaskStatuses = ['todo', 'in_progress', 'review', 'done'];

export const taskSortFields = ['createdAt', 'updatedAt', 'title', 'status'];

function queryValue(query, key) {
  const value = query.get(key);
  return value === null || value === '' ? undefined : value;
}

export function taskFilterOf(query) {
  return {
    search: (query.get('search') ?? '').trim().toLowerCase(),
    origin: query.get('originSessionId'),
    status: enumField({ status: queryValue(query, 'status') }, 'status', listedTaskStatuses),
    milestoneId: queryValue(query, 'milestoneId'),
    sortBy: enumField({ sortBy: queryValue(query, 'sortBy') }, 'sortBy', taskSortFields),
    sortOrder: enumField({ sortOrder: queryValue(query, 'sortOrder') }, 'sortOrder', ['asc', 'desc']) ?? 'asc',
  };
}

function matches(task, filter) {
  const text = `${task.title ?? ''}\n${task.description ?? ''}`.toLowerCase();
  const milestoneMatches = filter.milestoneId === undefined
    || (filter.milestoneId === 'unassigned' ? !task.milestoneId : task.milestoneId === filter.milestoneId);
  return (!filter.search || text.includes(filter.search))
    && (!filter.origin || task.originSessionId === filter.origin)
    && (!filter.status || task.status === filter.status)
    && milestoneMatches;
}

export function selectTasks(tasks, filter) {
  const chosen = tasks.filter((task) => matches(task, filter));
  if (!filter.sortBy) return chosen;
  const sign = filter.sortOrder === 'desc' ? -1 : 1;
  const key = (task) => String(task[filter.sortBy] ?? '');
  return chosen.sort((a, b) => sign * key(a).localeCompare(key(b)));
}
