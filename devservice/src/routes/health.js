import { freemem, loadavg, totalmem, availableParallelism } from 'node:os';

function systemFigures() {
  const total = totalmem();
  const used = total - freemem();
  return {
    memory: { used, total, usedPercent: Math.round((used / total) * 1000) / 10 },
    loadAverage: loadavg(),
    cpuCount: availableParallelism(),
  };
}

export function healthRoutes(svc) {
  const { options, state } = svc;
  return [
    {
      method: 'GET',
      path: '/health',
      access: 'public',
      handler: () => {
        const heap = process.memoryUsage();
        const given = svc.control.health ?? {};
        return {
          body: {
            status: given.status ?? 'ok',
            version: 'version' in given ? given.version : options.version,
            uptime: Math.floor(process.uptime()),
            installationKind: options.installationKind,
            system: given.system ?? systemFigures(),
            checks: {
              memory: { heapUsed: heap.heapUsed, heapTotal: heap.heapTotal },
              database: { status: 'ok' },
              identity: { status: state.identityAvailable ? 'available' : 'unavailable' },
              llamaServer: given.llamaServer ?? { status: 'unavailable', role: 'embedding', errorCode: 'MODEL_NOT_CONFIGURED' },
            },
          },
        };
      },
    },
    {
      method: 'GET',
      path: '/health/identity',
      access: 'public',
      handler: () => ({
        body: {
          status: state.identityAvailable ? 'available' : 'unavailable',
          url: `${options.publicOrigin}${options.base}/sign-in`,
        },
      }),
    },
    {
      method: 'GET',
      path: '/health/database',
      access: 'session',
      handler: () => ({ body: { status: 'ok', databaseName: 'in-memory' } }),
    },
  ];
}
