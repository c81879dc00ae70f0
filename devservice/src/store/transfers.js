import { randomBytes, randomInt } from 'node:crypto';
import { existsSync } from 'node:fs';
import { filesBelow } from './folder_inspection.js';
import { isRepository, runGit } from './workspace_folders.js';

// Projects moving between services: the codes a destination hands out, what arrived and waits for
// the sender's check, the projects that are on their way out, and the links a moved project leaves.

export const offerLifetimeMs = 10 * 60 * 1000;
export const receiptLifetimeMs = 10 * 60 * 1000;
const activeRunStatuses = new Set(['queued', 'pending', 'running', 'waiting', 'paused']);
// Letters and digits that cannot be read as one another.
const codeAlphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

export function createTransfers() {
  return {
    offers: new Map(), // code → {code, userId, teamId, expiresAt (ms), used}
    receipts: new Map(), // receipt id → {plan, folder, offer, digest, repository, expiresAt (ms)}
    moving: new Set(), // ids of the projects being sent
    stubs: new Map(), // stub id → {id, name, destinationLabel, destinationApiBase, destinationProjectId, movedAt, ownerId, teamId}
    faults: { verification: false, sourceRemoval: false }, // what the move-faults fixture forces
  };
}

/** A fresh one-time code such as "K7QX-92MD". */
export function newOfferCode() {
  const letters = Array.from({ length: 8 }, () => codeAlphabet[randomInt(codeAlphabet.length)]);
  return `${letters.slice(0, 4).join('')}-${letters.slice(4).join('')}`;
}

export const newReceiptId = () => randomBytes(24).toString('base64url');

/** The active task runs and roadmap runs of a project. */
export function activeWorkOf(state, projectId) {
  const active = (runs) => [...runs.values()].filter((run) => run.projectId === projectId && activeRunStatuses.has(run.status)).length;
  return { taskRuns: active(state.taskRuns), roadmaps: active(state.roadmapRuns) };
}

function gitText(args, folder) {
  try {
    return runGit(args, folder).trim();
  } catch {
    return null;
  }
}

/**
 * Whether the project's files can travel through its repository: `none` when the folder holds no
 * files and no address names a repository; `ok` with the address to fetch from; else `problem`.
 */
export function repositoryCheckOf(folder, projectAddress) {
  const address = projectAddress?.trim() || null;
  const hasFiles = existsSync(folder) && filesBelow(folder).length > 0;
  if (!isRepository(folder)) {
    if (!hasFiles) return address ? { state: 'ok', remote: address, problem: null, ahead: 0, changes: 0 } : { state: 'none', remote: null, problem: null, ahead: 0, changes: 0 };
    return { state: 'problem', remote: address, problem: 'not_git', ahead: 0, changes: 0 };
  }
  const remote = gitText(['remote', 'get-url', 'origin'], folder) || null;
  const lines = (gitText(['status', '--porcelain=v2', '--branch'], folder) ?? '').split('\n').filter(Boolean);
  const header = (name) => lines.find((line) => line.startsWith(`# branch.${name} `))?.slice(`# branch.${name} `.length) ?? null;
  const changes = lines.filter((line) => !line.startsWith('#')).length;
  const ahead = Number(/^\+(\d+) /.exec(header('ab') ?? '')?.[1] ?? 0);
  const problem = !remote ? 'no_remote' : changes > 0 ? 'changes' : !header('upstream') ? 'no_upstream' : ahead > 0 ? 'unpushed' : null;
  return { state: problem ? 'problem' : 'ok', remote, problem, ahead, changes };
}

const problemSentences = {
  not_git: 'The folder is not a git repository, so its files cannot travel.',
  no_remote: 'The repository has no remote to fetch from.',
  changes: 'Files changed but not committed.',
  no_upstream: 'The branch is not pushed anywhere.',
  unpushed: 'Commits are not pushed.',
};

/** Why a project cannot move now, as one sentence, or null when it can. */
export function blockingSentence(checks) {
  const work = checks.activeWork.taskRuns + checks.activeWork.roadmaps;
  if (work > 0) return `${work} task runs or roadmaps are in progress: stop them first.`;
  if (checks.repository.state === 'problem') return problemSentences[checks.repository.problem];
  return null;
}
