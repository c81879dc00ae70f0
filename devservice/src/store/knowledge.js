import { badRequest, notFound } from '../http/errors.js';
import { newId } from '../ids.js';

// The notes of every project, their kinds, files, typed links and uses, and the rules that check
// and change them. Routes (routes/knowledge.js) only parse requests and publish events.

export const keyPattern = /^[a-z][a-z0-9_]{0,39}$/;
export const fieldTypes = ['text', 'number', 'date', 'year', 'choice', 'link', 'media'];
export const linkTypes = ['mentions', 'supports', 'contradicts', 'refines', 'supersedes', 'part_of'];
export const recordTypes = ['note', 'task', 'insight', 'specification', 'milestone'];
export const noteStatuses = ['confirmed', 'unconfirmed', 'to_check'];
export const kindPlaces = ['ideas', 'tab', 'bar'];
export const maxFileBytes = 25 * 1024 * 1024;
export const builtInKindNames = ['note', 'idea', 'theme'];

const builtInKindLabels = { note: 'Note', idea: 'Idea', theme: 'Theme' };
const builtInKindIcons = { note: 'sticky-note', idea: 'lightbulb', theme: 'layers' };

export function createKnowledge() {
  return {
    notes: new Map(), // id → note record (attachments hold metadata only)
    files: new Map(), // note id → Map(file name → {contentType, bytes})
    kinds: new Map(), // project id → [kind]
    links: [], // {id, projectId, source {type, id}, target {type, id}, linkType, provenance?}
    uses: new Map(), // note id → [{kind, id, taskId?, useCount}]
    sequence: 0, // creation order, the stable tie-break of "newest first"
  };
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function builtInKind(name) {
  return { name, label: builtInKindLabels[name], description: null, icon: builtInKindIcons[name], checkEveryDays: null, fields: [], builtIn: true };
}

export function kindsOf(knowledge, projectId) {
  if (!knowledge.kinds.has(projectId)) knowledge.kinds.set(projectId, builtInKindNames.map(builtInKind));
  return knowledge.kinds.get(projectId);
}

export function kindNamed(knowledge, projectId, name) {
  return kindsOf(knowledge, projectId).find((kind) => kind.name === name);
}

// ---- Kinds ----

function parseKey(value, what) {
  if (typeof value !== 'string' || !keyPattern.test(value)) {
    throw badRequest(`${what} must be 1 to 40 lower-case letters, digits or _, starting with a letter`);
  }
  return value;
}

function parseField(field, index, kindNames) {
  if (!isObject(field)) throw badRequest(`fields[${index}] must be an object`);
  const key = parseKey(field.key, `fields[${index}].key`);
  if (typeof field.label !== 'string' || !field.label.trim()) throw badRequest(`fields[${index}].label must not be empty`);
  if (!fieldTypes.includes(field.type)) throw badRequest(`fields[${index}].type must be one of ${fieldTypes.join(', ')}`);
  const parsed = { key, label: field.label.trim().slice(0, 200), type: field.type };
  if (field.type === 'choice') {
    const options = Array.isArray(field.options) ? field.options : [];
    if (options.length === 0 || options.some((option) => typeof option !== 'string' || !option.trim())) {
      throw badRequest(`fields[${index}].options must be a list of non-empty texts`);
    }
    if (new Set(options).size !== options.length) throw badRequest(`fields[${index}].options must be distinct`);
    parsed.options = options;
  }
  if (field.type === 'link' && field.to !== undefined && field.to !== null) {
    if (!kindNames.includes(field.to)) throw badRequest(`fields[${index}].to must name a kind of the project`);
    parsed.to = field.to;
  }
  if (field.type === 'media' && field.accept !== undefined && field.accept !== null) {
    if (!['image', 'video'].includes(field.accept)) throw badRequest(`fields[${index}].accept must be image or video`);
    parsed.accept = field.accept;
  }
  if ((field.type === 'link' || field.type === 'media') && field.many === true) parsed.many = true;
  if (field.required === true) parsed.required = true;
  return parsed;
}

export function parseFields(list, kindNames) {
  if (!Array.isArray(list)) throw badRequest('fields must be a list');
  if (list.length > 200) throw badRequest('fields must hold at most 200 entries');
  const fields = list.map((field, index) => parseField(field, index, kindNames));
  const keys = fields.map((field) => field.key);
  if (new Set(keys).size !== keys.length) throw badRequest('Field keys must be unique within the kind');
  return fields;
}

const optionalText = (input, key, maxLength) => {
  const value = input[key];
  if (value === null) return null;
  if (typeof value !== 'string') throw badRequest(`${key} must be a string or null`);
  const text = value.trim();
  if (text.length > maxLength) throw badRequest(`${key} must be at most ${maxLength} characters`);
  return text || null;
};

const optionalObject = (input, key) => {
  const value = input[key];
  if (value !== null && !isObject(value)) throw badRequest(`${key} must be an object or null`);
  return value;
};

// The members of a kind a create or change may set; each is checked when present.
export function parseKindChanges(input, kindNames) {
  const changes = {};
  if ('label' in input) {
    if (typeof input.label !== 'string' || !input.label.trim()) throw badRequest('label must not be empty');
    changes.label = input.label.trim().slice(0, 200);
  }
  if ('description' in input) changes.description = optionalText(input, 'description', 5000);
  if ('icon' in input) changes.icon = optionalText(input, 'icon', 100);
  if ('checkEveryDays' in input) {
    const days = input.checkEveryDays;
    if (days !== null && (!Number.isInteger(days) || days < 1 || days > 3650)) throw badRequest('checkEveryDays must be a whole number from 1 to 3650, or null');
    changes.checkEveryDays = days;
  }
  if ('place' in input) {
    if (!kindPlaces.includes(input.place)) throw badRequest(`place must be one of ${kindPlaces.join(', ')}`);
    changes.place = input.place;
  }
  if ('hideInIdeas' in input) {
    if (input.hideInIdeas !== null && typeof input.hideInIdeas !== 'boolean') throw badRequest('hideInIdeas must be a boolean or null');
    changes.hideInIdeas = input.hideInIdeas;
  }
  if ('fields' in input) changes.fields = parseFields(input.fields, kindNames);
  if ('views' in input) {
    if (input.views !== null && !Array.isArray(input.views)) throw badRequest('views must be a list or null');
    changes.views = input.views;
  }
  if ('defaultView' in input) {
    if (input.defaultView !== null && typeof input.defaultView !== 'string') throw badRequest('defaultView must be a string or null');
    changes.defaultView = input.defaultView;
  }
  if ('form' in input) changes.form = optionalObject(input, 'form');
  if ('layouts' in input) changes.layouts = optionalObject(input, 'layouts');
  return changes;
}

function parseRenames(list, oldKeys, newKeys) {
  if (list === undefined || list === null) return [];
  if (!Array.isArray(list)) throw badRequest('renames must be a list');
  return list.map((rename, index) => {
    if (!isObject(rename)) throw badRequest(`renames[${index}] must be an object`);
    const from = parseKey(rename.from, `renames[${index}].from`);
    const to = parseKey(rename.to, `renames[${index}].to`);
    if (!oldKeys.includes(from)) throw badRequest(`renames[${index}].from must be a field of the kind`);
    if (!newKeys.includes(to)) throw badRequest(`renames[${index}].to must be a field of the kind`);
    return { from, to };
  });
}

export function createKind(knowledge, projectId, input) {
  const kinds = kindsOf(knowledge, projectId);
  const name = parseKey(input.name, 'name');
  if (kinds.some((kind) => kind.name === name)) throw badRequest(`The project already has a kind called ${name}`);
  if (!('label' in input)) throw badRequest('label is required');
  const names = [...kinds.map((kind) => kind.name), name];
  const kind = { name, label: '', description: null, checkEveryDays: null, fields: [], builtIn: false, ...parseKindChanges(input, names) };
  kinds.push(kind);
  return kind;
}

function moveFieldValues(knowledge, projectId, kindName, renames) {
  if (renames.length === 0) return [];
  const moved = [];
  for (const note of knowledge.notes.values()) {
    if (note.projectId !== projectId || noteKind(note) !== kindName) continue;
    const before = note.fields;
    const fields = { ...before };
    for (const { from } of renames) delete fields[from];
    for (const { from, to } of renames) if (from in before) fields[to] = before[from];
    if (JSON.stringify(fields) !== JSON.stringify(before)) {
      note.fields = fields;
      note.version += 1;
      moved.push(note);
    }
  }
  return moved;
}

// Changes a kind; renamed field keys move their values in every note of the kind. Answers the kind
// and the notes whose values moved.
export function updateKind(knowledge, projectId, name, input, now) {
  const kind = kindNamed(knowledge, projectId, name);
  if (!kind) throw notFound('Kind not found');
  const names = kindsOf(knowledge, projectId).map((candidate) => candidate.name);
  const changes = parseKindChanges(input, names);
  const oldKeys = kind.fields.map((field) => field.key);
  const renames = parseRenames(input.renames, oldKeys, (changes.fields ?? kind.fields).map((field) => field.key));
  Object.assign(kind, changes);
  const moved = moveFieldValues(knowledge, projectId, name, renames);
  for (const note of moved) note.updatedAt = now;
  return { kind, moved };
}

// Deletes a kind that is not built in; its notes become plain notes and keep their values.
export function deleteKind(knowledge, projectId, name, now) {
  const kinds = kindsOf(knowledge, projectId);
  const kind = kinds.find((candidate) => candidate.name === name);
  if (!kind) throw notFound('Kind not found');
  if (kind.builtIn) throw badRequest('A built-in kind cannot be deleted', 'Built-in kind');
  kinds.splice(kinds.indexOf(kind), 1);
  const changed = [];
  for (const note of knowledge.notes.values()) {
    if (note.projectId !== projectId || noteKind(note) !== name) continue;
    note.kind = 'note';
    note.category = 'note';
    note.version += 1;
    note.updatedAt = now;
    changed.push(note);
  }
  for (const other of kinds) {
    for (const field of other.fields) if (field.to === name) delete field.to;
  }
  return { deleted: name, changed };
}

// ---- Notes ----

export function noteKind(note) {
  return note.kind ?? note.category ?? 'general';
}

function parseFieldValues(value) {
  if (value === undefined || value === null) return {};
  if (!isObject(value)) throw badRequest('fields must be an object');
  const fields = {};
  for (const [key, entry] of Object.entries(value)) {
    const valid = typeof entry === 'string'
      || (typeof entry === 'number' && Number.isFinite(entry))
      || (Array.isArray(entry) && entry.every((item) => typeof item === 'string'));
    if (!valid) throw badRequest(`fields.${key} must be a text, a finite number or a list of texts`);
    fields[key] = entry;
  }
  return fields;
}

function parseTitle(value) {
  if (typeof value !== 'string' || !value.trim()) throw badRequest('title must not be empty');
  if (value.trim().length > 500) throw badRequest('title must be at most 500 characters');
  return value.trim();
}

function parseContent(value) {
  if (typeof value !== 'string') throw badRequest('content must be a string');
  if (value.length > 5_000_000) throw badRequest('content must be at most 5000000 characters');
  return value;
}

function parseKindName(knowledge, projectId, value, key) {
  if (typeof value !== 'string' || !kindNamed(knowledge, projectId, value)) throw badRequest(`${key} must name a kind of the project`);
  return value;
}

function parseSources(value) {
  if (!Array.isArray(value)) throw badRequest('sources must be a list');
  return value.map((source, index) => {
    if (!isObject(source) || typeof source.url !== 'string') throw badRequest(`sources[${index}] needs a url`);
    return { url: source.url, title: typeof source.title === 'string' ? source.title : '', ...(typeof source.readAt === 'string' ? { readAt: source.readAt } : {}) };
  });
}

function parseTags(value) {
  if (!Array.isArray(value) || value.some((tag) => typeof tag !== 'string')) throw badRequest('tags must be a list of texts');
  return value;
}

export function createNote(knowledge, input, now) {
  const projectId = input.projectId;
  const kind = input.kind === undefined ? (input.category === undefined ? 'note' : undefined) : parseKindName(knowledge, projectId, input.kind, 'kind');
  const category = typeof input.category === 'string' && input.category.trim() ? input.category.trim() : kind;
  if (input.taskId !== undefined && input.taskId !== null && typeof input.taskId !== 'string') throw badRequest('taskId must be a string');
  if (input.source !== undefined && typeof input.source !== 'string') throw badRequest('source must be a string');
  if (input.status !== undefined && !noteStatuses.includes(input.status)) throw badRequest(`status must be one of ${noteStatuses.join(', ')}`);
  knowledge.sequence += 1;
  const note = {
    id: typeof input.id === 'string' && input.id ? input.id : newId('note'),
    projectId,
    taskId: input.taskId ?? null,
    title: parseTitle(input.title),
    content: input.content === undefined ? '' : parseContent(input.content),
    ...(kind ? { kind } : {}),
    category,
    fields: parseFieldValues(input.fields),
    tags: input.tags === undefined ? [] : parseTags(input.tags),
    source: input.source ?? 'manual',
    status: input.status ?? 'confirmed',
    isActive: input.isActive !== false,
    version: 1,
    createdAt: input.createdAt ?? now,
    updatedAt: input.createdAt ?? now,
    attachments: [],
    sources: input.sources === undefined ? [] : parseSources(input.sources),
    sequence: knowledge.sequence,
  };
  if (knowledge.notes.has(note.id)) throw badRequest(`A note ${note.id} exists already`);
  knowledge.notes.set(note.id, note);
  return note;
}

// Applies the members a change names; `fields` replaces the whole object.
export function updateNote(knowledge, note, input, now) {
  const changes = {};
  if ('title' in input) changes.title = parseTitle(input.title);
  if ('content' in input) changes.content = parseContent(input.content);
  if ('kind' in input) {
    changes.kind = parseKindName(knowledge, note.projectId, input.kind, 'kind');
    changes.category = changes.kind;
  }
  if ('fields' in input) changes.fields = parseFieldValues(input.fields);
  if ('tags' in input) changes.tags = parseTags(input.tags);
  if ('status' in input) {
    if (!noteStatuses.includes(input.status)) throw badRequest(`status must be one of ${noteStatuses.join(', ')}`);
    changes.status = input.status;
  }
  if ('isActive' in input) {
    if (typeof input.isActive !== 'boolean') throw badRequest('isActive must be a boolean');
    changes.isActive = input.isActive;
  }
  if ('sources' in input) changes.sources = parseSources(input.sources);
  if ('taskId' in input) {
    if (input.taskId !== null && typeof input.taskId !== 'string') throw badRequest('taskId must be a string or null');
    changes.taskId = input.taskId;
  }
  Object.assign(note, changes, { version: note.version + 1, updatedAt: now });
  return note;
}

export function deleteNote(knowledge, note) {
  knowledge.notes.delete(note.id);
  knowledge.files.delete(note.id);
  knowledge.uses.delete(note.id);
  knowledge.links = knowledge.links.filter((link) => !isEnd(link.source, 'note', note.id) && !isEnd(link.target, 'note', note.id));
}

export function publicNote(note) {
  const { sequence, ...rest } = note;
  return structuredClone(rest);
}

// Newest first; notes made at the same time keep the order they were made in, newest first too.
export function notesNewestFirst(notes) {
  return notes.slice().sort((a, b) => (b.createdAt < a.createdAt ? -1 : b.createdAt > a.createdAt ? 1 : b.sequence - a.sequence));
}

// ---- Files ----

// A stored file name is one plain path component.
export function checkFileName(name) {
  // eslint-disable-next-line no-control-regex
  if (typeof name !== 'string' || !name || name === '.' || name === '..' || /[/\\\u0000-\u001f\u007f]/.test(name) || name.length > 255) {
    throw badRequest('The file name must be one plain name without "/", "\\" or control characters, and not "." or ".."', 'Invalid file name');
  }
  return name;
}

export function addFile(knowledge, note, { fileName, contentType, bytes, origin }) {
  checkFileName(fileName);
  if (!knowledge.files.has(note.id)) knowledge.files.set(note.id, new Map());
  knowledge.files.get(note.id).set(fileName, { contentType, bytes });
  const attachment = { fileName, contentType, size: bytes.length, ...(origin ? { origin } : {}) };
  note.attachments = note.attachments.filter((entry) => entry.fileName !== fileName).concat(attachment);
  return attachment;
}

export function removeFile(knowledge, note, fileName) {
  const files = knowledge.files.get(note.id);
  if (!files?.has(fileName)) throw notFound('Attachment not found');
  files.delete(fileName);
  note.attachments = note.attachments.filter((entry) => entry.fileName !== fileName);
}

// ---- Links ----

function isEnd(end, type, id) {
  return end.type === type && end.id === id;
}

export function parseEnd(value, key) {
  if (!isObject(value) || !recordTypes.includes(value.type) || typeof value.id !== 'string' || !value.id) {
    throw badRequest(`${key} must be {type, id} with a type among ${recordTypes.join(', ')}`);
  }
  return { type: value.type, id: value.id };
}

export function addLink(knowledge, { projectId, source, target, linkType, provenance }) {
  if (!linkTypes.includes(linkType)) throw badRequest(`linkType must be one of ${linkTypes.join(', ')}`);
  if (source.type === target.type && source.id === target.id) throw badRequest('A record cannot link to itself');
  const known = knowledge.links.find((link) => link.projectId === projectId && link.linkType === linkType
    && isEnd(link.source, source.type, source.id) && isEnd(link.target, target.type, target.id));
  if (known) return known;
  const link = { id: newId('link'), projectId, source, target, linkType, ...(provenance ? { provenance } : {}) };
  knowledge.links.push(link);
  return link;
}

// The typed links of one record as seen from it; `describe` names the other end.
export function linksOf(knowledge, projectId, type, id, describe) {
  return knowledge.links
    .filter((link) => link.projectId === projectId && (isEnd(link.source, type, id) || isEnd(link.target, type, id)))
    .map((link) => {
      const out = isEnd(link.source, type, id);
      const other = out ? link.target : link.source;
      return {
        id: link.id,
        linkType: link.linkType,
        direction: out ? 'out' : 'in',
        other: { type: other.type, id: other.id, ...describe(other) },
        ...(link.provenance ? { provenance: link.provenance } : {}),
      };
    });
}

export function themeMembers(knowledge, projectId, themeIds) {
  const members = Object.fromEntries(themeIds.map((id) => [id, []]));
  for (const link of knowledge.links) {
    if (link.projectId !== projectId || link.linkType !== 'part_of' || link.target.type !== 'note' || link.source.type !== 'note') continue;
    if (link.target.id in members) members[link.target.id].push(link.source.id);
  }
  return members;
}
