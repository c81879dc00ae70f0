import { execFile } from 'node:child_process';
import { existsSync, readdirSync, rmSync, statSync } from 'node:fs';
import { basename } from 'node:path';
import { promisify } from 'node:util';
import { badRequest, conflict, notFound } from '../http/errors.js';
import { objectBody, stringField } from '../http/validate.js';
import { filesBelow, inspectFolder, readOnlyCommandsOf, repositoryEstimate, stacksOf } from '../store/folder_inspection.js';
import { visibleProject } from '../store/projects.js';
import {
  folderInside, initializeRepository, isRepository, runGit, shownFolder, workspaceRoot,
} from '../store/workspace_folders.js';

const execFileAsync = promisify(execFile);
const allowedSchemes = ['file:', 'https:'];
const maxAddressLength = 2000;
const branchPattern = /^[A-Za-z0-9._/-]{1,200}$/;

const refuse = (sentence) => badRequest(undefined, sentence);

/** A repository address the service may clone: file:// or https://, never an option for git. */
export function repositoryAddress(text) {
  if (typeof text !== 'string' || !text.trim()) throw refuse('Give the address of a git repository.');
  const address = text.trim();
  if (address.length > maxAddressLength) throw refuse(`The address must be at most ${maxAddressLength} characters.`);
  let url;
  try {
    url = new URL(address);
  } catch {
    throw refuse('The address must start with file:// or https://.');
  }
  if (!allowedSchemes.includes(url.protocol)) throw refuse('Only file:// and https:// addresses can be cloned.');
  if (url.protocol === 'https:' && (url.username || url.password)) throw refuse('Leave the sign-in out of the address.');
  return address;
}

function branchOf(text) {
  if (text === undefined) return 'master';
  if (!branchPattern.test(text) || text.startsWith('-') || text.includes('..')) throw refuse('The branch name is not valid.');
  return text;
}

const repositoryName = (address) => basename(new URL(address).pathname).replace(/\.git$/, '') || 'repository';

const isEmptyFolder = (path) => !existsSync(path) || (statSync(path).isDirectory() && readdirSync(path).length === 0);

const gitEnv = { ...process.env, GIT_TERMINAL_PROMPT: '0', GIT_CONFIG_NOSYSTEM: '1', GIT_ALLOW_PROTOCOL: 'file:https' };

function gitFailure(error) {
  const said = String(error?.stderr ?? '').trim().split('\n').filter(Boolean).at(-1);
  return refuse(said ? `git could not clone the repository: ${said}` : 'git could not clone the repository.');
}

// The branch to clone: the asked one when the repository has it, else its default branch.
async function clonedBranch(address, branch) {
  const { stdout } = await execFileAsync('git', ['ls-remote', '--heads', '--', address, branch], { env: gitEnv, timeout: 60_000 });
  return stdout.trim() ? branch : null;
}

// Where the repository lives on the web: its origin, else the address the project was made from;
// only an https address is a web address.
function webAddressOf(folder, projectAddress) {
  let address = projectAddress ?? '';
  try {
    address = runGit(['remote', 'get-url', 'origin'], folder).trim() || address;
  } catch {
    // No origin: the project's own address stays.
  }
  if (!address) return { githubUrl: null, repository: null };
  const name = basename(address.replace(/\/+$/, '')).replace(/\.git$/, '') || null;
  return { githubUrl: /^https:\/\/[^/\s]+\//.test(address) ? address.replace(/\.git$/, '') : null, repository: name };
}

function statusOf(folder, projectAddress) {
  if (!existsSync(folder)) return { initialized: false, branch: null, changes: 0, upstream: null, ahead: 0, files: 0 };
  const files = filesBelow(folder).length;
  if (!isRepository(folder)) return { initialized: false, branch: null, changes: 0, upstream: null, ahead: 0, files };
  const lines = runGit(['status', '--porcelain=v2', '--branch'], folder).split('\n').filter(Boolean);
  const header = (name) => lines.find((line) => line.startsWith(`# branch.${name} `))?.slice(`# branch.${name} `.length) ?? null;
  const head = header('head');
  const aheadBehind = /^\+(\d+) -(\d+)$/.exec(header('ab') ?? '');
  return {
    initialized: true,
    branch: head && head !== '(detached)' ? head : null,
    changes: lines.filter((line) => !line.startsWith('#')).length,
    upstream: header('upstream'),
    ahead: aheadBehind ? Number(aheadBehind[1]) : 0,
    files,
    ...webAddressOf(folder, projectAddress),
  };
}

// A project's repository: its status, starting one, and the folder's stack and reading estimate;
// cloning and inspecting folders of the workspace for new projects.
export function projectGitRoutes(svc) {
  const { state, options } = svc;
  const root = () => workspaceRoot(options.workspaceDir);

  function projectFolder(project) {
    if (!project.directory) throw notFound('The project has no folder');
    return folderInside(root(), project.directory);
  }

  function existingFolder(input) {
    const directory = stringField(objectBody(input), 'directory', { required: true, maxLength: 4096 });
    const folder = folderInside(root(), directory);
    if (!existsSync(folder) || !statSync(folder).isDirectory()) throw notFound('Directory not found', `No folder ${directory}`);
    return folder;
  }

  async function clone({ body }) {
    const input = objectBody(body);
    const address = repositoryAddress(input.gitUrl);
    const branch = branchOf(stringField(input, 'branch', { maxLength: 200 }));
    const workspace = root();
    const directory = stringField(input, 'directory', { maxLength: 4096 });
    const target = folderInside(workspace, directory ?? repositoryName(address));
    if (target === workspace) throw refuse('Choose a folder inside the workspace, not the workspace itself.');
    if (!isEmptyFolder(target)) throw conflict('The folder already holds files. Choose another folder.', 'folder_not_empty');
    try {
      const chosen = await clonedBranch(address, branch);
      await execFileAsync('git', ['clone', '-q', ...(chosen ? ['--branch', chosen] : []), '--', address, target], { env: gitEnv, timeout: 120_000 });
    } catch (error) {
      rmSync(target, { recursive: true, force: true });
      throw gitFailure(error);
    }
    return { body: inspectFolder(target, shownFolder(workspace, target)) };
  }

  return [
    { method: 'POST', path: '/projects/clone', access: 'session', handler: clone },
    {
      method: 'POST',
      path: '/projects/inspect-directory',
      access: 'session',
      handler: ({ body }) => {
        const folder = existingFolder(body);
        return { body: inspectFolder(folder, shownFolder(root(), folder)) };
      },
    },
    {
      method: 'GET',
      path: '/projects/:projectId/git',
      access: 'session',
      handler: ({ params, scope }) => {
        const project = visibleProject(state, params.projectId, scope);
        return { body: statusOf(projectFolder(project), project.gitUrl) };
      },
    },
    {
      method: 'POST',
      path: '/projects/:projectId/git/init',
      access: 'session',
      handler: ({ params, scope }) => {
        const folder = projectFolder(visibleProject(state, params.projectId, scope));
        if (!isRepository(folder)) initializeRepository(folder);
        return { body: { ok: true, initialized: true } };
      },
    },
    {
      method: 'GET',
      path: '/projects/:projectId/stack',
      access: 'session',
      handler: ({ params, scope }) => {
        const folder = projectFolder(visibleProject(state, params.projectId, scope));
        const stacks = existsSync(folder) ? stacksOf(folder) : [];
        return { body: { stacks, readOnlyCommands: readOnlyCommandsOf(stacks) } };
      },
    },
    {
      method: 'GET',
      path: '/projects/:projectId/repository-estimate',
      access: 'session',
      handler: ({ params, scope }) => {
        const folder = projectFolder(visibleProject(state, params.projectId, scope));
        return { body: existsSync(folder) ? repositoryEstimate(folder) : { tokens: 0, costUsd: 0, model: null } };
      },
    },
  ];
}
