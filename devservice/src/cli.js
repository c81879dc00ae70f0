import { mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { createServiceLog } from './log/service_log.js';
import { startService } from './service.js';
import { serviceVersion } from './version.js';

const loopbackHost = /^(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|::1|localhost)$/;

class UsageError extends Error {}

function portNumber(text, source) {
  if (!/^\d{1,5}$/.test(text) || Number(text) > 65535) throw new UsageError(`${source} must be a port number from 0 to 65535`);
  return Number(text);
}

function basePath(text) {
  const base = text.replace(/\/+$/, '');
  if (base === '') return '';
  if (!/^(\/[A-Za-z0-9._~-]+)+$/.test(base)) throw new UsageError('--base must be a path such as /prefix');
  return base;
}

// Reads the command line and the launch environment (HOST, PORT, QUORBITAL_APP_DATA_DIR,
// QUORBITAL_INSTALLATION_KIND, WORKSPACE_DIR).
export function readSettings(argv, env, { fixturesAvailable }) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: 'string' },
      'port-file': { type: 'string' },
      fixtures: { type: 'boolean', default: false },
      'demo-records': { type: 'boolean', default: false },
      base: { type: 'string', default: '' },
      'ping-interval': { type: 'string' },
    },
    strict: true,
  });
  if (values.fixtures && !fixturesAvailable) throw new UsageError('Fixtures are not available in this build');
  if (values['demo-records'] && !fixturesAvailable) throw new UsageError('Demo records are not available in this build');
  const host = env.HOST || '127.0.0.1';
  // The service holds test controls and demo data: it never listens beyond this computer.
  if (!loopbackHost.test(host)) throw new UsageError('HOST must be a loopback address such as 127.0.0.1');
  const pingIntervalMs = values['ping-interval'] === undefined ? 25_000 : Number(values['ping-interval']);
  if (!Number.isSafeInteger(pingIntervalMs) || pingIntervalMs < 100 || pingIntervalMs > 300_000) {
    throw new UsageError('--ping-interval must be a number of milliseconds from 100 to 300000');
  }
  const appDataDir = env.QUORBITAL_APP_DATA_DIR || undefined;
  return {
    host: host === 'localhost' ? '127.0.0.1' : host,
    port: values.port !== undefined ? portNumber(values.port, '--port') : portNumber(env.PORT || '5173', 'PORT'),
    portFile: values['port-file'],
    fixtures: values.fixtures,
    demoRecords: values['demo-records'],
    base: basePath(values.base),
    pingIntervalMs,
    logDir: appDataDir ? join(appDataDir, 'logs') : undefined,
    installationKind: env.QUORBITAL_INSTALLATION_KIND || 'development',
    workspaceDir: env.WORKSPACE_DIR || join(env.HOME || '/tmp', 'workspace'),
  };
}

function writePortFile(file, port) {
  const temporary = `${file}.${process.pid}.tmp`;
  writeFileSync(temporary, `${port}\n`);
  renameSync(temporary, file);
}

// Runs the service until SIGINT or SIGTERM. `fixtureRoutes` is given only by builds that may
// offer the test controls.
export async function runFromCommandLine({ programName, fixtureRoutes }) {
  let settings;
  try {
    settings = readSettings(process.argv.slice(2), process.env, { fixturesAvailable: Boolean(fixtureRoutes) });
  } catch (error) {
    const fixtures = fixtureRoutes ? ' [--fixtures] [--demo-records]' : '';
    const usage = `Usage: ${programName} [--port N|0] [--port-file FILE]${fixtures} [--base /prefix] [--ping-interval MS]`;
    process.stderr.write(`${error.message}\n${usage}\n`);
    process.exit(2);
  }
  // A test run that names no workspace folder works in a temporary one, removed when the service ends.
  if (settings.fixtures && !process.env.WORKSPACE_DIR) {
    const temporary = mkdtempSync(join(tmpdir(), 'qb-workspace-'));
    settings.workspaceDir = temporary;
    process.on('exit', () => rmSync(temporary, { recursive: true, force: true }));
  }
  const log = createServiceLog({ logDir: settings.logDir });
  let service;
  try {
    service = await startService({
      ...settings,
      version: serviceVersion,
      log,
      fixtureRoutes: settings.fixtures ? fixtureRoutes : undefined,
      demoRecords: settings.demoRecords ? fixtureRoutes : undefined,
    });
  } catch (error) {
    log.error('service', `cannot listen on ${settings.host}:${settings.port}: ${error.message}`);
    process.stderr.write(`Cannot listen on ${settings.host}:${settings.port}: ${error.message}\n`);
    process.exit(1);
  }
  log.info(
    'service',
    `Quorbital reference service ${serviceVersion} listening on ${service.origin}${settings.base} (fixtures ${settings.fixtures ? 'on' : 'off'})`,
  );
  if (settings.portFile) writePortFile(settings.portFile, service.port);

  let stopping = false;
  const stop = (signal) => {
    if (stopping) return;
    stopping = true;
    log.info('service', `stopping on ${signal}`);
    setTimeout(() => process.exit(0), 3000).unref();
    service.close().then(() => process.exit(0));
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
}
