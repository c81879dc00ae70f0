import { createServer } from 'node:http';
import { createAgentRunner } from './agent/runner.js';
import { createClock } from './clock.js';
import { readBody } from './http/body.js';
import { corsResponseHeaders, isAllowedOrigin, preflightHeaders } from './http/cors.js';
import { dispatchApi, dispatchPlain } from './http/dispatch.js';
import { HttpError } from './http/errors.js';
import { sendEmpty, sendHtml, sendJson } from './http/respond.js';
import { createRouter } from './http/router.js';
import { approvalPageRoutes } from './pages/approval_page.js';
import { createEventLog } from './realtime/event_log.js';
import { createSocketChannel } from './realtime/socket_channel.js';
import { activityRoutes } from './routes/activity.js';
import { taskRunRoutes } from './routes/task_runs.js';
import { roadmapRoutes } from './routes/roadmaps.js';
import { configRoutes } from './routes/config.js';
import { languageRoutes } from './routes/language.js';
import { liveVoiceRoutes } from './routes/live_voice.js';
import { voiceSessionRoutes } from './routes/voice_sessions.js';
import { knowledgeRoutes } from './routes/knowledge.js';
import { localModelRoutes } from './routes/local_models.js';
import { modelCatalogRoutes } from './routes/model_catalog.js';
import { agentProviderRoutes } from './routes/agent_providers.js';
import { sessionRevalidateRoutes } from './routes/session_revalidate.js';
import { localModelServerRoutes } from './routes/local_model_servers.js';
import { webSearchRoutes } from './routes/web_search.js';
import { webCacheRoutes } from './routes/web_cache.js';
import { mcpRoutes } from './routes/mcp.js';
import { mcpThreadRoutes } from './routes/mcp_threads.js';
import { skillsRoutes } from './routes/skills.js';
import { directoryRoutes } from './routes/directories.js';
import { projectRoutes } from './routes/projects.js';
import { projectRemovalRoutes } from './routes/project_removal.js';
import { projectGitRoutes } from './routes/project_git.js';
import { projectStorageRoutes } from './routes/project_storage.js';
import { backupRoutes } from './routes/backup.js';
import { transferRoutes } from './routes/transfers.js';
import { prepareDemoFolders } from './store/demo_folders.js';
import { healthRoutes } from './routes/health.js';
import { notificationRoutes } from './routes/notifications.js';
import { researchRoutes } from './routes/research.js';
import { searchRoutes } from './routes/search.js';
import { signInRoutes } from './routes/sign_in.js';
import { teamRoutes } from './routes/teams.js';
import { threadRoutes } from './routes/threads.js';
import { serviceLogRoutes } from './routes/service_logs.js';
import { createServerUpdate, serverUpdateRoutes } from './routes/server_update.js';
import { createServiceLogs } from './store/service_logs.js';
import { seedDemoData } from './store/seed.js';
import { seedDemoRecords } from './demo_records.js';
import { createState } from './store/state.js';
import { createThreadStore } from './store/threads.js';
import { conversationRoutes, publishUsageUpdate } from './routes/conversation.js';
import { mcpViewRoutes } from './routes/mcp_views.js';
import { artifactRoutes } from './routes/artifacts.js';
import { taskCreationRoutes } from './routes/task_creation.js';
import { taskRoutes } from './routes/tasks.js';
import { runInspectionRoutes } from './routes/run_inspection.js';
import { planRoutes } from './routes/plan.js';
import { executionQueueRoutes } from './routes/queue.js';
import { projectFilesRoutes } from './routes/files.js';
import { statsRoutes } from './routes/stats.js';
import { jobRoutes } from './routes/jobs.js';
import { taskExecutionRoutes } from './routes/task_executions.js';

const apiPrefix = '/api/v1';
const eventsPath = `${apiPrefix}/ws/events`;
const maxLoggedRequests = 2000;
const sweepIntervalMs = 60_000;
const forgetAfterMs = 60 * 60 * 1000;

function splitUrl(url) {
  const index = url.indexOf('?');
  return index < 0 ? { rawPath: url, rawQuery: '' } : { rawPath: url.slice(0, index), rawQuery: url.slice(index + 1) };
}

const isEventsPath = (path) => path === eventsPath || path === `${eventsPath}/`;

function originHost(host) {
  return host.includes(':') ? `[${host}]` : host;
}

// Drops flows, tickets and sessions that can no longer be used, so memory does not grow forever.
function sweep(state, now) {
  for (const [id, flow] of state.flows) {
    if (now - flow.expiresAt > forgetAfterMs) {
      state.flows.delete(id);
      state.approvals.delete(flow.approvalId);
    }
  }
  for (const [digest, ticket] of state.tickets) {
    if (now - ticket.expiresAt > forgetAfterMs) state.tickets.delete(digest);
  }
  for (const [digest, session] of state.sessions) {
    if (now - session.expiresAt > forgetAfterMs) state.sessions.delete(digest);
  }
}

// Starts the reference service on host:port. `fixtureRoutes`, when given, adds the test controls
// under /__fixture/. Answers {port, origin, close()} once it listens.
export async function startService({
  host,
  port,
  base,
  version,
  log,
  installationKind,
  workspaceDir,
  pingIntervalMs = 25_000,
  fixtureRoutes,
  demoRecords,
}) {
  const clock = createClock();
  const state = createState();
  const events = createEventLog();
  const threads = createThreadStore({ state, clock, events });
  const runner = createAgentRunner({ threads, clock, log, onAnswer: (thread) => publishUsageUpdate(svc, thread) });
  const control = { requests: [], failRules: [], delayRules: [] };
  const options = { version, base, installationKind, publicOrigin: '', workspaceDir };

  const svc = { state, clock, events, threads, runner, control, options, log, sockets: undefined, serviceLogs: createServiceLogs() };
  svc.serverUpdate = createServerUpdate(svc);
  svc.resetState = () => {
    svc.mcpConnections?.stopAll();
    Object.assign(state, createState());
    svc.serviceLogs.reset();
    svc.serverUpdate.reset();
    seedDemoData(state, { now: clock.now(), workspaceDir, demoNotes: !fixtureRoutes });
    prepareDemoFolders(state, workspaceDir);
  };
  svc.resetState();
  svc.sockets = createSocketChannel({ state, clock, events, runs: runner, log, pingIntervalMs });

  const apiRouter = createRouter([
    ...healthRoutes(svc),
    ...signInRoutes(svc),
    ...teamRoutes(svc),
    ...languageRoutes(svc),
    ...configRoutes(svc),
    ...modelCatalogRoutes(svc),
    ...agentProviderRoutes(svc),
    ...sessionRevalidateRoutes(),
    ...localModelServerRoutes(svc),
    ...webSearchRoutes(svc),
    ...webCacheRoutes(svc),
    ...directoryRoutes(svc),
    ...localModelRoutes(svc),
    ...threadRoutes(svc),
    ...researchRoutes(svc),
    ...conversationRoutes(svc),
    ...taskCreationRoutes(svc),
    ...taskRoutes(svc),
    ...planRoutes(svc),
    ...activityRoutes(svc),
    ...taskRunRoutes(svc),
    ...runInspectionRoutes(svc),
    ...roadmapRoutes(svc),
    ...liveVoiceRoutes(svc),
    ...voiceSessionRoutes(svc),
    ...knowledgeRoutes(svc),
    ...projectRoutes(svc),
    ...projectRemovalRoutes(svc),
    ...projectGitRoutes(svc),
    ...projectStorageRoutes(svc),
    ...backupRoutes(svc),
    ...transferRoutes(svc),
    ...notificationRoutes(svc),
    ...searchRoutes(svc),
    ...serviceLogRoutes(svc),
    ...serverUpdateRoutes(svc),
    ...mcpViewRoutes(svc),
    ...artifactRoutes(svc),
    ...mcpRoutes(svc),
    ...mcpThreadRoutes(svc),
    ...skillsRoutes(svc),
    ...executionQueueRoutes(svc),
    ...projectFilesRoutes(svc),
    ...statsRoutes(svc),
    ...jobRoutes(svc),
    ...taskExecutionRoutes(svc),
  ]);
  const pageRouter = createRouter(approvalPageRoutes(svc));
  const fixtureRouter = fixtureRoutes ? createRouter(fixtureRoutes(svc)) : undefined;
  // A demo, never a test: `scripts/run --demo-service` asks for it, the tests never do.
  if (demoRecords) await seedDemoRecords(demoRecords(svc), { workspaceDir });

  function remember(entry) {
    if (!fixtureRouter) return;
    control.requests.push(entry);
    if (control.requests.length > maxLoggedRequests) control.requests.shift();
  }

  async function servePage(req, res, path) {
    try {
      const { route, params } = pageRouter.match(req.method, path);
      const form = req.method === 'POST' ? new URLSearchParams((await readBody(req, 4096)).toString('utf8')) : undefined;
      const result = route.handler({ params, form });
      sendHtml(res, result.status ?? 200, result.html);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      sendJson(res, error.status, error.body, error.headers);
    }
  }

  async function handle(req, res) {
    const started = Date.now();
    const { rawPath, rawQuery } = splitUrl(req.url);
    const origin = req.headers.origin;
    if (origin && !isAllowedOrigin(origin)) {
      sendJson(res, 403, { error: 'Origin not allowed', code: 'origin_forbidden' });
      return;
    }
    if (rawPath !== base && !rawPath.startsWith(`${base}/`)) {
      sendJson(res, 404, { error: 'Not found', code: 'not_found' });
      return;
    }
    const path = rawPath.slice(base.length) || '/';
    const responseHeaders = corsResponseHeaders(origin);

    if (req.method === 'OPTIONS' && req.headers['access-control-request-method']) {
      const headers = preflightHeaders(req);
      if (headers) sendEmpty(res, 204, headers);
      else sendJson(res, 403, { error: 'Preflight refused', code: 'cors_refused' });
      return;
    }
    if (isEventsPath(path)) {
      for (const [name, value] of Object.entries(responseHeaders)) res.setHeader(name, value);
      svc.sockets.handleRequest(req, res);
      return;
    }
    const query = new URLSearchParams(rawQuery);
    if (path.startsWith(`${apiPrefix}/`)) {
      const entry = await dispatchApi({
        svc,
        router: apiRouter,
        req,
        res,
        path: rawPath,
        apiPath: path.slice(apiPrefix.length),
        query,
        responseHeaders,
      });
      remember(entry);
      log.info('http', `${req.method} ${entry.path} ${entry.status} ${Date.now() - started}ms`);
      return;
    }
    if (fixtureRouter && path.startsWith('/__fixture/')) {
      await dispatchPlain({ router: fixtureRouter, req, res, path, query, responseHeaders, log });
      return;
    }
    if (path.startsWith('/sign-in/')) {
      await servePage(req, res, path);
      log.info('http', `${req.method} ${base}/sign-in/… ${res.statusCode}`);
      return;
    }
    sendJson(res, 404, { error: 'Not found', code: 'not_found', details: `No route for ${req.method} ${rawPath}` }, responseHeaders);
  }

  function refuseUpgrade(socket, status, reason) {
    socket.end(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      log.error('http', `request failed: ${error.stack ?? error}`);
      if (!res.headersSent) sendJson(res, 500, { error: 'Internal server error' });
      else res.destroy();
    });
  });
  server.on('upgrade', (req, socket, head) => {
    const { rawPath } = splitUrl(req.url);
    const origin = req.headers.origin;
    if (origin && !isAllowedOrigin(origin)) {
      refuseUpgrade(socket, 403, 'Forbidden');
      return;
    }
    if (!rawPath.startsWith(base) || !isEventsPath(rawPath.slice(base.length))) {
      refuseUpgrade(socket, 404, 'Not Found');
      return;
    }
    svc.sockets.handleUpgrade(req, socket, head);
  });
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host, port }, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const boundPort = server.address().port;
  options.publicOrigin = `http://${originHost(host)}:${boundPort}`;
  const sweeper = setInterval(() => sweep(state, clock.now()), sweepIntervalMs);
  sweeper.unref();

  return {
    port: boundPort,
    origin: options.publicOrigin,
    async close() {
      clearInterval(sweeper);
      svc.mcpConnections.stopAll();
      runner.reset();
      await svc.sockets.close();
      await new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}
