import { readFile, stat } from 'node:fs/promises';
import { homedir } from 'node:os';
import { basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { badRequest, notFound } from '../http/errors.js';
import { enumField, objectBody, queryInteger, stringField } from '../http/validate.js';
import { visibleProject } from '../store/projects.js';
import { addMilestone, addSpecification, planOf, threadUsage } from '../store/plans.js';
import { pagedTaskAnswer } from '../store/plan_records.js';
import { selectTasks, taskFilterOf } from '../store/task_queries.js';

// What a thread's panel and composer read besides the thread: usage, image support and pasted
// image references, the project's specifications, milestones and tasks, and note files.

const maxImageBytes = 20 * 1024 * 1024;
const resolveTimeoutMs = 10_000;
const imagesUnreadBy = new Set(['text-only']);

function imageType(bytes) {
  const starts = (...head) => head.every((byte, index) => bytes[index] === byte);
  if (starts(137, 80, 78, 71)) return 'image/png';
  if (starts(255, 216, 255)) return 'image/jpeg';
  if (starts(71, 73, 70, 56)) return 'image/gif';
  if (bytes.subarray(0, 4).toString('latin1') === 'RIFF' && bytes.subarray(8, 12).toString('latin1') === 'WEBP') return 'image/webp';
  return null;
}

function imageAnswer(bytes, name) {
  const mimeType = imageType(bytes);
  if (!mimeType) throw badRequest(`"${name}" is not a PNG, JPEG, WebP or GIF image`, 'Not an image');
  return { body: { data: bytes.toString('base64'), mimeType, name } };
}

function localPath(given) {
  if (given.startsWith('file://')) return fileURLToPath(given);
  if (given.startsWith('~/')) return `${homedir()}/${given.slice(2)}`;
  return given;
}

async function readLocalImage(given) {
  const path = localPath(given);
  let info;
  try {
    info = await stat(path);
  } catch {
    throw badRequest(`"${given}" could not be read`, 'The image could not be read');
  }
  if (!info.isFile()) throw badRequest(`"${given}" is not a file`, 'The image could not be read');
  if (info.size > maxImageBytes) throw badRequest(`"${given}" is larger than 20 MB`, 'The image is too large');
  return imageAnswer(await readFile(path), basename(path));
}

async function fetchImage(url) {
  let address;
  try {
    address = new URL(url);
  } catch {
    throw badRequest('url must be an http or https address');
  }
  if (address.protocol !== 'http:' && address.protocol !== 'https:') throw badRequest('url must be an http or https address');
  let answer;
  try {
    answer = await fetch(address, { signal: AbortSignal.timeout(resolveTimeoutMs), redirect: 'follow' });
  } catch {
    throw badRequest(`${address.host} did not answer within 10 seconds`, 'The image could not be read');
  }
  if (!answer.ok) throw badRequest(`${address.host} answered ${answer.status}`, 'The image could not be read');
  const declared = Number(answer.headers.get('content-length') ?? 0);
  if (declared > maxImageBytes) throw badRequest('The image is larger than 20 MB', 'The image is too large');
  const bytes = Buffer.from(await answer.arrayBuffer());
  if (bytes.length > maxImageBytes) throw badRequest('The image is larger than 20 MB', 'The image is too large');
  return imageAnswer(bytes, basename(address.pathname) || 'image');
}

// The execution queue's usage counts after an answer: versioned per project, newest wins.
export function publishUsageUpdate(svc, thread) {
  if (!thread.projectId) return;
  const plan = planOf(svc.state, thread.projectId);
  plan.usageVersion += 1;
  svc.threads.publish(thread, 'execution:queue', {
    kind: 'usage-updated',
    projectId: thread.projectId,
    version: plan.usageVersion,
    sessions: { [thread.id]: threadUsage(svc.threads.messages(thread)) },
  });
}

function listOf(query, items) {
  const page = queryInteger(query, 'page', { min: 1, fallback: 1 });
  const pageSize = queryInteger(query, 'pageSize', { min: 1, max: 100, fallback: 20 });
  const start = (page - 1) * pageSize;
  return { data: items.slice(start, start + pageSize), total: items.length, page, pageSize };
}

export function conversationRoutes(svc) {
  const { state, threads, clock } = svc;
  const project = (id, scope) => visibleProject(state, id, scope);

  return [
    {
      method: 'GET',
      path: '/stats/usage/summary',
      access: 'session',
      handler: ({ query, scope }) => {
        const projectId = query.get('projectId');
        const sessionId = query.get('sessionId');
        if (!projectId) throw badRequest('projectId is required');
        project(projectId, scope);
        const chosen = sessionId
          ? [threads.visible(sessionId, scope)]
          : threads.listVisible(scope, (thread) => thread.projectId === projectId);
        if (chosen.some((thread) => !thread || thread.projectId !== projectId)) throw notFound('Research session not found');
        return { body: threadUsage(chosen.flatMap((thread) => threads.messages(thread))) };
      },
    },
    {
      method: 'GET',
      path: '/projects/research/images/support',
      access: 'session',
      handler: ({ query, scope }) => {
        const projectId = query.get('projectId');
        if (projectId) project(projectId, scope);
        const model = svc.imageModel ?? 'demo-model';
        return { body: { supportsImages: !imagesUnreadBy.has(model), models: [model] } };
      },
    },
    {
      method: 'POST',
      path: '/projects/research/images/resolve',
      access: 'session',
      handler: async ({ body }) => {
        const input = objectBody(body);
        const path = stringField(input, 'path', { maxLength: 4096 });
        const url = stringField(input, 'url', { maxLength: 4096 });
        if (!path === !url) throw badRequest('give either path or url');
        return path ? readLocalImage(path) : fetchImage(url);
      },
    },
    {
      method: 'GET',
      path: '/projects/:projectId/specifications',
      access: 'session',
      handler: ({ params, scope }) => {
        project(params.projectId, scope);
        return { body: planOf(state, params.projectId).specifications };
      },
    },
    {
      method: 'GET',
      path: '/projects/:projectId/specifications/:specId/milestones',
      access: 'session',
      handler: ({ params, scope }) => {
        project(params.projectId, scope);
        return { body: planOf(state, params.projectId).milestones.filter((entry) => entry.specificationId === params.specId) };
      },
    },
    {
      method: 'POST',
      path: '/projects/:projectId/specifications',
      access: 'session',
      handler: ({ params, body, scope }) => {
        project(params.projectId, scope);
        const input = objectBody(body);
        const specification = addSpecification(planOf(state, params.projectId), {
          projectId: params.projectId,
          kind: enumField(input, 'kind', ['general', 'feature', 'bug']) ?? 'general',
          title: stringField(input, 'title', { required: true, maxLength: 500 }),
          description: stringField(input, 'description', { allowEmpty: true, maxLength: 20_000 }) ?? '',
          content: input.content && typeof input.content === 'object' ? input.content : {},
          status: stringField(input, 'status', { maxLength: 50 }) ?? 'draft',
        }, clock.iso());
        return { status: 201, body: specification };
      },
    },
    {
      method: 'POST',
      path: '/projects/:projectId/milestones',
      access: 'session',
      handler: ({ params, body, scope }) => {
        project(params.projectId, scope);
        const input = objectBody(body);
        const milestone = addMilestone(planOf(state, params.projectId), {
          projectId: params.projectId,
          title: stringField(input, 'title', { required: true, maxLength: 500 }),
          description: stringField(input, 'description', { allowEmpty: true, maxLength: 20_000 }) ?? '',
          specificationId: stringField(input, 'specificationId', { maxLength: 200 }) ?? null,
        }, clock.iso());
        return { status: 201, body: milestone };
      },
    },
    {
      method: 'GET',
      path: '/tasks',
      access: 'session',
      handler: ({ query, scope }) => {
        const projectId = query.get('projectId');
        if (!projectId) throw badRequest('projectId is required');
        project(projectId, scope);
        const tasks = selectTasks(planOf(state, projectId).tasks, taskFilterOf(query));
        return { body: pagedTaskAnswer(planOf(state, projectId), listOf(query, tasks)) };
      },
    },
  ];
}
