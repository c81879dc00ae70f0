import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { demoSamples } from './demo_samples.js';
import { demoIds } from './seed.js';
import { ensureFolder, folderInside, isRepository, runGit, workspaceRoot } from './workspace_folders.js';

const demoReadme = '# Demo project\n\nA small web service the reference service seeds, so the demo has code to look at.\n\n- `app/`: the server and its routes\n- `test/`: `npm test`\n- `assets/`: a logo and a chime\n- `.env`: the settings it reads, kept out of the repository\n';
const demoManifest = `${JSON.stringify({ name: 'demo-project', private: true, scripts: { test: 'node --test' } }, null, 2)}\n`;

// The demo projects' folders on disk: the team's demo project is a git repository with one commit
// of a small web service, and an `.env` that git ignores.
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
  const samples = demoSamples();
  for (const { path, bytes } of samples) {
    const target = join(folder, path);
    if (existsSync(target)) continue;
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, bytes);
  }
  runGit(['init', '-q', '-b', 'main'], folder);
  runGit(['add', '--', 'README.md', 'package.json', ...samples.filter((sample) => sample.tracked).map((sample) => sample.path)], folder);
  runGit(['-c', 'user.name=Demo User', '-c', 'user.email=demo@quorbital.test', 'commit', '-q', '-m', 'Start the demo project'], folder);
}
