// The work log in Node: turning 10,000 parsed research events into execution messages, work entries
// and groups, beside parsing the same events' JSON in the same run; and redacting secrets in outputs
// of 1 and 4 MiB full of near misses. Prints name=value medians of 3 runs.
import { median } from './lib/stats.mjs';
import { importWebModule } from './lib/web-module.mjs';

const runs = 3;


async function loadWorkLog() {
  const entry = `
    export { researchEventMessages } from './app/utils/research/conversation-list'
    export { workMessages, workGroups } from './app/utils/research/work-log'
    export { redactSecrets } from './app/utils/tool-call-labels'
  `;
  return importWebModule(entry, 'work-log');
}

const tools = ['file_read', 'shell_execute', 'search_in_files', 'createTask', 'knowledge_store', 'mcp__maps__route'];

// Each call starts and completes; every tenth event is the agent's text.
function eventsJson(count) {
  const events = [];
  for (let sequence = 1; events.length < count; sequence += 1) {
    if (sequence % 10 === 0) {
      events.push({ id: `e${sequence}`, researchRunId: 'run', sequence, type: 'agent.text', metadata: { text: `Step ${sequence}` }, createdAt: new Date(sequence * 1000).toISOString() });
      continue;
    }
    const call = Math.floor(sequence / 2);
    const toolName = tools[call % tools.length];
    const type = sequence % 2 ? 'tool_call.started' : 'tool_call.completed';
    events.push({
      id: `e${sequence}`, researchRunId: 'run', sequence, type, createdAt: new Date(sequence * 1000).toISOString(),
      metadata: { toolCallId: `c${call}`, toolName, arguments: JSON.stringify({ filename: `src/file-${call}.ts`, command: `make test-${call}`, pattern: 'TODO' }), output: `ok ${call}` },
    });
  }
  return JSON.stringify(events);
}

function nearMissOutput(bytes) {
  const chunk = 'eyJabcdefgh.eyJ -----BEGIN PRIVATE KEY----- --token= bearer sk-short token password max_tokens: 5 https://host.test/x ghp_short\n';
  return chunk.repeat(Math.ceil(bytes / chunk.length)).slice(0, bytes) + ' token=abc';
}

function time(work) {
  const started = performance.now();
  work();
  return performance.now() - started;
}

const module = await loadWorkLog();
const json = eventsJson(10_000);
const output1 = nearMissOutput(1024 * 1024);
const output4 = nearMissOutput(4 * 1024 * 1024);
const figures = { baseline: [], pipeline: [], redact1: [], redact4: [] };
for (let run = 0; run < runs; run += 1) {
  figures.baseline.push(time(() => JSON.parse(json)));
  // The merge, entries and groups of freshly parsed events; the parse is the baseline, not part of the span.
  const events = JSON.parse(json);
  figures.pipeline.push(time(() => {
    const messages = module.workMessages(module.researchEventMessages(events));
    for (const message of messages) if (message.work) module.workGroups(message.work);
  }));
  figures.redact1.push(time(() => module.redactSecrets(output1)));
  figures.redact4.push(time(() => module.redactSecrets(output4)));
}
const m = Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
console.log(`node.parse_ms=${m.baseline.toFixed(2)}`);
console.log(`node.entries_ms=${m.pipeline.toFixed(2)}`);
console.log(`node.entries_ratio=${(m.pipeline / m.baseline).toFixed(2)}`);
console.log(`redact.1mib_ms=${m.redact1.toFixed(2)}`);
console.log(`redact.4mib_ms=${m.redact4.toFixed(2)}`);
console.log(`redact.ratio=${(m.redact4 / m.redact1).toFixed(2)}`);
