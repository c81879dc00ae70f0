import { isProjectFormChat, projectFormAdvice } from './project_research_chat.js';
import { setTimeout as sleep } from 'node:timers/promises';
import { badRequest, conflict, notFound, teamForbidden } from '../http/errors.js';
import {
  arrayField,
  booleanField,
  enumField,
  objectBody,
  objectField,
  stringField,
  stringListField,
} from '../http/validate.js';
import { newId } from '../ids.js';
import { putImage } from '../store/artifacts.js';
import { visibleProject } from '../store/projects.js';
import { membershipOf } from '../store/teams.js';
import { actionModes } from './threads.js';

const efforts = ['low', 'medium', 'high'];
export const chatBodyLimit = 16 * 1024 * 1024;

function parseSendBody(body) {
  const input = objectBody(body);
  const images = arrayField(input, 'images', { maxItems: 10 }) ?? [];
  images.forEach((image, index) => {
    if (image === null || typeof image !== 'object' || Array.isArray(image)) throw badRequest(`images[${index}] must be an object`);
    checkImageContent(image, index);
  });
  const send = {
    userMessage: stringField(input, 'userMessage', { allowEmpty: true, maxLength: 100_000 }) ?? '',
    mode: stringField(input, 'mode', { maxLength: 50 }),
    actionMode: enumField(input, 'actionMode', actionModes),
    effort: enumField(input, 'effort', efforts),
    sessionId: stringField(input, 'sessionId', { maxLength: 200 }),
    lastMessageId: stringField(input, 'lastMessageId', { maxLength: 200 }),
    regenerate: booleanField(input, 'regenerate') ?? false,
    editMessageId: stringField(input, 'editMessageId', { maxLength: 200 }),
    teamId: stringField(input, 'teamId', { maxLength: 200 }),
    target: objectField(input, 'target'),
    aboutDecision: objectField(input, 'aboutDecision'),
    currentProject: objectField(input, 'currentProject'),
    images,
  };
  if (!send.userMessage && images.length === 0 && !send.regenerate) throw badRequest('userMessage must not be empty');
  if (send.regenerate && send.editMessageId) throw badRequest('regenerate and editMessageId cannot be combined');
  return send;
}

// The picture types a message may carry; anything else could be shown as a page.
const messageImageTypes = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
const base64Text = /^[A-Za-z0-9+/]*={0,2}$/;

function checkImageContent(image, index) {
  if (image.data === undefined) return;
  if (typeof image.data !== 'string' || image.data.length % 4 !== 0 || !base64Text.test(image.data)) {
    throw badRequest(`images[${index}].data must be the picture in Base64`);
  }
  if (!messageImageTypes.includes(image.mimeType)) {
    throw badRequest(`images[${index}].mimeType must be one of ${messageImageTypes.join(', ')}`);
  }
}

function imageAttachment(image) {
  const attachment = {
    kind: 'research-image',
    id: typeof image.id === 'string' ? image.id : newId('image'),
    fileName: String(image.fileName ?? image.name ?? 'image'),
  };
  for (const key of ['bytes', 'originalBytes', 'width', 'height']) {
    if (Number.isSafeInteger(image[key]) && image[key] >= 0) attachment[key] = image[key];
  }
  if (attachment.bytes === undefined && typeof image.data === 'string') attachment.bytes = Buffer.byteLength(image.data, 'base64');
  return attachment;
}

export function researchRoutes(svc) {
  const { state, threads, runner } = svc;

  // A user message with its pictures: each one sent with its content is kept under its attachment's id.
  function addUserMessage(thread, send) {
    const attachments = send.images.map((image) => {
      const attachment = imageAttachment(image);
      if (typeof image.data === 'string') putImage(state.artifacts, thread.id, attachment.id, Buffer.from(image.data, 'base64'), image.mimeType);
      return attachment;
    });
    threads.addMessage(thread, { role: 'user', content: send.userMessage, attachments });
  }

  function threadForSend(project, send, scope) {
    if (send.sessionId) {
      const thread = threads.visible(send.sessionId, scope);
      if (!thread || thread.projectId !== (project?.id ?? null)) throw notFound('Research session not found');
      return thread;
    }
    let teamId = project ? project.teamId : scope.teamId;
    if (!project && send.teamId) {
      if (!membershipOf(state, send.teamId, scope.userId)) throw teamForbidden(send.teamId);
      teamId = send.teamId;
    }
    return threads.create({ projectId: project?.id ?? null, teamId, ownerId: scope.userId });
  }

  function latestOfRole(thread, role) {
    return threads.messages(thread).findLast((message) => message.role === role);
  }

  // Prepares the thread for a run and answers the question the agent works on.
  function questionFor(thread, send) {
    if (send.regenerate) {
      const answer = latestOfRole(thread, 'assistant');
      if (answer) threads.deleteMessage(thread, answer.id);
      return send.userMessage || latestOfRole(thread, 'user')?.content || '';
    }
    if (send.editMessageId) {
      const list = threads.messages(thread);
      const index = list.findIndex((message) => message.id === send.editMessageId);
      if (index < 0) throw notFound('Message not found');
      if (list[index].role !== 'user') throw badRequest('editMessageId must name a user message');
      if (!send.userMessage) throw badRequest('userMessage must not be empty');
      for (const later of list.slice(index + 1)) threads.deleteMessage(thread, later.id);
      threads.rewriteMessage(thread, list[index], send.userMessage);
      return send.userMessage;
    }
    addUserMessage(thread, send);
    return send.userMessage;
  }

  async function chat(project, body, scope) {
    const send = parseSendBody(body);
    const thread = threadForSend(project, send, scope);
    const metadata = { ...thread.metadata };
    if (send.actionMode) metadata.actionMode = send.actionMode;
    if (send.effort) metadata.effort = send.effort;
    if (send.target) metadata.researchTarget = send.target;
    thread.metadata = metadata;

    if (runner.isRunning(thread.id)) {
      if (send.regenerate || send.editMessageId) {
        throw conflict('A research run is in progress', 'run_in_progress', 'Stop it before regenerating or editing');
      }
      addUserMessage(thread, send);
      runner.followUp(thread.id, send.userMessage);
      return { body: { accepted: true, activeRunInputAccepted: true, sessionId: thread.id } };
    }

    const question = questionFor(thread, send);
    const { run, script } = runner.start(thread, question);
    if (script.eventsBeforeAnswer) {
      run.begin();
      await sleep(script.delayMs);
      setImmediate(run.proceed);
    } else {
      setImmediate(() => {
        run.begin();
        run.proceed();
      });
    }
    return { body: { accepted: true, activeRunInputAccepted: false, sessionId: thread.id } };
  }

  function stop(project, sessionId, scope) {
    const thread = threads.visible(sessionId, scope);
    if (!thread || thread.projectId !== (project?.id ?? null)) throw notFound('Research session not found');
    return { body: { stopped: runner.stop(thread.id) } };
  }

  // A message of one of the project's threads, with the thread it belongs to.
  function projectMessage(project, messageId, scope) {
    for (const thread of threads.listVisible(scope, (candidate) => candidate.projectId === project.id)) {
      const message = threads.messages(thread).find((candidate) => candidate.id === messageId);
      if (message) return { thread, message };
    }
    throw notFound('Message not found');
  }

  function changeSetOf(project, changeSetId, scope) {
    for (const thread of threads.listVisible(scope, (candidate) => candidate.projectId === project.id)) {
      for (const message of threads.messages(thread)) {
        const attachment = message.attachments.find(
          (candidate) => candidate.kind === 'research-change-set' && candidate.changeSetId === changeSetId,
        );
        if (attachment) return { thread, message, attachment };
      }
    }
    throw notFound('Change set not found');
  }

  function appliedIdsOf(thread, proposalMessageId) {
    const applied = new Set();
    for (const message of threads.messages(thread)) {
      for (const attachment of message.attachments) {
        if (attachment.kind === 'research-apply-result' && attachment.proposalMessageId === proposalMessageId) {
          attachment.appliedChangeIds.forEach((id) => applied.add(id));
        }
      }
    }
    return applied;
  }

  function recordOnThread(thread, attachment) {
    threads.addMessage(thread, { role: 'system', content: '', attachments: [attachment] });
  }

  return [
    {
      method: 'POST',
      path: '/projects/:projectId/research/chat',
      access: 'session',
      bodyLimit: chatBodyLimit,
      handler: ({ params, body, scope }) => chat(visibleProject(state, params.projectId, scope), body, scope),
    },
    {
      method: 'POST',
      path: '/projects/research-chat',
      access: 'session',
      bodyLimit: chatBodyLimit,
      handler: ({ body, scope }) => (isProjectFormChat(body)
        ? { body: projectFormAdvice(body, svc.options) }
        : chat(undefined, body, scope)),
    },
    {
      method: 'POST',
      path: '/projects/:projectId/research/sessions/:sessionId/stop',
      access: 'session',
      handler: ({ params, scope }) => stop(visibleProject(state, params.projectId, scope), params.sessionId, scope),
    },
    {
      method: 'POST',
      path: '/projects/research/sessions/:sessionId/stop',
      access: 'session',
      handler: ({ params, scope }) => stop(undefined, params.sessionId, scope),
    },
    {
      method: 'POST',
      path: '/projects/:projectId/research/change-sets/:changeSetId/apply',
      access: 'session',
      handler: ({ params, body, scope }) => {
        const project = visibleProject(state, params.projectId, scope);
        const input = objectBody(body);
        const selected = stringListField(input, 'selectedChangeIds', { required: true, maxItems: 500 });
        enumField(input, 'clientIntent', ['apply-selected']);
        const edits = objectField(input, 'edits') ?? {};
        const { thread, message, attachment } = changeSetOf(project, params.changeSetId, scope);
        const changeIds = (attachment.changes ?? []).map((change) => change.id);
        selected.forEach((id, index) => {
          if (!changeIds.includes(id)) throw badRequest(`selectedChangeIds[${index}] is not a change of this change set`);
        });
        for (const id of Object.keys(edits)) {
          if (!selected.includes(id)) throw badRequest(`edits.${id} is not a selected change of this change set`);
        }
        const changesByRef = new Map((attachment.changes ?? []).filter((change) => change.ref).map((change) => [change.ref, change]));
        for (const change of (attachment.changes ?? []).filter((candidate) => selected.includes(candidate.id))) {
          for (const field of ['specificationId', 'milestoneId']) {
            const value = change.after?.[field];
            const referred = typeof value === 'string' && value.startsWith('ref:') ? changesByRef.get(value.slice(4)) : undefined;
            if (referred && !selected.includes(referred.id)) throw badRequest(`change ${change.id} refers to ${referred.id}, which is not selected`);
          }
        }
        // A seeded change may be scripted to conflict (the data moved on) or to stay pending.
        const outcomeOf = (id) => attachment.changes.find((change) => change.id === id)?.outcome;
        const conflicted = selected.filter((id) => outcomeOf(id) === 'conflicted');
        const appliedNow = selected.filter((id) => outcomeOf(id) !== 'conflicted' && outcomeOf(id) !== 'pending');
        for (const change of attachment.changes.filter((candidate) => appliedNow.includes(candidate.id))) {
          if (change.id in edits) change.after = edits[change.id];
        }
        const applied = appliedIdsOf(thread, message.id);
        appliedNow.forEach((id) => applied.add(id));
        const result = {
          proposalMessageId: message.id,
          appliedChangeIds: appliedNow,
          conflictedChangeIds: conflicted,
          // Advice has nothing to apply, so it never waits.
          pendingChangeIds: (attachment.changes ?? [])
            .filter((change) => change.operation !== 'recommend')
            .map((change) => change.id)
            .filter((id) => !applied.has(id) && !conflicted.includes(id)),
        };
        recordOnThread(thread, { kind: 'research-apply-result', ...result });
        return { body: result };
      },
    },
    {
      method: 'POST',
      path: '/projects/:projectId/research/messages/:messageId/cancel',
      access: 'session',
      handler: ({ params, scope }) => {
        const { thread, message } = projectMessage(visibleProject(state, params.projectId, scope), params.messageId, scope);
        recordOnThread(thread, { kind: 'research-cancellation', proposalMessageId: message.id });
        return { body: { ok: true } };
      },
    },
    {
      method: 'POST',
      path: '/projects/:projectId/research/messages/:messageId/resolve-specification',
      access: 'session',
      handler: ({ params, body, scope }) => {
        const specificationId = stringField(objectBody(body), 'specificationId', { required: true, maxLength: 200 });
        const { thread, message } = projectMessage(visibleProject(state, params.projectId, scope), params.messageId, scope);
        recordOnThread(thread, {
          kind: 'research-suggestion-resolution',
          resolution: 'specification-created',
          proposalMessageId: message.id,
          specificationId,
        });
        return { body: { ok: true } };
      },
    },
  ];
}
