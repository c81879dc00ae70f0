import { after, before, beforeEach } from 'node:test';
import { startReferenceService } from './devservice.js';
import { assertBuiltInterface, webDist } from './interface.js';
import { serveStaticDirectory } from './static_server.js';

// Registers the hooks of a test file that drives the built interface against the reference
// service: both start before the file's first test and stop after its last; with `resetEach`
// the service forgets before each test what the ones before it did. Answers `server` and
// `service`, which hold the running static server and reference service from the first test on.
export function servedInterfaceAndService({ resetEach = true } = {}) {
  const server = {};
  const service = {};
  before(async () => {
    assertBuiltInterface();
    Object.assign(server, await serveStaticDirectory(webDist));
    Object.assign(service, await startReferenceService());
  });
  after(async () => {
    await service.stop?.();
    await server.close?.();
  });
  if (resetEach) beforeEach(() => service.reset());
  return { server, service };
}
