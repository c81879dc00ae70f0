import { spawn } from 'node:child_process';
import { redactSecrets } from '../log/redact.js';

const maxLogLines = 200;
const mask = '••••';
// The service's own environment a command server inherits; everything else it gets is named.
const inheritedNames = ['PATH', 'HOME', 'LANG', 'TMPDIR', 'SYSTEMROOT'];

// "${VAR}" and "${VAR}" inside a value read the service's environment; a missing one is empty.
export function expandEnvironment(value, environment = process.env) {
  return String(value).replace(/\$\{([A-Za-z_][A-Za-z0-9_]*)\}/g, (_, name) => environment[name] ?? '');
}

function secretValuesOf(record) {
  const values = [...Object.values(record.env ?? {}), ...Object.values(record.headers ?? {})].map((value) => expandEnvironment(value));
  return values.filter((value) => value.length >= 4);
}

// A line the server wrote, without any secret it was given and without what looks like one.
export function maskedLogLine(record, line) {
  let text = String(line);
  for (const secret of secretValuesOf(record)) text = text.split(secret).join(mask);
  return redactSecrets(text);
}

function appendLog(record, line) {
  record.log.push(maskedLogLine(record, line));
  if (record.log.length > maxLogLines) record.log.splice(0, record.log.length - maxLogLines);
}

function baseEnvironment() {
  return Object.fromEntries(inheritedNames.filter((name) => process.env[name] !== undefined).map((name) => [name, process.env[name]]));
}

// Starts and stops the command servers: each one is a process started with its argument list (no
// shell), spoken to in JSON-RPC over its standard input and output. `onChange(record)` follows
// every status change.
export function createMcpConnections({ onChange }) {
  const running = new Set();

  function setStatus(record, status, error = null) {
    record.status = status;
    record.error = error;
    onChange(record);
  }

  function stop(record) {
    const connection = record.connection;
    if (!connection) return;
    record.connection = null;
    running.delete(connection);
    clearTimeout(connection.timer);
    connection.child.kill('SIGTERM');
  }

  function request(connection, method, params) {
    const id = (connection.nextId += 1);
    connection.child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
    return new Promise((resolve, reject) => connection.waiting.set(id, { resolve, reject }));
  }

  function onLine(connection, line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    const waiting = connection.waiting.get(message.id);
    if (!waiting) return;
    connection.waiting.delete(message.id);
    if (message.error) waiting.reject(new Error(message.error.message ?? 'The server refused the request.'));
    else waiting.resolve(message.result);
  }

  function toolsOf(list) {
    return (Array.isArray(list) ? list : [])
      .filter((tool) => tool && typeof tool.name === 'string')
      .map((tool) => ({
        name: tool.name,
        title: typeof tool.title === 'string' ? tool.title : '',
        description: typeof tool.description === 'string' ? tool.description : '',
        readOnly: tool.annotations?.readOnlyHint === true,
        group: typeof tool._meta?.group === 'string' ? tool._meta.group : null,
      }));
  }

  function startCommand(record, onTools) {
    const child = spawn(record.command, record.args ?? [], {
      env: { ...baseEnvironment(), ...Object.fromEntries(Object.entries(record.env ?? {}).map(([name, value]) => [name, expandEnvironment(value)])) },
      stdio: ['pipe', 'pipe', 'pipe'],
      shell: false,
    });
    const connection = { child, nextId: 0, waiting: new Map(), timer: null, buffer: '', errorBuffer: '', lastError: '' };
    record.connection = connection;
    running.add(connection);
    setStatus(record, 'connecting');
    const current = () => record.connection === connection;
    const fail = (text) => {
      if (!current()) return;
      stop(record);
      setStatus(record, 'failed', text);
    };
    connection.timer = setTimeout(
      () => fail(`The server did not answer within ${Math.round(record.startTimeoutMs / 1000)} s.`),
      record.startTimeoutMs,
    );
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      connection.buffer += chunk;
      const lines = connection.buffer.split('\n');
      connection.buffer = lines.pop();
      for (const line of lines) onLine(connection, line);
    });
    child.stderr.on('data', (chunk) => {
      connection.errorBuffer += chunk;
      const lines = connection.errorBuffer.split('\n');
      connection.errorBuffer = lines.pop();
      for (const line of lines.filter((text) => text.trim())) {
        appendLog(record, line);
        connection.lastError = maskedLogLine(record, line.trim());
      }
    });
    child.on('error', (error) => fail(maskedLogLine(record, `The command could not start: ${error.message}`)));
    child.on('exit', (code) => {
      running.delete(connection);
      if (current()) fail(connection.lastError || `The server stopped (exit code ${code}).`);
    });
    child.stdin.on('error', () => {});
    (async () => {
      try {
        const started = await request(connection, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'quorbital-devservice', version: '1' } });
        connection.child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' })}\n`);
        const listed = await request(connection, 'tools/list', {});
        if (!current()) return;
        clearTimeout(connection.timer);
        onTools(toolsOf(listed?.tools), Array.isArray(started?._meta?.modelKinds) ? started._meta.modelKinds : []);
        setStatus(record, 'connected');
      } catch (error) {
        fail(maskedLogLine(record, error.message));
      }
    })();
  }

  return {
    // Connects a server that may run: a command is started, an address waits until it is used.
    start(record, onTools) {
      stop(record);
      if (record.transport === 'stdio') startCommand(record, onTools);
      else setStatus(record, 'idle');
    },
    stop(record, status = 'off') {
      stop(record);
      setStatus(record, status);
    },
    // Asks a running command server one request; an address server or a stopped one has nothing
    // to answer with.
    ask(record, method, params) {
      const connection = record.connection;
      if (!connection || record.status !== 'connected') return Promise.reject(new Error('The server is not running.'));
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`The server did not answer within ${Math.round(record.callTimeoutMs / 1000)} s.`)), record.callTimeoutMs);
        request(connection, method, params).then(resolve, reject).finally(() => clearTimeout(timer));
      });
    },
    stopAll() {
      for (const connection of running) connection.child.kill('SIGTERM');
      running.clear();
    },
  };
}
