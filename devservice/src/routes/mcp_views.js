import { badRequest, HttpError, notFound } from '../http/errors.js';
import { arrayField, booleanField, objectBody, objectField, stringField } from '../http/validate.js';
import { digestOf, newId, newSecret } from '../ids.js';
import { kindOfMimeType, putArtifact } from '../store/artifacts.js';

// MCP app views of a thread's tool calls. Each GET of a view issues a new one-time ticket (60 s);
// the view's document is served once for it, without a session, under a restrictive policy of its
// own, and the request log never shows the ticket. The view's tool calls are scripted per tool, its
// downloads are kept as artifacts and announced with "mcp:view-kept"; a running call can be stopped.
const ticketLifetimeMs = 60_000;
export const viewDocumentPolicy = [
  "default-src 'none'", "script-src 'unsafe-inline'", "style-src 'unsafe-inline'", 'img-src data: blob:',
  "connect-src 'none'", "form-action 'none'", "base-uri 'none'", 'sandbox allow-scripts',
].join('; ');

const viewKey = (sessionId, toolCallId) => `${sessionId}\n${toolCallId}`;

export function maskedViewPath(path) {
  return path.replace(/\/mcp-views\/[^/?]+/, '/mcp-views/…');
}

export function mcpViewRoutes(svc) {
  const { state, threads, clock } = svc;

  function visibleView(params, scope) {
    const thread = threads.visible(params.id, scope);
    if (!thread) throw notFound('Research session not found');
    return { thread, view: state.mcpViews.get(viewKey(thread.id, params.call)) };
  }

  function existingView(params, scope) {
    const found = visibleView(params, scope);
    if (!found.view) throw notFound('This tool call has no view');
    return found;
  }

  function callTool({ params, body, scope }) {
    const { view } = existingView(params, scope);
    const input = objectBody(body);
    const name = stringField(input, 'name', { required: true, maxLength: 200 });
    if (input.arguments !== undefined && objectField(input, 'arguments') === undefined) throw badRequest('arguments must be an object');
    const scripted = view.tools[name];
    if (!scripted) throw badRequest(`The view's server offers no tool named ${name}`);
    if (scripted.error) throw new HttpError(502, { error: scripted.error });
    view.calls.push({ name, arguments: input.arguments ?? {}, mode: input.mode ?? null });
    return { body: { result: scripted.result ?? {} } };
  }

  function keptArtifact(view, item, index) {
    const resource = objectField(item, 'resource');
    const text = resource && typeof resource.text === 'string' ? resource.text : undefined;
    const blob = resource && typeof resource.blob === 'string' ? resource.blob : undefined;
    if (text === undefined && blob === undefined) throw badRequest(`Content ${index + 1} needs a resource with text or blob`);
    if (blob !== undefined && !/^[A-Za-z0-9+/]*={0,2}$/.test(blob)) throw badRequest(`Content ${index + 1} holds a blob that is not Base64`);
    const uri = stringField(resource, 'uri', { maxLength: 2000 }) ?? '';
    const name = uri.split('/').pop() || `file-${index + 1}`;
    const content = text !== undefined ? Buffer.from(text, 'utf8') : Buffer.from(blob, 'base64');
    const mimeType = stringField(resource, 'mimeType', { maxLength: 200 }) ?? 'application/octet-stream';
    const artifact = {
      id: newId('artifact'), name, mimeType, kind: kindOfMimeType(mimeType),
      bytes: content.length, state: 'kept', serverName: view.view.serverName, tool: view.view.tool, createdAt: clock.iso(),
      call: { serverName: view.view.serverName, tool: view.view.tool, arguments: view.view.arguments ?? {} }, madeAt: clock.iso(),
    };
    return { artifact, content };
  }

  function download({ params, body, scope }) {
    const { thread, view } = existingView(params, scope);
    const contents = arrayField(objectBody(body), 'contents', { required: true, maxItems: 20 });
    const made = contents.map((item, index) => keptArtifact(view, item, index));
    const artifacts = made.map(({ artifact, content }) => putArtifact(state.artifacts, thread.id, artifact, content).record);
    view.kept.push(...artifacts);
    threads.publish(thread, 'mcp:view-kept', { toolCallId: params.call, artifacts });
    return { body: { artifacts } };
  }

  function serveDocument({ params }) {
    const digest = digestOf(params.ticket);
    const ticket = state.mcpViewTickets.get(digest);
    if (!ticket) throw notFound('No view for this address');
    if (ticket.usedAt || ticket.expiresAt <= clock.now()) throw new HttpError(410, { error: 'This view address was already used or has expired' });
    ticket.usedAt = clock.now();
    const view = state.mcpViews.get(ticket.key);
    if (!view) throw notFound('No view for this address');
    return { bytes: Buffer.from(view.html, 'utf8'), contentType: 'text/html; charset=utf-8', headers: { 'Content-Security-Policy': viewDocumentPolicy, 'Referrer-Policy': 'no-referrer' } };
  }

  return [
    {
      method: 'GET',
      path: '/chat/sessions/:id/views/:call',
      access: 'session',
      handler: ({ params, scope }) => {
        const { thread, view } = visibleView(params, scope);
        if (!view) return { body: { view: null, kept: [] } };
        const ticket = newSecret('mcpview');
        state.mcpViewTickets.set(digestOf(ticket), { key: viewKey(thread.id, params.call), expiresAt: clock.now() + ticketLifetimeMs, usedAt: null });
        return { body: { view: { ...view.view, ticket }, kept: view.kept } };
      },
    },
    { method: 'POST', path: '/chat/sessions/:id/views/:call/call', access: 'session', handler: callTool },
    { method: 'POST', path: '/chat/sessions/:id/views/:call/download', access: 'session', handler: download },
    {
      method: 'POST',
      path: '/chat/sessions/:id/mcp/calls/:call/stop',
      access: 'session',
      handler: ({ params, scope }) => {
        const thread = threads.visible(params.id, scope);
        if (!thread) throw notFound('Research session not found');
        const call = state.mcpCalls.get(viewKey(thread.id, params.call));
        if (!call?.running) throw notFound('This call is not running');
        call.running = false;
        return { body: { ok: true } };
      },
    },
    { method: 'GET', path: '/mcp-views/:ticket', maskPath: maskedViewPath, handler: serveDocument },
  ];
}

// Test control: POST /__fixture/mcp-view {sessionId, toolCallId, view, html, tools, kept} gives a tool
// call a view; POST /__fixture/mcp-call {sessionId, toolCallId, running} marks an MCP call running.
export function mcpViewFixtureRoutes(svc) {
  const { state } = svc;

  function thread(input) {
    const sessionId = stringField(input, 'sessionId', { required: true, maxLength: 200 });
    if (!state.threads.get(sessionId)) throw notFound('Research session not found');
    return sessionId;
  }

  function addView(body) {
    const input = objectBody(body);
    const sessionId = thread(input);
    const toolCallId = stringField(input, 'toolCallId', { required: true, maxLength: 200 });
    const view = objectField(input, 'view', { required: true });
    const html = stringField(input, 'html', { required: true, trim: false, maxLength: 1_000_000 });
    state.mcpViews.set(viewKey(sessionId, toolCallId), {
      view: {
        serverName: stringField(view, 'serverName', { required: true, maxLength: 200 }),
        tool: stringField(view, 'tool', { required: true, maxLength: 200 }),
        arguments: view.arguments ?? {},
        result: view.result ?? null,
        prefersBorder: view.prefersBorder !== false,
      },
      html,
      tools: objectField(input, 'tools') ?? {},
      kept: arrayField(input, 'kept') ?? [],
      calls: [],
    });
    return { body: { ok: true } };
  }

  function markCall(body) {
    const input = objectBody(body);
    const sessionId = thread(input);
    const toolCallId = stringField(input, 'toolCallId', { required: true, maxLength: 200 });
    state.mcpCalls.set(viewKey(sessionId, toolCallId), { running: booleanField(input, 'running') !== false });
    return { body: { ok: true } };
  }

  function viewCalls(body) {
    const input = objectBody(body);
    const view = state.mcpViews.get(viewKey(thread(input), stringField(input, 'toolCallId', { required: true, maxLength: 200 })));
    return { body: { calls: view?.calls ?? [] } };
  }

  return [
    { method: 'POST', path: '/__fixture/mcp-view', handler: ({ body }) => addView(body) },
    { method: 'POST', path: '/__fixture/mcp-call', handler: ({ body }) => markCall(body) },
    { method: 'POST', path: '/__fixture/mcp-view-calls', handler: ({ body }) => viewCalls(body) },
  ];
}
