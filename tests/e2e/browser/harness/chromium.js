import { accessSync, constants, readdirSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

const quietFlags = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Debian's Chromium: QUORBITAL_CHROMIUM when set, else `chromium` found on PATH.
export function chromiumExecutable(env = process.env) {
  if (env.QUORBITAL_CHROMIUM) return env.QUORBITAL_CHROMIUM;
  for (const dir of (env.PATH ?? '').split(delimiter).filter(Boolean)) {
    const candidate = join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this directory
    }
  }
  throw new Error('Chromium was not found: install Debian’s chromium package or set QUORBITAL_CHROMIUM');
}

// The processes whose command line names this profile directory: the browser and its helpers.
function processesUsing(userDataDir) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const commandLine = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (commandLine.includes(`--user-data-dir=${userDataDir}`)) pids.push(Number(name));
    } catch {
      // the process ended meanwhile
    }
  }
  return pids;
}

// Starts headless Chromium with a fresh profile (and the browser language `locale`, such as "ru-RU",
// when given). Answers the browser context and `close()`, which ends the browser and then every
// process still using the profile, each by its own id.
export async function launchChromium({ viewport = { width: 1280, height: 800 }, locale } = {}) {
  const userDataDir = await mkdtemp(join(tmpdir(), 'qb-chromium-'));
  const args = [...quietFlags];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumExecutable(),
    headless: true,
    chromiumSandbox: true,
    args,
    viewport,
    ...(locale ? { locale } : {}),
  });
  return {
    context,
    userDataDir,
    async newPage() {
      return context.newPage();
    },
    async close() {
      await context.close().catch(() => {});
      for (const pid of processesUsing(userDataDir)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}
