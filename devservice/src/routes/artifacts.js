import { badRequest, HttpError, notFound, permissionDenied } from '../http/errors.js';
import { arrayField, objectBody, objectField, stringField } from '../http/validate.js';
import { addFile, createNote, publicNote } from '../store/knowledge.js';
import {
  artifactKinds,
  artifactOf,
  artifactsOf,
  artifactStates,
  imageOf,
  projectRelativePath,
  putArtifact,
  putImage,
  sha256Of,
} from '../store/artifacts.js';
import { permissionsIn } from './config.js';

// The files MCP tools made in a thread (artifacts), the images tools returned and the images of
// messages: listed, served as files (an attachment when asked to download), saved into the
// thread's project, fetched from another host, and added to notes.

const store = (state) => state.artifacts;

function disposition(fileName) {
  const ascii = fileName.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(fileName)}`;
}

function fileAnswer(bytes, contentType, { download, name }) {
  const headers = { 'X-Content-Type-Options': 'nosniff', 'Access-Control-Expose-Headers': 'Content-Disposition' };
  if (download) headers['Content-Disposition'] = disposition(name);
  return { bytes, contentType, headers };
}

function madeWithText(record) {
  const call = record.call ?? {};
  const maker = [call.serverName, call.tool].filter(Boolean).join(' · ') || 'an MCP tool';
  const args = call.arguments && Object.keys(call.arguments).length > 0 ? ` with ${JSON.stringify(call.arguments)}` : '';
  return `Made by ${maker}${args}.`;
}

export function artifactRoutes(svc) {
  const { state, threads, events, clock } = svc;

  function thread(params, scope) {
    const found = threads.visible(params.id, scope);
    if (!found) throw notFound('Research session not found');
    return found;
  }

  function artifact(params, scope) {
    const owner = thread(params, scope);
    const entry = artifactOf(store(state), owner.id, params.artifactId);
    if (!entry) throw notFound('Artifact not found');
    return { owner, entry };
  }

  function keptContent(entry) {
    if (entry.record.state !== 'kept' || !entry.content) {
      throw new HttpError(404, { error: entry.record.message || 'This file was not kept', code: 'not_kept' });
    }
    return entry.content;
  }

  function saveInto(owner, bytes, pathValue, source) {
    const path = projectRelativePath(pathValue);
    const project = owner.projectId ? state.projects.get(owner.projectId) : undefined;
    if (!project) throw badRequest('The thread has no project to save into');
    if (!project.directory) throw badRequest('The project has no directory to save into');
    const saved = store(state).saved;
    const index = saved.findIndex((file) => file.sessionId === owner.id && file.path === path);
    const file = { sessionId: owner.id, projectId: project.id, source, path, bytes };
    if (index >= 0) saved[index] = file;
    else saved.push(file);
    return { body: { path } };
  }

  function announceNote(note) {
    const project = state.projects.get(note.projectId);
    if (!project) return;
    const audience = project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
    events.publish({ type: 'knowledge:updated', scope: { projectId: note.projectId }, data: { projectId: note.projectId, entryId: note.id }, audience });
  }

  function targetNote(owner, input, record, scope) {
    const noteId = stringField(input, 'noteId', { maxLength: 200 });
    const newNote = objectField(input, 'newNote');
    if (!noteId === !newNote) throw badRequest('Name either noteId or newNote {title, kind}');
    if (!owner.projectId) throw badRequest('The thread has no project whose notes could hold the file');
    if (!permissionsIn(state, scope).includes('knowledge:update')) throw permissionDenied('knowledge:update');
    if (noteId) {
      const note = state.knowledge.notes.get(noteId);
      if (!note || note.projectId !== owner.projectId) throw notFound('Knowledge entry not found');
      return note;
    }
    const title = stringField(newNote, 'title', { required: true, maxLength: 300 });
    const kind = stringField(newNote, 'kind', { maxLength: 100 }) ?? 'note';
    const now = clock.iso();
    const note = createNote(state.knowledge, { projectId: owner.projectId, title, kind, content: madeWithText(record), source: 'artifact' }, now);
    events.publish({
      type: 'knowledge:created', scope: { projectId: note.projectId }, data: { projectId: note.projectId, entryId: note.id },
      audience: state.projects.get(note.projectId)?.teamId ? { teamId: state.projects.get(note.projectId).teamId } : { teamId: null, userId: owner.ownerId },
    });
    return note;
  }

  function addToNote({ params, body, scope }) {
    const { owner, entry } = artifact(params, scope);
    const bytes = keptContent(entry);
    const note = targetNote(owner, objectBody(body), entry.record, scope);
    const digest = sha256Of(bytes);
    if (note.attachments.some((attachment) => attachment.sha256 === digest)) return { body: { already: true, note: publicNote(note) } };
    const attachment = addFile(state.knowledge, note, { fileName: entry.record.name, contentType: entry.record.mimeType, bytes, origin: { server: entry.record.call?.serverName, tool: entry.record.call?.tool, madeAt: entry.record.madeAt, threadId: owner.id } });
    attachment.sha256 = digest;
    note.version += 1;
    note.updatedAt = clock.iso();
    announceNote(note);
    return { body: { already: false, note: publicNote(note) } };
  }

  function fetchRemote({ params, scope }) {
    const { entry } = artifact(params, scope);
    if (entry.record.state === 'kept') return { body: { artifact: entry.record } };
    if (entry.record.state !== 'remote') throw badRequest('Only a file on another host can be fetched');
    if (entry.fetchError) throw new HttpError(502, { error: entry.fetchError });
    entry.content = entry.remoteContent ?? Buffer.alloc(0);
    entry.record = { ...entry.record, state: 'kept', bytes: entry.content.length, sha256: sha256Of(entry.content) };
    return { body: { artifact: entry.record } };
  }

  function image(owner, imageId) {
    const found = imageOf(store(state), owner.id, imageId);
    if (!found) throw notFound('Image not found');
    return found;
  }

  function messageImage({ params, scope }) {
    const owner = thread(params, scope);
    const message = threads.messages(owner).find((entry) => entry.id === params.messageId);
    if (!message) throw notFound('Message not found');
    const found = image(owner, params.imageId);
    return fileAnswer(found.bytes, found.mimeType, { download: false });
  }

  return [
    {
      method: 'GET', path: '/chat/sessions/:id/artifacts', access: 'session',
      handler: ({ params, scope }) => ({ body: { artifacts: artifactsOf(store(state), thread(params, scope).id).map((entry) => entry.record) } }),
    },
    {
      method: 'GET', path: '/chat/sessions/:id/artifacts/:artifactId', access: 'session',
      handler: ({ params, query, scope }) => {
        const { entry } = artifact(params, scope);
        return fileAnswer(keptContent(entry), entry.record.mimeType || 'application/octet-stream', { download: query.get('download') === '1', name: entry.record.name });
      },
    },
    {
      method: 'POST', path: '/chat/sessions/:id/artifacts/:artifactId/save', access: 'session',
      handler: ({ params, body, scope }) => {
        const { owner, entry } = artifact(params, scope);
        return saveInto(owner, keptContent(entry), objectBody(body).path, { artifactId: entry.record.id });
      },
    },
    { method: 'POST', path: '/chat/sessions/:id/artifacts/:artifactId/fetch', access: 'session', handler: fetchRemote },
    { method: 'POST', path: '/chat/sessions/:id/artifacts/:artifactId/note', access: 'session', handler: addToNote },
    { method: 'GET', path: '/chat/sessions/:id/messages/:messageId/images/:imageId', access: 'session', handler: messageImage },
    {
      method: 'GET', path: '/chat/sessions/:id/tool-images/:imageId', access: 'session',
      handler: ({ params, query, scope }) => {
        const found = image(thread(params, scope), params.imageId);
        const asked = query.get('mimeType') || 'image/png';
        if (!/^image\/[a-z0-9.+-]+$/i.test(asked)) throw badRequest('mimeType must be an image type such as image/png');
        return fileAnswer(found.bytes, found.mimeType || asked, { download: false });
      },
    },
    {
      method: 'POST', path: '/chat/sessions/:id/tool-images/:imageId/save', access: 'session',
      handler: ({ params, body, scope }) => {
        const owner = thread(params, scope);
        const input = objectBody(body);
        const found = image(owner, params.imageId);
        stringField(input, 'mimeType', { maxLength: 200 });
        return saveInto(owner, found.bytes, input.path, { imageId: params.imageId });
      },
    },
  ];
}

function parseArtifact(input, index) {
  const where = `artifacts[${index}]`;
  if (input === null || typeof input !== 'object' || Array.isArray(input)) throw badRequest(`${where} must be an object`);
  const id = stringField(input, 'id', { required: true, maxLength: 200 });
  const name = stringField(input, 'name', { required: true, trim: false, maxLength: 500 });
  const kind = input.kind ?? 'other';
  if (!artifactKinds.includes(kind)) throw badRequest(`${where}.kind must be one of ${artifactKinds.join(', ')}`);
  const stateName = input.state ?? 'kept';
  if (!artifactStates.includes(stateName)) throw badRequest(`${where}.state must be one of ${artifactStates.join(', ')}`);
  const { content, contentBase64, remoteContent, remoteContentBase64, fetchError, ...record } = input;
  const bytesOf = (text, base64) => (typeof base64 === 'string' ? Buffer.from(base64, 'base64') : typeof text === 'string' ? Buffer.from(text, 'utf8') : null);
  return {
    record: { ...record, id, name, kind, state: stateName, mimeType: record.mimeType ?? 'application/octet-stream' },
    content: stateName === 'kept' ? bytesOf(content, contentBase64) ?? Buffer.alloc(0) : null,
    extra: { remoteContent: bytesOf(remoteContent, remoteContentBase64) ?? undefined, fetchError: typeof fetchError === 'string' ? fetchError : undefined },
  };
}

// Test control: POST /__fixture/artifacts {sessionId, artifacts: [artifact with `content` (text) or
// `contentBase64`, and for a remote one `remoteContent`, `remoteContentBase64` or `fetchError`]} stores a thread's files;
// POST /__fixture/tool-image {sessionId, imageId, mimeType, contentBase64} an image (also of
// messages); GET /__fixture/saved-files lists what was saved into projects.
export function artifactFixtureRoutes(svc) {
  const { state } = svc;

  function threadId(input) {
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    if (!state.threads.get(sessionId)) throw notFound('Research session not found');
    return sessionId;
  }

  return [
    {
      method: 'POST', path: '/__fixture/artifacts',
      handler: ({ body }) => {
        const input = objectBody(body);
        const sessionId = threadId(input);
        const parsed = (arrayField(input, 'artifacts', { required: true, maxItems: 500 })).map(parseArtifact);
        for (const { record, content, extra } of parsed) putArtifact(store(state), sessionId, record, content, extra);
        return { body: { artifacts: parsed.map(({ record }) => artifactOf(store(state), sessionId, record.id).record) } };
      },
    },
    {
      method: 'POST', path: '/__fixture/tool-image',
      handler: ({ body }) => {
        const input = objectBody(body);
        const sessionId = threadId(input);
        const imageId = stringField(input, 'imageId', { required: true, maxLength: 200 });
        const bytes = Buffer.from(stringField(input, 'contentBase64', { required: true, maxLength: 10_000_000 }), 'base64');
        putImage(store(state), sessionId, imageId, bytes, stringField(input, 'mimeType', { maxLength: 200 }) ?? 'image/png');
        return { body: { ok: true } };
      },
    },
    {
      method: 'GET', path: '/__fixture/saved-files',
      handler: () => ({ body: { files: store(state).saved.map(({ bytes, ...file }) => ({ ...file, bytes: bytes.length, text: bytes.toString('utf8') })) } }),
    },
  ];
}
