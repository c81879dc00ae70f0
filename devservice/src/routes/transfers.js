import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, rmSync } from 'node:fs';
import { promisify } from 'node:util';
import { HttpError } from '../http/errors.js';
import { booleanField, objectBody, stringField } from '../http/validate.js';
import { newId } from '../ids.js';
import { maxUploadBytes, writeArchive } from '../store/project_archive.js';
import { visibleProject } from '../store/projects.js';
import { visibleInScope } from '../store/state.js';
import {
  activeWorkOf, blockingSentence, newOfferCode, newReceiptId, offerLifetimeMs, receiptLifetimeMs, repositoryCheckOf,
} from '../store/transfers.js';
import { folderInside, freshProjectFolder, workspaceRoot } from '../store/workspace_folders.js';
import { backupEntries, backupPlanOf, projectFromPlan } from './backup.js';
import { repositoryAddress } from './project_git.js';

// Moving a project to another service. The destination hands out a one-time code; the source
// packs the project, sends it there with the code, checks that what arrived is what it sent, then
// removes its own copy and keeps a link. Each step is published as `project:move-progress`; a
// failure before the check leaves both services as they were.

const execFileAsync = promisify(execFile);
const gitEnv = { ...process.env, GIT_TERMINAL_PROMPT: '0', GIT_CONFIG_NOSYSTEM: '1', GIT_ALLOW_PROTOCOL: 'file:https' };
const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]']);
const maxArchiveText = Math.ceil(maxUploadBytes / 3) * 4;

// A refusal the client names by its code: {error: code, message: sentence}.
const moveFailure = (status, code, message) => new HttpError(status, { error: code, code, message });

const digestOf = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** The destination's API base: an http(s) address on this machine, trailing slashes removed. */
export function destinationBase(text) {
  const invalid = () => moveFailure(400, 'destination_invalid', 'The address of the other service is not valid.');
  if (typeof text !== 'string' || !text.trim() || text.length > 2000) throw invalid();
  let url;
  try {
    url = new URL(text.trim());
  } catch {
    throw invalid();
  }
  if (!['http:', 'https:'].includes(url.protocol) || url.username || url.password || url.search || url.hash) throw invalid();
  if (!loopbackHosts.has(url.hostname)) throw invalid();
  return url.href.replace(/\/+$/, '');
}

async function answerOf(response) {
  try {
    return await response.json();
  } catch {
    return {};
  }
}

export function transferRoutes(svc) {
  const { state, clock, events, options } = svc;
  const root = () => workspaceRoot(options.workspaceDir);
  const transfers = () => state.transfers;

  function projectFolder(project) {
    return folderInside(root(), project.directory || '.');
  }

  function checksOf(project) {
    const activeWork = activeWorkOf(state, project.id);
    const repository = project.directory
      ? repositoryCheckOf(projectFolder(project), project.gitUrl)
      : { state: project.gitUrl ? 'ok' : 'none', remote: project.gitUrl || null, problem: null, ahead: 0, changes: 0 };
    const checks = { activeWork, repository };
    return { ready: blockingSentence(checks) === null, ...checks };
  }

  function progress(project, step, stepState) {
    const audience = project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
    events.publish({ type: 'project:move-progress', scope: { projectId: project.id }, data: { projectId: project.id, step, state: stepState }, audience });
  }

  async function step(project, name, work) {
    progress(project, name, 'started');
    try {
      const result = await work();
      progress(project, name, 'done');
      return result;
    } catch (error) {
      progress(project, name, 'failed');
      throw error;
    }
  }

  async function post(url, body) {
    try {
      return await fetch(url, { method: body === undefined ? 'DELETE' : 'POST', headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    } catch {
      throw moveFailure(502, 'destination_unreachable', 'The other service could not be reached.');
    }
  }

  async function send(base, { code, archive, repository }) {
    const response = await post(`${base}/projects/transfers/receive`, { code, archive: archive.toString('base64'), repository });
    const answer = await answerOf(response);
    if (response.ok && typeof answer.receiptId === 'string') return answer;
    if (answer.error === 'repository_fetch_failed') {
      throw moveFailure(502, 'repository_fetch_failed', 'The other service could not fetch the repository, so the move was undone.');
    }
    throw moveFailure(502, 'destination_refused', typeof answer.message === 'string' ? answer.message : 'The other service refused the project. Check the code and try again.');
  }

  async function verify(base, receipt, sentDigest) {
    const receiptUrl = `${base}/projects/transfers/receipts/${encodeURIComponent(receipt.receiptId)}`;
    if (receipt.digest !== sentDigest || transfers().faults.verification) {
      await post(receiptUrl).catch(() => {});
      throw moveFailure(502, 'verification_failed', 'What arrived did not match what was sent, so the move was undone.');
    }
    const response = await post(`${receiptUrl}/accept`, {});
    const answer = await answerOf(response);
    if (!response.ok || typeof answer.projectId !== 'string') {
      throw moveFailure(502, 'verification_failed', 'What arrived did not match what was sent, so the move was undone.');
    }
    return answer;
  }

  function removeOriginal(project, { base, label, destinationProjectId }) {
    if (transfers().faults.sourceRemoval) {
      throw moveFailure(500, 'source_not_removed', 'The project arrived but could not be removed here. It exists in both places.');
    }
    state.projects.delete(project.id);
    const stub = {
      id: newId('stub'), name: project.name, destinationLabel: label, destinationApiBase: base, destinationProjectId,
      movedAt: clock.iso(), ownerId: project.ownerId, teamId: project.teamId ?? null,
    };
    transfers().stubs.set(stub.id, stub);
    const audience = project.teamId ? { teamId: project.teamId } : { teamId: null, userId: project.ownerId };
    events.publish({ type: 'project:deleted', scope: { projectId: project.id }, data: { projectId: project.id }, audience });
  }

  async function move({ params, body, scope }) {
    const project = visibleProject(state, params.projectId, scope);
    const input = objectBody(body);
    const base = destinationBase(input.destinationApiBase);
    const label = stringField(input, 'destinationLabel', { maxLength: 200 }) || base;
    const code = stringField(input, 'code', { required: true, maxLength: 100 });
    const includeHistory = booleanField(input, 'includeHistory') ?? false;
    if (project.teamId && project.ownerId !== scope.userId) {
      throw moveFailure(403, 'only_owner', 'Only the one who shared the project can make it private.');
    }
    if (transfers().moving.has(project.id)) throw moveFailure(409, 'locked', 'The project is already moving.');
    transfers().moving.add(project.id);
    try {
      const checks = await step(project, 'lock', () => {
        const found = checksOf(project);
        const blocked = blockingSentence(found);
        if (blocked) throw moveFailure(409, 'blocked', blocked);
        return found;
      });
      const archive = await step(project, 'prepare', () => writeArchive('tar.gz', backupEntries(svc, project, { preset: includeHistory ? 'history' : 'project', withFiles: false })));
      const repository = checks.repository.state === 'ok' ? checks.repository.remote : null;
      const receipt = await step(project, 'send', () => send(base, { code, archive, repository }));
      const accepted = await step(project, 'check', () => verify(base, receipt, digestOf(archive)));
      await step(project, 'finish', () => removeOriginal(project, { base, label, destinationProjectId: accepted.projectId }));
      return { body: { destinationProjectId: accepted.projectId, report: accepted.report } };
    } finally {
      transfers().moving.delete(project.id);
    }
  }

  function offer({ scope }) {
    const now = clock.now();
    for (const [code, known] of transfers().offers) if (known.expiresAt <= now || known.used) transfers().offers.delete(code);
    const created = { code: newOfferCode(), userId: scope.userId, teamId: scope.teamId, expiresAt: now + offerLifetimeMs, used: false };
    transfers().offers.set(created.code, created);
    return { status: 201, body: { code: created.code, expiresAt: new Date(created.expiresAt).toISOString() } };
  }

  async function fetchRepository(address, folder) {
    try {
      await execFileAsync('git', ['clone', '-q', '--', repositoryAddress(address), folder], { env: gitEnv, timeout: 120_000 });
    } catch {
      rmSync(folder, { recursive: true, force: true });
      throw moveFailure(422, 'repository_fetch_failed', 'The repository could not be fetched.');
    }
  }

  // Called by the sending service, which holds no session here: the one-time code is the right.
  async function receive({ body }) {
    const input = objectBody(body);
    const code = stringField(input, 'code', { required: true, maxLength: 100 })?.toUpperCase();
    const known = transfers().offers.get(code);
    if (!known || known.used || known.expiresAt <= clock.now()) {
      throw moveFailure(403, 'code_invalid', 'The code is not valid or has expired. Ask for a new one.');
    }
    known.used = true;
    const text = stringField(input, 'archive', { required: true, maxLength: maxArchiveText });
    const archive = Buffer.from(text, 'base64');
    const plan = backupPlanOf(archive);
    const repository = stringField(input, 'repository', { maxLength: 2000 }) || null;
    const folder = freshProjectFolder(root(), plan.source.name);
    if (repository) await fetchRepository(repository, folder);
    else mkdirSync(folder, { recursive: true });
    if (repository && !plan.source.gitUrl) plan.source.gitUrl = repository;
    const receiptId = newReceiptId();
    transfers().receipts.set(receiptId, { plan, folder, offer: known, digest: digestOf(archive), fetched: Boolean(repository), expiresAt: clock.now() + receiptLifetimeMs });
    return { status: 201, body: { receiptId, digest: digestOf(archive) } };
  }

  function receiptOf(receiptId) {
    const receipt = transfers().receipts.get(receiptId);
    if (!receipt || receipt.expiresAt <= clock.now()) throw moveFailure(404, 'receipt_unknown', 'Nothing arrived under this receipt.');
    transfers().receipts.delete(receiptId);
    return receipt;
  }

  function accept({ params }) {
    const receipt = receiptOf(params.receiptId);
    const { project, report } = projectFromPlan(svc, receipt.plan, {
      userId: receipt.offer.userId, teamId: receipt.offer.teamId, folder: receipt.folder, filesFetched: receipt.fetched,
    });
    return { body: { projectId: project.id, report } };
  }

  function discard({ params }) {
    const receipt = receiptOf(params.receiptId);
    rmSync(receipt.folder, { recursive: true, force: true });
    return { body: { ok: true } };
  }

  const stubsOf = (scope) => [...transfers().stubs.values()].filter((stub) => visibleInScope(stub, scope));
  const publicStub = ({ ownerId: _owner, teamId: _team, ...stub }) => stub;

  function removeStub({ params, scope }) {
    const stub = stubsOf(scope).find((candidate) => candidate.id === params.stubId);
    if (!stub) throw moveFailure(404, 'not_found', 'No such moved project.');
    transfers().stubs.delete(stub.id);
    return { body: { ok: true } };
  }

  return [
    { method: 'GET', path: '/projects/:projectId/move/checks', access: 'session', handler: ({ params, scope }) => ({ body: checksOf(visibleProject(state, params.projectId, scope)) }) },
    { method: 'POST', path: '/projects/:projectId/move', access: 'session', handler: move },
    { method: 'POST', path: '/projects/transfers/offers', access: 'session', handler: offer },
    { method: 'POST', path: '/projects/transfers/receive', access: 'public', handler: receive, bodyLimit: maxArchiveText + 64 * 1024 },
    { method: 'POST', path: '/projects/transfers/receipts/:receiptId/accept', access: 'public', handler: accept },
    { method: 'DELETE', path: '/projects/transfers/receipts/:receiptId', access: 'public', handler: discard },
    { method: 'GET', path: '/projects/transfers/stubs', access: 'session', handler: ({ scope }) => ({ body: { data: stubsOf(scope).map(publicStub) } }) },
    { method: 'DELETE', path: '/projects/transfers/stubs/:stubId', access: 'session', handler: removeStub },
  ];
}

// Test control: forces the check to fail, or the original to stay after the project arrived.
export function transferFixtureRoutes(svc) {
  return [{
    method: 'POST',
    path: '/__fixture/move-faults',
    handler: ({ body }) => {
      const input = objectBody(body);
      const faults = svc.state.transfers.faults;
      faults.verification = booleanField(input, 'verification') ?? false;
      faults.sourceRemoval = booleanField(input, 'sourceRemoval') ?? false;
      return { body: { faults } };
    },
  }];
}
