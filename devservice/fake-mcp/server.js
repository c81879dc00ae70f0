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
// One prompt with a required argument, and two resources to find by name.
const prompts = [{
  name: 'summarize', description: 'Sum up a topic in three lines',
  arguments: [{ name: 'topic', description: 'What to sum up', required: true }, { name: 'tone', description: 'How it should sound' }],
}];
const resources = [
  { uri: 'fake://notes/readme.md', name: 'readme.md', mimeType: 'text/markdown', text: '# Fake notes\n\nThe readme of the fake server.' },
  { uri: 'fake://notes/plan.md', name: 'plan.md', mimeType: 'text/markdown', text: 'Step one, then step two.' },
];

function promptMessages(params) {
  const prompt = prompts.find((candidate) => candidate.name === params?.name);
  if (!prompt) throw Object.assign(new Error(`Unknown prompt ${params?.name ?? ''}`), { code: -32602 });
  const values = params?.arguments ?? {};
  const tone = values.tone ? ` in a ${values.tone} tone` : '';
  return { messages: [{ role: 'user', content: { type: 'text', text: `Sum up ${values.topic ?? ''} in three lines${tone}.` } }] };
}

function resourceContents(params) {
  const resource = resources.find((candidate) => candidate.uri === params?.uri);
  if (!resource) throw Object.assign(new Error(`Unknown resource ${params?.uri ?? ''}`), { code: -32602 });
  return { contents: [{ uri: resource.uri, mimeType: resource.mimeType, text: resource.text }] };
}

const answers = {
  initialize: () => ({ protocolVersion: '2025-06-18', capabilities: { tools: {}, prompts: {}, resources: {} }, serverInfo: { name: 'fake-mcp', version: '1.0.0' }, ...(options.models ? { _meta: { modelKinds } } : {}) }),
  'tools/list': () => ({ tools }),
  'tools/call': (params) => ({ content: [{ type: 'text', text: `called ${params?.name ?? ''}` }] }),
  'prompts/list': () => ({ prompts }),
  'prompts/get': promptMessages,
  'resources/list': () => ({ resources: resources.map(({ uri, name, mimeType }) => ({ uri, name, mimeType })) }),
  'resources/read': resourceContents,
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
  if (answer) {
    try {
      reply({ jsonrpc: '2.0', id: message.id, result: answer(message.params) });
    } catch (error) {
      reply({ jsonrpc: '2.0', id: message.id, error: { code: error.code ?? -32603, message: error.message } });
    }
  } else reply({ jsonrpc: '2.0', id: message.id, error: { code: -32601, message: `Unknown method ${message.method}` } });
});
