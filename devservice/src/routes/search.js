import { searchEntriesOf } from '../store/search_entries.js';
import { visibleInScope } from '../store/state.js';

const maxQueryLength = 500;

// Every word of the query, lower-cased, is contained in the text.
function matcher(q) {
  const words = q.toLowerCase().split(/\s+/).filter(Boolean);
  return (...texts) => {
    const haystack = texts.filter(Boolean).join(' ').toLowerCase();
    return words.every((word) => haystack.includes(word));
  };
}

// GET /activity/search?q=: the projects, threads, steps and notes of the scope that match.
export function searchRoutes(svc) {
  const { state } = svc;

  function projectName(projectId) {
    return (projectId && state.projects.get(projectId)?.name) || null;
  }

  function search(q, scope) {
    const matches = matcher(q);
    const projects = [...state.projects.values()]
      .filter((project) => visibleInScope(project, scope) && matches(project.name))
      .map((project) => ({ id: project.id, name: project.name }));
    const threads = [...state.threads.values()]
      .filter((thread) => visibleInScope(thread, scope))
      .map((thread) => ({ id: thread.id, title: thread.title, projectId: thread.projectId, projectName: projectName(thread.projectId) }))
      .concat(searchEntriesOf(state, 'threads', scope))
      .filter((thread) => matches(thread.title, thread.projectName));
    const tasks = searchEntriesOf(state, 'tasks', scope).filter((task) => matches(task.title, task.projectName));
    const knowledge = searchEntriesOf(state, 'knowledge', scope).filter((note) => matches(note.title, note.projectName, note.kind));
    return { projects: projects.concat(searchEntriesOf(state, 'projects', scope).filter((project) => matches(project.name))), threads, tasks, knowledge };
  }

  return [
    {
      method: 'GET',
      path: '/activity/search',
      access: 'session',
      handler: ({ query, scope }) => {
        const q = (query.get('q') ?? '').trim().slice(0, maxQueryLength);
        return { body: q ? search(q, scope) : { projects: [], threads: [], tasks: [], knowledge: [] } };
      },
    },
  ];
}
