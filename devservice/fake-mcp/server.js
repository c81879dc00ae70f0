#!/usr/bin/env node
// A small MCP server for tests and the demo: JSON-RPC 2.0 over standard input and output, one
// message a line. It is never part of the service's runtime archive.
//
//   --tools N           offer N tools, in groups of up to five ("Images", "Files", ...)
//   --fail-start TEXT   write TEXT to standard error and exit before answering anything
//   --report-env NAME   write the SHA-256 of the environment variable NAME to standard error
//   --models            bill by model: declare an image model kind with three models
import { createHash } from 'node:crypto';
import { createInterface } from 'node:readline';

const groupNames = ['Images', 'Files', 'Search', 'Notes', 'Media'];

function optionsOf(argv) {
  const options = { tools: 3, failStart: null, reportEnv: [], models: false };
  for (let index = 0; index < argv.length; index += 1) {
    const name = argv[index];
    const value = argv[index + 1];
    if (name === '--tools') options.tools = Math.max(0, Math.min(1000, Number.parseInt(value, 10) || 0));
    else if (name === '--fail-start') options.failStart = value ?? 'failed';
    else if (name === '--report-env') options.reportEnv.push(value ?? '');
    else if (name === '--models') {
      options.models = true;
      continue;
    } else continue;
    index += 1;
  }
  return options;
}

function toolsOf(count) {
  return Array.from({ length: count }, (_, index) => ({
    name: `tool_${index + 1}`,
    title: `Tool ${index + 1}`,
    description: `Answers call ${index + 1} of the fake server.`,
    annotations: { readOnlyHint: index % 3 === 0 },
    _meta: { group: groupNames[Math.floor(index / 5) % groupNames.length] },
  }));
}

const options = optionsOf(process.argv.slice(2));
if (options.failStart) {
  process.stderr.write(`${options.failStart}\n`);
  process.exit(1);
}
for (const name of options.reportEnv) {
  const digest = createHash('sha256').update(process.env[name] ?? '').digest('hex');
  process.stderr.write(`env ${name} sha256=${digest}\n`);
}
process.stderr.write(`fake MCP server ready with ${options.tools} tools\n`);

const tools = toolsOf(options.tools);
const modelKinds = [{
  key: 'image', name: 'Image models', default: 'fast-1', usual: [],
  models: [{ id: 'fast-1', name: 'Fast', description: 'Quick drafts' }, { id: 'best-2', name: 'Best', description: 'Slow, the finest' }, { id: 'edit-3', name: 'Edit' }],
}];
const answers = {
  initialize: () => ({ protocolVersion: '2025-06-18', capabilities: { tools: {} }, serverInfo: { name: 'fake-mcp', version: '1.0.0' }, ...(options.models ? { _meta: { modelKinds } } : {}) }),
  'tools/list': () => ({ tools }),
  'tools/call': (params) => ({ content: [{ type: 'text', text: `called ${params?.name ?? ''}` }] }),
};

function reply(message) {
  process.stdout.write(`${JSON.stringify(message)}\n`);
}

createInterface({ input: process.stdin }).on('line', (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    reply({ jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
    return;
  }
  if (message.id === undefined) return;
  const answer = answers[message.method];
  if (answer) reply({ jsonrpc: '2.0', id: message.id, result: answer(message.params) });
  else reply({ jsonrpc: '2.0', id: message.id, error: { code: -32601, message: `Unknown method ${message.method}` } });
});
