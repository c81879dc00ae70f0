import { createHash } from 'node:crypto';
import { badRequest, conflict, notFound, permissionDenied } from '../http/errors.js';
import { booleanField, enumField, objectBody, stringField, stringListField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';
import { scopeKey, visibleInScope } from '../store/state.js';
import { permissionsIn } from './config.js';

const namePattern = /^[a-z0-9][a-z0-9-]*$/;
const targets = ['chat', 'code', 'notes'];
const steps = ['plan', 'do', 'check', 'talk'];

const checksum = (text) => createHash('sha256').update(text).digest('hex').slice(0, 16);

function skillText({ name, title, description, targets: on, steps: when, tools }, instructions) {
  const header = [`name: ${name}`, `title: ${title}`, `description: ${description}`, `targets: [${on.join(', ')}]`, `steps: [${when.join(', ')}]`, `tools: [${tools.join(', ')}]`];
  return `---\n${header.join('\n')}\n---\n\n${instructions}\n`;
}

function item(fields, text, approved) {
  return { status: 'on', targets: ['code'], steps: ['plan', 'do', 'check'], tools: [], patterns: [], ...fields, text, approved, checksum: checksum(text), size: Buffer.byteLength(text) };
}

function builtInItems() {
  const review = skillText({ name: 'review', title: 'Review', description: 'Reviews a change for faults before it is kept.', targets: ['code'], steps: ['check'], tools: ['file_read'] }, 'Read the change line by line and list what could fail.');
  return [item({ id: 'built-in:review', kind: 'skill', name: 'review', title: 'Review', displayName: 'review', description: 'Reviews a change for faults before it is kept.', tool: 'built-in', layer: 'built-in', steps: ['check'], tools: ['file_read'] }, review)];
}

function homeItems() {
  return [item({ id: 'home:claude-rules', kind: 'rule', name: 'CLAUDE', title: 'CLAUDE.md', displayName: 'CLAUDE.md', tool: 'claude', layer: 'home', file: '.claude/CLAUDE.md', status: 'always' }, 'Answer briefly.\n')];
}

// A project's own folders and what each coding tool keeps in them, with one repository inside
// that is not trusted yet and changed since its approval.
function projectSkills() {
  const approved = 'Build the package.\nRun its tests.\nPublish it.\n';
  const current = 'Build the package.\nRun its tests and the linter.\nPublish it.\n';
  return {
    folders: [{ path: '', repository: false }, { path: 'packages/ui', repository: true }],
    trust: { 'packages/ui': false },
    items: [
      item({ id: 'project:agents', kind: 'rule', name: 'AGENTS', title: 'AGENTS.md', displayName: 'AGENTS.md', tool: 'agents', layer: 'project', folder: '', file: 'AGENTS.md', status: 'always' }, 'Keep commits small.\n'),
      item({ id: 'project:ui-release', kind: 'skill', name: 'release', title: 'Release', displayName: 'release', description: 'Publishes the UI package.', tool: 'claude', layer: 'project', folder: 'packages/ui', file: 'packages/ui/.claude/skills/release/SKILL.md', status: 'changed' }, current, approved),
    ],
    off: [],
  };
}

export function skillsRoutes(svc) {
  const { state } = svc;

  function appOf(scope) {
    const key = scopeKey(scope);
    if (!state.skills.apps.has(key)) state.skills.apps.set(key, { items: [], off: [], home: false });
    return state.skills.apps.get(key);
  }

  function projectOf(project) {
    if (!state.skills.projects.has(project.id)) state.skills.projects.set(project.id, projectSkills());
    return state.skills.projects.get(project.id);
  }

  function allItems(scope, project) {
    const app = appOf(scope);
    const list = [...builtInItems(), ...app.items, ...(app.home ? homeItems() : [])];
    return project ? [...list, ...projectOf(project).items] : list;
  }

  function statusIn(entry, scope, project) {
    if (entry.status === 'always' || entry.status === 'problem') return entry.status;
    const off = project ? projectOf(project).off : appOf(scope).off;
    if (off.includes(entry.id) || (project && entry.layer !== 'project' && appOf(scope).off.includes(entry.id))) return 'off';
    return entry.status;
  }

  function publicItem(entry, scope, project) {
    const { text: _text, approved: _approved, ...shown } = entry;
    return { ...shown, status: statusIn(entry, scope, project) };
  }

  function catalogOf(scope, project) {
    const items = allItems(scope, project).map((entry) => publicItem(entry, scope, project));
    const inUse = (entry) => ['on', 'always', 'changed', 'kept'].includes(entry.status);
    const shared = items.filter((entry) => entry.layer !== 'project' && inUse(entry)).map((entry) => entry.id);
    if (!project) return { items, folders: [], inEffect: { '': shared }, home: appOf(scope).home };
    const own = projectOf(project);
    const inEffect = Object.fromEntries(own.folders.map((folder) => [folder.path, [
      ...shared,
      ...items.filter((entry) => entry.layer === 'project' && inUse(entry) && (entry.folder === '' || folder.path === entry.folder || folder.path.startsWith(`${entry.folder}/`))).map((entry) => entry.id),
    ]]));
    return { items, folders: own.folders, trust: own.trust, inEffect, home: appOf(scope).home };
  }

  function projectFor(params, scope) {
    return params.projectId ? visibleProject(state, params.projectId, scope) : null;
  }

  function requireSettings(scope) {
    if (!permissionsIn(state, scope).includes('config:update')) throw permissionDenied('config:update');
  }

  function act({ params, body, scope }) {
    const project = projectFor(params, scope);
    const input = objectBody(body);
    const type = enumField(input, 'type', ['on', 'off', 'approve', 'keep', 'trust', 'home'], { required: true });
    if (type === 'home') {
      if (project) throw badRequest('The home folder is allowed in the app settings');
      requireSettings(scope);
      appOf(scope).home = booleanField(input, 'allowed') ?? false;
    } else if (type === 'trust') {
      if (!project) throw badRequest('Only a project has repositories');
      const repository = stringField(input, 'repository', { required: true, maxLength: 500, allowEmpty: true });
      const own = projectOf(project);
      if (!own.folders.some((folder) => folder.path === repository && folder.repository)) throw badRequest('No such repository in this project');
      own.trust[repository] = booleanField(input, 'trusted') ?? false;
      if (own.trust[repository]) {
        for (const entry of own.items) if (entry.folder === repository && ['new', 'changed'].includes(entry.status)) Object.assign(entry, { status: 'on', approved: undefined });
      }
    } else {
      const id = stringField(input, 'id', { required: true, maxLength: 500 });
      const entry = allItems(scope, project).find((candidate) => candidate.id === id);
      if (!entry) throw notFound('Skill or rule not found');
      if (type === 'on' || type === 'off') {
        if (!project) requireSettings(scope);
        const holder = project ? projectOf(project) : appOf(scope);
        holder.off = type === 'off' ? [...new Set([...holder.off, id])] : holder.off.filter((other) => other !== id);
        if (type === 'on' && project && entry.layer !== 'project' && appOf(scope).off.includes(id)) throw badRequest('It is off for every project in the app settings');
      } else {
        if (!['new', 'changed'].includes(entry.status)) throw badRequest('Nothing waits for approval here');
        if (type === 'keep' && entry.status !== 'changed') throw badRequest('Only a changed item keeps its approved version');
        Object.assign(entry, type === 'approve' ? { status: 'on', approved: undefined } : { status: 'kept' });
      }
    }
    return { body: { data: catalogOf(scope, project) } };
  }

  function nameProblem(scope, project, name, folder, replace) {
    if (!namePattern.test(name)) return 'Lowercase letters, digits and dashes';
    const taken = allItems(scope, project).some((entry) => entry.kind === 'skill' && entry.name === name && entry.tool === 'quorbital'
      && (folder === undefined ? entry.layer === 'app' : entry.layer === 'project' && entry.folder === folder));
    return taken && !replace ? `A skill named “${name}” is already here.` : undefined;
  }

  function conflictsOf(scope, name) {
    return [...state.projects.values()].filter((candidate) => visibleInScope(candidate, scope)).flatMap((candidate) =>
      (state.skills.projects.get(candidate.id)?.items ?? []).filter((entry) => entry.kind === 'skill' && entry.name === name)
        .map((entry) => ({ projectId: candidate.id, project: candidate.name, file: entry.file })));
  }

  function folderOf(query, project) {
    if (!project) return undefined;
    const folder = query.get('folder') ?? '';
    if (!projectOf(project).folders.some((candidate) => candidate.path === folder)) throw badRequest('The folder is not one of the project\'s');
    return folder;
  }

  function checkName({ params, query, scope }) {
    const project = projectFor(params, scope);
    const name = query.get('name') ?? '';
    const folder = folderOf(query, project);
    const replace = query.get('replace') === 'true';
    const problem = nameProblem(scope, project, name, folder, replace);
    return { body: { data: { ...(problem ? { problem } : {}), conflicts: project || problem ? [] : conflictsOf(scope, name) } } };
  }

  function save({ params, body, scope }) {
    const project = projectFor(params, scope);
    const input = objectBody(body);
    const name = stringField(input, 'name', { required: true, maxLength: 64 });
    const folder = project ? stringField(input, 'folder', { maxLength: 500, allowEmpty: true }) ?? '' : undefined;
    if (project && !projectOf(project).folders.some((candidate) => candidate.path === folder)) throw badRequest('The folder is not one of the project\'s');
    if (!project) requireSettings(scope);
    const replace = booleanField(input, 'replace') ?? false;
    const problem = nameProblem(scope, project, name, folder, replace);
    if (problem) throw badRequest(problem);
    if (!project && conflictsOf(scope, name).length && !booleanField(input, 'acknowledged')) throw conflict('Projects have a skill of that name', 'skill_conflict');
    const fields = {
      name,
      title: stringField(input, 'title', { maxLength: 200, allowEmpty: true }) || name,
      description: stringField(input, 'description', { required: true, maxLength: 2000 }),
      targets: stringListField(input, 'targets', { required: true, maxItems: 3 }),
      steps: stringListField(input, 'steps', { maxItems: 4 }) ?? [],
      tools: stringListField(input, 'tools', { maxItems: 100 }) ?? [],
    };
    if (fields.targets.length === 0 || fields.targets.some((target) => !targets.includes(target))) throw badRequest(`targets must name some of ${targets.join(', ')}`);
    if (fields.steps.some((step) => !steps.includes(step))) throw badRequest(`steps must name some of ${steps.join(', ')}`);
    const instructions = stringField(input, 'instructions', { maxLength: 100_000, allowEmpty: true, trim: false }) ?? '';
    const text = skillText(fields, instructions);
    const place = project ? projectOf(project).items : appOf(scope).items;
    const id = project ? `project:${folder}:${name}` : `app:${name}`;
    const file = project ? `${folder ? `${folder}/` : ''}.quorbital/skills/${name}/SKILL.md` : `skills/${name}/SKILL.md`;
    const saved = item({ id, kind: 'skill', displayName: name, tool: 'quorbital', layer: project ? 'project' : 'app', ...(project ? { folder } : {}), file, ...fields }, text);
    const index = place.findIndex((entry) => entry.id === id);
    if (index >= 0) place.splice(index, 1, saved);
    else place.push(saved);
    return { body: { data: publicItem(saved, scope, project) } };
  }

  function text({ params, query, scope }) {
    const project = projectFor(params, scope);
    const entry = allItems(scope, project).find((candidate) => candidate.id === query.get('id'));
    if (!entry) throw notFound('Skill or rule not found');
    return { body: { data: { text: entry.text, ...(entry.approved !== undefined && ['new', 'changed'].includes(entry.status) ? { approved: entry.approved } : {}) } } };
  }

  const routes = [];
  for (const base of ['/skills-and-rules', '/projects/:projectId/skills-and-rules']) {
    routes.push(
      { method: 'GET', path: base, access: 'session', handler: ({ params, scope }) => ({ body: { data: catalogOf(scope, projectFor(params, scope)) } }) },
      { method: 'POST', path: `${base}/actions`, access: 'session', handler: act },
      { method: 'GET', path: `${base}/text`, access: 'session', handler: text },
      { method: 'GET', path: `${base}/name-check`, access: 'session', handler: checkName },
      { method: 'PUT', path: `${base}/skills`, access: 'session', handler: save },
    );
  }
  return routes;
}
