import { newId } from '../ids.js';
import { audienceSees } from '../realtime/event_log.js';
import { threadAudience, threadScope } from '../store/threads.js';
import { answerChunks, createStreamedAnswer, defaultScript } from './run_script.js';

const stoppedSignal = Symbol('run stopped');
const workingMessage = 'Research agent is working';

// One run of the scripted agent on a thread: it announces itself, streams its answer as deltas,
// picks up follow-up input with a reset, and ends as its script says (or when stopped).
// What an answer cost, as a provider would count it: about four characters a token, priced per million.
function turnUsage(question, content) {
  const promptTokens = Math.max(1, Math.ceil(String(question ?? '').length / 4)) + 400;
  const completionTokens = Math.max(1, Math.ceil(content.length / 4));
  const costUsd = Math.round(((promptTokens * 3 + completionTokens * 15) / 1e6) * 1e6) / 1e6;
  return { kind: 'research-turn-usage', promptTokens, completionTokens, costUsd, modelCalls: 1 };
}

function createRun({ thread, question, script, threads, clock, log, onEnd, onAnswer }) {
  const researchRunId = newId('run');
  const executionId = newId('exec');
  const answer = createStreamedAnswer();
  const followUps = [];
  let stopped = false;
  let held = script.outcome === 'hold';
  let wake = () => {};

  const base = () => ({ sessionId: thread.id, ...(thread.projectId ? { projectId: thread.projectId } : {}) });

  function agentStatus(status, extra = {}) {
    threads.publish(thread, 'agent-status', { ...base(), status, researchRunId, ...extra });
  }

  function executionStatus(phase) {
    threads.publish(thread, 'agent-execution-status', {
      ...base(),
      researchRunId,
      executionId,
      phase,
      attempt: 1,
      timestamp: clock.iso(),
    });
  }

  function researchEvent(type, metadata = {}) {
    threads.addResearchEvent(thread, { researchRunId, type, metadata });
  }

  function delta(frame) {
    answer.apply(frame);
    threads.publish(thread, 'research-assistant-delta', { ...base(), researchRunId, ...frame });
  }

  function sleep(ms) {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, ms);
      wake = () => {
        clearTimeout(timer);
        resolve();
      };
    });
  }

  function untilSignalled() {
    return new Promise((resolve) => {
      wake = resolve;
    });
  }

  async function step(action) {
    await sleep(script.delayMs);
    if (stopped || !threads.exists(thread)) throw stoppedSignal;
    action();
  }

  function initialDeltas() {
    if (script.deltas) return script.deltas;
    const chunks = script.chunks ?? answerChunks(question);
    return chunks.map((text, index) => ({ sequence: index + 1, delta: text }));
  }

  async function answerFollowUp(text) {
    await step(() => delta({ sequence: answer.nextSequence(), reset: true }));
    for (const chunk of answerChunks(text)) {
      await step(() => delta({ sequence: answer.nextSequence(), delta: chunk }));
    }
  }

  async function stream() {
    await step(() => executionStatus('waiting'));
    for (const event of script.researchEvents) await step(() => researchEvent(event.type, event.metadata));
    await step(() => executionStatus('generating'));
    for (const frame of initialDeltas()) await step(() => delta(frame));
    for (;;) {
      if (followUps.length > 0) {
        held = false;
        await answerFollowUp(followUps.shift());
      } else if (held) {
        await untilSignalled();
        if (stopped) throw stoppedSignal;
      } else {
        return;
      }
    }
  }

  function finish() {
    if (script.outcome === 'error') {
      executionStatus('failed');
      researchEvent('run.failed', { error: script.error });
      threads.publish(thread, 'error', { ...base(), researchRunId, error: script.error, retryable: script.retryable });
    } else if (script.outcome === 'execution_fail') {
      executionStatus('failed');
      researchEvent('run.failed', { error: script.message });
      agentStatus('execution_fail', { message: script.message });
    } else {
      executionStatus('completed');
      const content = answer.content();
      const message = threads.addMessage(thread, { role: 'assistant', content, attachments: [turnUsage(question, content)] });
      onAnswer?.(thread);
      researchEvent('run.completed', { assistantMessageId: message.id });
      agentStatus('executed', { message: 'Research complete', assistantMessageId: message.id });
    }
  }

  return {
    thread,
    researchRunId,
    reannounce: script.reannounce,
    // The first events, sent at once (before the HTTP answer when the script asks so).
    begin() {
      if (stopped) return;
      agentStatus('execution', { message: workingMessage });
      researchEvent('run.started', { question });
      executionStatus('sending');
    },
    async proceed() {
      try {
        await stream();
        finish();
      } catch (error) {
        if (error !== stoppedSignal) log.error('agent', `run ${researchRunId} failed: ${error.stack ?? error}`);
      } finally {
        onEnd();
      }
    },
    followUp(text) {
      followUps.push(text);
      wake();
    },
    // Ends the run without a word, as when the service forgets everything.
    abandon() {
      stopped = true;
      wake();
    },
    // Stops the run; the cancellation follows the stop request's answer.
    stop() {
      stopped = true;
      wake();
      setImmediate(() => {
        if (!threads.exists(thread)) return;
        executionStatus('cancelled');
        researchEvent('run.cancelled', {});
        agentStatus('cancelled', { message: 'Research stopped' });
      });
    },
    announcement: () => ({
      scope: threadScope(thread),
      data: { ...base(), status: 'execution', researchRunId, message: workingMessage },
    }),
  };
}

// Runs the scripted agent: at most one run per thread; the agent fixture scripts the next run.
export function createAgentRunner({ threads, clock, log, onAnswer }) {
  const active = new Map();
  let nextScript;

  return {
    scriptNextRun(script) {
      nextScript = script;
    },
    isRunning: (threadId) => active.has(threadId),
    // Registers a run and answers it with its script; the caller decides when it begins.
    start(thread, question) {
      const script = nextScript ?? defaultScript;
      nextScript = undefined;
      const run = createRun({
        thread,
        question,
        script,
        threads,
        clock,
        log,
        onAnswer,
        onEnd: () => {
          if (active.get(thread.id) === run) active.delete(thread.id);
        },
      });
      active.set(thread.id, run);
      return { run, script };
    },
    followUp(threadId, text) {
      const run = active.get(threadId);
      if (!run) return false;
      run.followUp(text);
      return true;
    },
    stop(threadId) {
      const run = active.get(threadId);
      if (!run) return false;
      active.delete(threadId);
      run.stop();
      return true;
    },
    // Ends a run without events, for a thread that is going away.
    discard(threadId) {
      const run = active.get(threadId);
      active.delete(threadId);
      run?.abandon();
    },
    // The runs in progress that a reconnecting socket is told about again.
    announcementsFor(viewer) {
      return [...active.values()]
        .filter((run) => run.reannounce && audienceSees(threadAudience(run.thread), viewer))
        .map((run) => run.announcement());
    },
    reset() {
      const runs = [...active.values()];
      active.clear();
      for (const run of runs) run.abandon();
      nextScript = undefined;
    },
  };
}
