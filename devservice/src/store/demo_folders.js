import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { demoIds } from './seed.js';
import { ensureFolder, folderInside, isRepository, runGit, workspaceRoot } from './workspace_folders.js';

const demoReadme = '# Demo project\n\nA small web service the reference service seeds, so the demo has code to look at.\n';
const demoManifest = `${JSON.stringify({ name: 'demo-project', private: true, scripts: { test: 'node --test' } }, null, 2)}\n`;

// The demo projects' folders on disk: the team's demo project is a git repository with one commit.
export function prepareDemoFolders(state, workspaceDir) {
  const root = workspaceRoot(workspaceDir);
  for (const id of [demoIds.project, demoIds.personalProject]) {
    const directory = state.projects.get(id)?.directory;
    if (directory) ensureFolder(folderInside(root, directory));
  }
  const demo = state.projects.get(demoIds.project);
  if (!demo?.directory) return;
  const folder = folderInside(root, demo.directory);
  if (isRepository(folder)) return;
  if (!existsSync(join(folder, 'README.md'))) writeFileSync(join(folder, 'README.md'), demoReadme);
  if (!existsSync(join(folder, 'package.json'))) writeFileSync(join(folder, 'package.json'), demoManifest);
  runGit(['init', '-q', '-b', 'main'], folder);
  runGit(['add', '--', 'README.md', 'package.json'], folder);
  runGit(['-c', 'user.name=Demo User', '-c', 'user.email=demo@quorbital.test', 'commit', '-q', '-m', 'Start the demo project'], folder);
}
