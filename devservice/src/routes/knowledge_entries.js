import { notFound } from '../http/errors.js';
import { visibleProject } from '../store/projects.js';

// One knowledge entry of a project the request may see, as the approval cards show it.
export function knowledgeEntryRoutes(svc) {
  const { state } = svc;

  function readEntry({ params, scope }) {
    const note = state.liveVoice.notes.get(params.id);
    if (!note) throw notFound('Knowledge entry not found');
    try {
      visibleProject(state, note.projectId, scope);
    } catch {
      throw notFound('Knowledge entry not found');
    }
    const { id, projectId, title, content, kind, source, createdAt } = note;
    return { body: { id, projectId, title, content, kind, source, createdAt: createdAt ?? null } };
  }

  return [{ method: 'GET', path: '/knowledge/:id', access: 'session', handler: readEntry }];
}
