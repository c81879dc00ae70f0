import { createHash } from 'node:crypto';
import { badRequest } from '../http/errors.js';

// Files that MCP tools made in a thread, with their contents, and the images tools and messages
// carry. Everything is kept per thread, in memory.
export const artifactKinds = ['image', 'audio', 'video', 'pdf', 'text', 'page', 'other'];
export const artifactStates = ['kept', 'remote', 'unread'];

export function kindOfMimeType(mimeType) {
  const type = String(mimeType ?? '').toLowerCase();
  if (type === 'application/pdf') return 'pdf';
  if (type === 'text/html') return 'page';
  for (const kind of ['image', 'audio', 'video', 'text']) if (type.startsWith(`${kind}/`)) return kind;
  if (type === 'application/json') return 'text';
  return 'other';
}

export function createArtifactStore() {
  return {
    byThread: new Map(), // thread id → Map(artifact id → {record, content: Buffer | null, remoteContent, fetchError})
    images: new Map(), // thread id → Map(image id → {bytes: Buffer, mimeType})
    saved: [], // {sessionId, source, path, bytes} of every file saved into a project
  };
}

function threadMap(map, threadId) {
  if (!map.has(threadId)) map.set(threadId, new Map());
  return map.get(threadId);
}

export function sha256Of(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

export function artifactsOf(store, threadId) {
  return [...(store.byThread.get(threadId)?.values() ?? [])];
}

export function artifactOf(store, threadId, artifactId) {
  return store.byThread.get(threadId)?.get(artifactId);
}

// A kept artifact carries the facts of its content; the others keep what the caller said.
export function putArtifact(store, threadId, record, content, extra = {}) {
  const entry = { record: { ...record }, content: content ?? null, ...extra };
  if (entry.content) {
    entry.record.bytes = entry.content.length;
    entry.record.sha256 = sha256Of(entry.content);
  }
  threadMap(store.byThread, threadId).set(record.id, entry);
  return entry;
}

export function putImage(store, threadId, imageId, bytes, mimeType) {
  threadMap(store.images, threadId).set(imageId, { bytes, mimeType });
}

export function imageOf(store, threadId, imageId) {
  return store.images.get(threadId)?.get(imageId);
}

// A place in the project: a relative path of plain components, never leaving the project.
export function projectRelativePath(value) {
  if (typeof value !== 'string' || !value.trim()) throw badRequest('path is required: a path inside the project such as assets/picture.png');
  const path = value.trim();
  // eslint-disable-next-line no-control-regex
  if (/[\\\u0000-\u001f\u007f]/.test(path)) throw badRequest('The path must not hold "\\" or control characters');
  if (path.startsWith('/') || /^[a-z]:/i.test(path)) throw badRequest('The path must be relative to the project, not absolute');
  const parts = path.split('/');
  if (parts.some((part) => part === '..')) throw badRequest('The path must stay inside the project: ".." is not allowed');
  if (parts.some((part) => part === '' || part === '.') || path.length > 1000) throw badRequest('The path must be plain names joined by "/"');
  return path;
}
