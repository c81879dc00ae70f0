import { badRequest, notFound, payloadTooLarge, permissionDenied } from '../http/errors.js';
import { multipartParts } from '../http/multipart.js';
import { arrayField, integerField, objectBody, queryInteger, stringField } from '../http/validate.js';
import { newId } from '../ids.js';
import {
  addFile,
  addLink,
  builtInKindNames,
  checkFileName,
  createKind,
  createNote,
  deleteKind,
  deleteNote,
  kindNamed,
  kindsOf,
  linksOf,
  maxFileBytes,
  noteKind,
  notesNewestFirst,
  parseEnd,
  publicNote,
  removeFile,
  themeMembers,
  updateKind,
  updateNote,
} from '../store/knowledge.js';
import { applyTemplate, kindTemplates, publicTemplate } from '../store/knowledge_seed.js';
import { fieldFilterOf, matchesFieldFilter } from '../store/note_filter.js';
import { planOf } from '../store/plans.js';
import { visibleProject } from '../store/projects.js';
import { permissionsIn } from './config.js';

const maxPageSize = 100;
// A note's text may reach 5,000,000 characters; its body is read up to 6 MB.
const noteBodyLimit = 6 * 1024 * 1024;

function audienceOf(project) {
  return project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
}

function attachmentDisposition(fileName) {
  const ascii = fileName.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(fileName)}`;
}

// Notes, their files, kinds and templates, typed links and uses, scoped like projects: a note of a
// project outside the caller's scope answers 404. Every change publishes its realtime event.
export function knowledgeRoutes(svc) {
  const { state, clock, events } = svc;
  const knowledge = () => state.knowledge;

  function project(projectId, scope) {
    if (!projectId) throw badRequest('projectId is required');
    return visibleProject(state, projectId, scope);
  }

  function mayChange(scope) {
    if (!permissionsIn(state, scope).includes('knowledge:update')) throw permissionDenied('knowledge:update');
  }

  function visibleNote(noteId, scope) {
    const note = knowledge().notes.get(noteId);
    if (!note) throw notFound('Knowledge entry not found');
    try {
      visibleProject(state, note.projectId, scope);
    } catch {
      throw notFound('Knowledge entry not found');
    }
    return note;
  }

  function announce(type, projectId, data) {
    const owner = state.projects.get(projectId);
    if (owner) events.publish({ type, scope: { projectId }, data: { projectId, ...data }, audience: audienceOf(owner) });
  }

  const announceNote = (type, note) => announce(type, note.projectId, { entryId: note.id });

  function listNotes({ query, scope }) {
    const projectId = query.get('projectId');
    if (projectId) project(projectId, scope);
    const page = queryInteger(query, 'page', { min: 1, fallback: 1 });
    const pageSize = queryInteger(query, 'pageSize', { min: 1, max: maxPageSize, fallback: 20 });
    const category = query.get('category');
    const kind = query.get('kind');
    const fieldFilter = fieldFilterOf(query);
    const active = query.get('isActive');
    const tags = (query.get('tags') ?? '').split(',').map((tag) => tag.trim()).filter(Boolean);
    const visible = [...knowledge().notes.values()].filter((note) => {
      if (projectId ? note.projectId !== projectId : !visibleInScope(note.projectId, scope)) return false;
      if (category && noteKind(note) !== category) return false;
      if (kind && noteKind(note) !== kind) return false;
      if (fieldFilter && !matchesFieldFilter(note, fieldFilter)) return false;
      if (active === 'true' && !note.isActive) return false;
      if (active === 'false' && note.isActive) return false;
      return tags.every((tag) => note.tags.includes(tag));
    });
    const sorted = notesNewestFirst(visible);
    const total = sorted.length;
    const entries = sorted.slice((page - 1) * pageSize, page * pageSize).map(publicNote);
    return { body: { entries, page, pageSize, total, totalPages: Math.ceil(total / pageSize) } };
  }

  function visibleInScope(projectId, scope) {
    try {
      visibleProject(state, projectId, scope);
      return true;
    } catch {
      return false;
    }
  }

  function create({ body, scope }) {
    const input = objectBody(body);
    const owner = project(stringField(input, 'projectId', { required: true, maxLength: 200 }), scope);
    mayChange(scope);
    const note = createNote(knowledge(), { ...input, id: undefined, projectId: owner.id, createdAt: undefined }, clock.iso());
    announceNote('knowledge:created', note);
    return { status: 201, body: publicNote(note) };
  }

  function change({ params, body, scope }) {
    const note = visibleNote(params.id, scope);
    mayChange(scope);
    const input = objectBody(body);
    const draft = structuredClone(note);
    updateNote(knowledge(), draft, input, clock.iso());
    Object.assign(note, draft);
    announceNote('knowledge:updated', note);
    return { body: publicNote(note) };
  }

  function remove({ params, scope }) {
    const note = visibleNote(params.id, scope);
    mayChange(scope);
    const hadLinks = knowledge().links.some((link) => link.source.id === note.id || link.target.id === note.id);
    deleteNote(knowledge(), note);
    announceNote('knowledge:deleted', note);
    if (hadLinks) announce('knowledge:links-changed', note.projectId, {});
    return { body: { ok: true } };
  }

  function uses({ params, query, scope }) {
    const note = visibleNote(params.id, scope);
    if (query.get('projectId') && query.get('projectId') !== note.projectId) throw notFound('Knowledge entry not found');
    const list = (knowledge().uses.get(note.id) ?? []).map((use) => ({
      ...use,
      title: use.kind === 'thread' ? (state.threads.get(use.id)?.title ?? null) : (use.title ?? null),
    }));
    return { body: { uses: list } };
  }

  function upload({ params, body, req, scope }) {
    const note = visibleNote(params.id, scope);
    mayChange(scope);
    const file = multipartParts(body, req.headers['content-type']).find((part) => part.name === 'file' && part.fileName !== undefined);
    if (!file) throw badRequest('Send the file as the form part "file"', 'Invalid upload');
    if (file.bytes.length > maxFileBytes) throw payloadTooLarge(maxFileBytes);
    const attachment = addFile(knowledge(), note, { fileName: checkFileName(file.fileName), contentType: file.contentType, bytes: Buffer.from(file.bytes) });
    note.version += 1;
    note.updatedAt = clock.iso();
    announceNote('knowledge:updated', note);
    return { status: 201, body: attachment };
  }

  // Files of notes that are not in the store are the ones a conversation fixture placed in a plan.
  function storedFile(noteId, fileName, scope) {
    const note = knowledge().notes.get(noteId);
    if (note) return visibleNote(noteId, scope) && knowledge().files.get(noteId)?.get(fileName);
    for (const [projectId, plan] of state.plans) {
      const file = plan.notes.get(noteId)?.get(fileName);
      if (file && visibleInScope(projectId, scope)) return file;
    }
    return undefined;
  }

  function readFile({ params, scope }) {
    checkFileName(params.fileName);
    const file = storedFile(params.id, params.fileName, scope);
    if (!file) throw notFound('Attachment not found');
    return { bytes: file.bytes, contentType: file.contentType, headers: { 'Content-Disposition': attachmentDisposition(params.fileName) } };
  }

  function deleteFile({ params, scope }) {
    const note = visibleNote(params.id, scope);
    mayChange(scope);
    removeFile(knowledge(), note, checkFileName(params.fileName));
    note.version += 1;
    note.updatedAt = clock.iso();
    announceNote('knowledge:updated', note);
    return { body: { ok: true } };
  }

  // The title and kind of a link's other end, as far as the project knows it.
  function describeEnd(projectId) {
    const plan = planOf(state, projectId);
    return (end) => {
      if (end.type === 'note') {
        const note = knowledge().notes.get(end.id);
        return note?.projectId === projectId ? { title: note.title, kind: noteKind(note) } : { title: '' };
      }
      const list = { task: plan.tasks, specification: plan.specifications, milestone: plan.milestones }[end.type] ?? [];
      return { title: list.find((record) => record.id === end.id)?.title ?? '' };
    };
  }

  function links({ query, scope }) {
    const owner = project(query.get('projectId'), scope);
    const type = query.get('type');
    const id = query.get('id');
    if (!type || !id) throw badRequest('type and id are required');
    return { body: { links: linksOf(knowledge(), owner.id, type, id, describeEnd(owner.id)) } };
  }

  function themes({ query, scope }) {
    const owner = project(query.get('projectId'), scope);
    const ids = (query.get('themeIds') ?? '').split(',').map((id) => id.trim()).filter(Boolean);
    return { body: { members: themeMembers(knowledge(), owner.id, ids) } };
  }

  function link({ body, scope }) {
    const input = objectBody(body);
    const owner = project(stringField(input, 'projectId', { required: true, maxLength: 200 }), scope);
    mayChange(scope);
    const source = parseEnd(input.source, 'source');
    const target = parseEnd(input.target, 'target');
    for (const end of [source, target]) {
      if (end.type === 'note' && knowledge().notes.get(end.id)?.projectId !== owner.id) throw badRequest(`The note ${end.id} is not in the project`);
    }
    const made = addLink(knowledge(), { projectId: owner.id, source, target, linkType: input.linkType });
    announce('knowledge:links-changed', owner.id, {});
    return { status: 201, body: made };
  }

  function unlink({ params, query, scope }) {
    const owner = project(query.get('projectId'), scope);
    mayChange(scope);
    const index = knowledge().links.findIndex((entry) => entry.id === params.linkId && entry.projectId === owner.id);
    if (index < 0) throw notFound('Link not found');
    knowledge().links.splice(index, 1);
    announce('knowledge:links-changed', owner.id, {});
    return { body: { ok: true } };
  }

  function kinds({ query, scope }) {
    const owner = project(query.get('projectId'), scope);
    return { body: { kinds: structuredClone(kindsOf(knowledge(), owner.id)) } };
  }

  function addKind({ body, scope }) {
    const input = objectBody(body);
    const owner = project(stringField(input, 'projectId', { required: true, maxLength: 200 }), scope);
    mayChange(scope);
    const { projectId, ...rest } = input;
    const kind = createKind(knowledge(), owner.id, rest);
    announce('knowledge:kinds-changed', owner.id, {});
    return { status: 201, body: structuredClone(kind) };
  }

  function changeKind({ params, body, scope }) {
    const input = objectBody(body);
    const owner = project(stringField(input, 'projectId', { required: true, maxLength: 200 }), scope);
    mayChange(scope);
    const { projectId, ...rest } = input;
    const { kind, moved } = updateKind(knowledge(), owner.id, params.name, rest, clock.iso());
    announce('knowledge:kinds-changed', owner.id, {});
    for (const note of moved) announceNote('knowledge:updated', note);
    return { body: structuredClone(kind) };
  }

  function removeKind({ params, query, scope }) {
    const owner = project(query.get('projectId'), scope);
    mayChange(scope);
    const { deleted, changed } = deleteKind(knowledge(), owner.id, params.name, clock.iso());
    announce('knowledge:kinds-changed', owner.id, {});
    for (const note of changed) announceNote('knowledge:updated', note);
    return { body: { ok: true, deleted, notes: changed.length } };
  }

  function useTemplate({ params, body, scope }) {
    const input = objectBody(body);
    const owner = project(stringField(input, 'projectId', { required: true, maxLength: 200 }), scope);
    mayChange(scope);
    const template = kindTemplates.find((candidate) => candidate.name === params.name);
    if (!template) throw notFound('Template not found');
    const added = applyTemplate(knowledge(), owner.id, template);
    if (added.length > 0) announce('knowledge:kinds-changed', owner.id, {});
    return { body: { added } };
  }

  function titles({ query, scope }) {
    const owner = project(query.get('projectId'), scope);
    const list = [...knowledge().notes.values()].filter((note) => note.projectId === owner.id).map((note) => ({ title: note.title }));
    return { body: { titles: list } };
  }

  const route = (method, path, handler, extra = {}) => ({ method, path, access: 'session', handler, ...extra });

  return [
    route('GET', '/knowledge', listNotes),
    route('POST', '/knowledge', create, { bodyLimit: noteBodyLimit }),
    route('GET', '/knowledge/titles', titles),
    route('GET', '/knowledge/links', links),
    route('GET', '/knowledge/links/themes', themes),
    route('POST', '/knowledge/links', link),
    route('DELETE', '/knowledge/links/:linkId', unlink),
    route('GET', '/knowledge/kinds', kinds),
    route('POST', '/knowledge/kinds', addKind),
    route('GET', '/knowledge/kinds/templates', () => ({ body: { templates: kindTemplates.map(publicTemplate) } })),
    route('POST', '/knowledge/kinds/templates/:name', useTemplate),
    route('PATCH', '/knowledge/kinds/:name', changeKind),
    route('DELETE', '/knowledge/kinds/:name', removeKind),
    route('GET', '/knowledge/usage/:id', uses),
    route('GET', '/knowledge/:id', ({ params, scope }) => ({ body: publicNote(visibleNote(params.id, scope)) })),
    route('PATCH', '/knowledge/:id', change, { bodyLimit: noteBodyLimit }),
    route('DELETE', '/knowledge/:id', remove),
    route('POST', '/knowledge/:id/attachments', upload, { rawBody: true, bodyLimit: maxFileBytes + 64 * 1024 }),
    route('GET', '/knowledge/:id/attachments/:fileName', readFile),
    route('DELETE', '/knowledge/:id/attachments/:fileName', deleteFile),
  ];
}

const bulkTitles = ['Harbour', 'Lighthouse', 'Market', 'Bridge', 'Garden', 'Tower', 'Station', 'Mill'];

// Test controls: notes, kinds, links and uses seeded beside the other records, many notes at once,
// and the permissions of one user in one scope.
export function knowledgeFixtureRoutes(svc) {
  const { state, clock } = svc;

  function bulk(body) {
    const input = objectBody(body);
    const projectId = stringField(input, 'projectId', { required: true, maxLength: 200 });
    if (!state.projects.has(projectId)) throw badRequest(`Unknown project ${projectId}`);
    const kindName = stringField(input, 'kind', { maxLength: 40 }) ?? 'note';
    const kind = kindNamed(state.knowledge, projectId, kindName);
    if (!kind) throw badRequest(`Unknown kind ${kindName}`);
    const count = integerField(input, 'count', { min: 1, max: 100_000, required: true });
    const now = clock.iso();
    const ids = [];
    for (let index = 0; index < count; index += 1) {
      const fields = {};
      for (const field of kind.fields) {
        if (field.type === 'number' || field.type === 'year') fields[field.key] = 1900 + (index % 120);
        else if (field.type === 'choice') fields[field.key] = field.options[index % field.options.length];
        else if (field.type === 'date') fields[field.key] = `20${String(10 + (index % 15))}-0${1 + (index % 9)}-1${index % 10}`;
        else if (field.type === 'text') fields[field.key] = `${bulkTitles[index % bulkTitles.length]} ${index}`;
        // A single link to the kind itself makes a tree: every note under one made before it, five to a parent.
        else if (field.type === 'link' && field.to === kindName && !field.many && index > 0) fields[field.key] = ids[Math.floor((index - 1) / 5)];
      }
      const note = createNote(state.knowledge, { projectId, kind: kindName, title: `${bulkTitles[index % bulkTitles.length]} ${index + 1}`, content: `Note ${index + 1}.`, fields, createdAt: now }, now);
      ids.push(note.id);
    }
    return { body: { ids } };
  }

  function access(body) {
    const input = objectBody(body);
    const userId = stringField(input, 'userId', { required: true, maxLength: 200 });
    const teamId = stringField(input, 'teamId', { maxLength: 200 }) ?? null;
    const permissions = arrayField(input, 'permissions');
    const key = `${teamId ?? ''}|${userId}`;
    if (permissions === undefined) state.permissionOverrides.delete(key);
    else state.permissionOverrides.set(key, permissions.filter((entry) => typeof entry === 'string'));
    return { body: { ok: true } };
  }

  return [
    { method: 'POST', path: '/__fixture/notes-bulk', handler: ({ body }) => bulk(body) },
    { method: 'POST', path: '/__fixture/access', handler: ({ body }) => access(body) },
  ];
}

// The `seed` fixture's knowledge members: {kinds: [{projectId, ...kind}], notes: [{projectId, ...,
// files: [{fileName, contentType, data (base64)}]}], links: [{projectId, source, target, linkType,
// provenance?}], noteUses: [{noteId, kind, id, taskId?, useCount}]}.
export function seedKnowledge(svc, input) {
  const { state, clock } = svc;
  const knowledge = state.knowledge;
  const now = clock.iso();
  const projectOf = (entry) => {
    const projectId = stringField(entry, 'projectId', { required: true, maxLength: 200 });
    if (!state.projects.has(projectId)) throw badRequest(`Unknown project ${projectId}`);
    return projectId;
  };
  const kinds = (arrayField(input, 'kinds') ?? []).map((entry) => {
    const { projectId, ...kind } = entry;
    const owner = projectOf(entry);
    const known = kindNamed(knowledge, owner, kind.name);
    if (known && !builtInKindNames.includes(kind.name)) kindsOf(knowledge, owner).splice(kindsOf(knowledge, owner).indexOf(known), 1);
    if (known && builtInKindNames.includes(kind.name)) return updateKind(knowledge, owner, kind.name, kind, now).kind.name;
    return createKind(knowledge, owner, kind).name;
  });
  const notes = (arrayField(input, 'notes') ?? []).map((entry) => {
    const { files, ...rest } = entry;
    const note = createNote(knowledge, { ...rest, projectId: projectOf(entry), createdAt: rest.createdAt ?? now }, now);
    for (const file of files ?? []) {
      addFile(knowledge, note, {
        fileName: file.fileName,
        contentType: file.contentType ?? 'application/octet-stream',
        bytes: Buffer.from(String(file.data ?? ''), 'base64'),
        origin: file.origin,
      });
    }
    return note.id;
  });
  const links = (arrayField(input, 'links') ?? []).map((entry) => addLink(knowledge, {
    projectId: projectOf(entry),
    source: parseEnd(entry.source, 'source'),
    target: parseEnd(entry.target, 'target'),
    linkType: entry.linkType,
    provenance: entry.provenance,
  }).id);
  for (const use of arrayField(input, 'noteUses') ?? []) {
    const noteId = stringField(use, 'noteId', { required: true, maxLength: 200 });
    if (!knowledge.uses.has(noteId)) knowledge.uses.set(noteId, []);
    knowledge.uses.get(noteId).push({
      kind: stringField(use, 'kind', { maxLength: 40 }) ?? 'thread',
      id: stringField(use, 'id', { maxLength: 200 }) ?? newId('use'),
      ...(use.taskId ? { taskId: String(use.taskId) } : {}),
      ...(typeof use.title === 'string' ? { title: use.title } : {}),
      useCount: Number.isInteger(use.useCount) ? use.useCount : 1,
    });
  }
  return { kinds, notes, links };
}
