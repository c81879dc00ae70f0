// Voice turn benchmark, the interface's share: in the Live window's page (Chromium, the native side
// scripted in the page, the reference service answering at once), from the final transcript to the
// turn's request, and from the arrival of the answer's first sentence to its being queued for
// speech. The audio legs (end of turn, recognition, synthesis) happen in the native core and are not
// part of this figure. Prints name=value lines: medians and p95 over 10 turns, in milliseconds.
// Run with `scripts/bench voice-turn` (needs the built interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { launchChromium } from '../tests/e2e/browser/harness/chromium.js';
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, localServiceProfile, webDist } from '../tests/e2e/browser/harness/interface.js';
import { seedLocalStorage } from '../tests/e2e/browser/harness/local_storage.js';
import { installScriptedDesktop } from '../tests/e2e/browser/harness/scripted_desktop.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { median, percentile } from './lib/stats.mjs';

const runs = Number(process.env.QB_BENCH_RUNS ?? 10);
const thread = 'thread-bench';


// Times, in the page's clock, when each answer frame arrived and when each command was invoked.
function watchTimes() {
  const Native = window.WebSocket;
  window.__frames = [];
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data === 'string' && event.data.includes('assistant-delta')) window.__frames.push(performance.now());
      });
    }
  };
}

async function main() {
  assertBuiltInterface();
  const server = await serveStaticDirectory(webDist);
  const service = await startReferenceService();
  const browser = await launchChromium({ locale: 'en-US', viewport: { width: 560, height: 380 } });
  try {
    const { token } = await service.fixture('session', { action: 'issue' });
    await service.fixture('seed', { threads: [{ id: thread, projectId: 'project-demo', title: 'Bench', messages: [] }] });
    const profile = { ...localServiceProfile(service), activeTeamId: 'team-demo' };
    const configKey = `quorbital:user-ui-config:v1:${encodeURIComponent(`${service.endpoint}:user-demo`)}`;
    await seedLocalStorage(browser.context, server.origin, {
      'quorbital-service-profiles-v1': { profiles: [profile], activeProfileId: profile.id },
      [configKey]: { audio: { enabled: true, voiceSounds: false, pauseBeforeAnswer: 'short' } },
      'quorbital:live-target:v1:current': { sessionId: thread, projectId: 'project-demo', title: 'Bench' },
    });
    const catalog = [
      { modelId: 'whisper-small-multilingual', kind: 'speech-to-text', language: null, name: 'Whisper', description: '', downloaded: true, selected: true, downloadBytes: 1, downloadGroup: null },
      { modelId: 'sherpa-piper-ryan-us-medium-int8', kind: 'text-to-speech', language: 'en', name: 'Ryan', description: '', downloaded: true, selected: true, downloadBytes: 1, downloadGroup: null },
    ];
    await installScriptedDesktop(browser.context, { token, windowLabel: 'live', speechCompletes: true, answers: { voice_model_catalog: catalog, voice_start_auto_monitoring: 1 } });
    await browser.context.addInitScript(watchTimes);
    const page = await browser.newPage();
    await page.goto(`${server.origin}/live`);
    await page.getByTestId('live-panel').waitFor();
    await page.evaluate(() => window.__scriptedDesktop.send('live-anywhere', { action: 'talk' }));
    await page.getByTestId('live-state').filter({ hasText: 'Listening' }).waitFor();
    await page.waitForTimeout(500);

    const toRequest = [];
    const toQueue = [];
    const waited = [];
    for (let run = 1; run <= runs; run++) {
      await service.fixture('voice-answer', { steps: [{ delta: `Answer number ${run} is ready. ` }, { delta: 'More follows.' }] });
      const times = await page.evaluate(async (utterance) => {
        const calls = window.__scriptedDesktop.calls;
        const from = calls.length;
        const frames = window.__frames.length;
        window.__scriptedDesktop.send('voice-auto-speech-state', { monitorId: 1, utteranceId: utterance, state: 'speech' });
        const heardAt = performance.now();
        window.__scriptedDesktop.send('voice-auto-transcript', { monitorId: 1, utteranceId: utterance, text: `question ${utterance}`, isFinal: true, error: null });
        const seen = (predicate) => calls.slice(from).find(predicate);
        const started = performance.now();
        return await new Promise((resolve, reject) => {
          const check = () => {
            const request = seen((call) => call.command === 'plugin:http|fetch' && String(call.args.url).endsWith('/turns'));
            const queued = seen((call) => call.command === 'voice_enqueue_speech');
            if (request && queued && window.__frames.length > frames) {
              resolve({ heardAt, requestAt: request.at, queuedAt: queued.at, frameAt: window.__frames[frames] });
            } else if (performance.now() - started > 10_000) {
              reject(new Error('the answer did not come'));
            } else {
              setTimeout(check, 1);
            }
          };
          check();
        });
      }, run);
      toRequest.push(times.requestAt - times.heardAt);
      toQueue.push(times.queuedAt - times.frameAt);
      waited.push(times.frameAt - times.requestAt);
      await page.getByTestId('live-state').filter({ hasText: 'Listening' }).waitFor();
      await page.waitForTimeout(100);
    }
    const share = toRequest.map((value, index) => value + toQueue[index]);
    const figures = {
      'engine.share_ms.median': median(share), 'engine.share_ms.p95': percentile(share, 0.95),
      'engine.to_request_ms.median': median(toRequest), 'engine.to_queue_ms.median': median(toQueue),
      'service.answer_wait_ms.median': median(waited),
    };
    for (const [name, value] of Object.entries(figures)) console.log(`${name}=${value.toFixed(1)}`);
    console.log(`runs=${runs}`);
    console.log(`engine.share_target_met=${median(share) <= 30}`);
  } finally {
    await browser.close();
    await service.stop();
    await server.close();
  }
}

await main();
