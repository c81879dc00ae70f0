import { notFound } from '../http/errors.js';
import { visibleInScope } from './state.js';

export function visibleProject(state, projectId, scope) {
  const project = state.projects.get(projectId);
  if (!project || !visibleInScope(project, scope)) throw notFound('Project not found');
  return project;
}
