import { permissionDenied } from '../http/errors.js';
import { visibleProject } from '../store/projects.js';
import { permissionsIn } from './config.js';

// Deleting a project of the request's scope, for those allowed to, and telling its audience.
export function projectRemovalRoutes(svc) {
  const { state, events } = svc;

  function deleteProject({ params, scope }) {
    const project = visibleProject(state, params.projectId, scope);
    if (!permissionsIn(state, scope).includes('projects:delete')) throw permissionDenied('projects:delete');
    state.projects.delete(project.id);
    const audience = project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
    events.publish({ type: 'project:deleted', scope: { projectId: project.id }, data: { projectId: project.id }, audience });
    return { body: { ok: true } };
  }

  return [{ method: 'DELETE', path: '/projects/:projectId', access: 'session', handler: deleteProject }];
}
