import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { answeredRequests, localServiceProfile } from './harness/interface.js';
import { seedLocalStorage } from './harness/local_storage.js';
import { installScriptedDesktop } from './harness/scripted_desktop.js';
import { servedInterfaceAndService } from './harness/suite.js';

// The voice pages as the desktop windows show them, with the native side scripted in the page.
const { server, service } = servedInterfaceAndService();
const screenshots = process.env.QUORBITAL_SCREENSHOT_DIR;

async function keepScreenshots(page, name) {
  if (!screenshots) return;
  mkdirSync(screenshots, { recursive: true });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((wanted) => document.documentElement.classList.contains(wanted), scheme);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(screenshots, `${name}-${scheme}.png`), fullPage: true });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

const row = (modelId, kind, language, extra = {}) => ({
  modelId, kind, language, name: extra.name ?? modelId, description: `${extra.name ?? modelId}: a test model.`, downloaded: true,
  selected: false, downloadBytes: 63_201_280, downloadGroup: null, ...extra,
});

const catalog = [
  row('whisper-tiny-multilingual', 'speech-to-text', null, { name: 'Whisper tiny', downloaded: false }),
  row('whisper-small-multilingual', 'speech-to-text', null, { name: 'Whisper small', selected: true }),
  row('sherpa-piper-ryan-us-medium-int8', 'text-to-speech', 'en', { name: 'Ryan', selected: true }),
  row('sherpa-piper-amy-us-medium', 'text-to-speech', 'en', { name: 'Amy', downloaded: false }),
  row('kokoro-af-heart', 'text-to-speech', 'en', { name: 'Heart', downloaded: false, downloadGroup: 'kokoro-voices' }),
  row('sherpa-piper-ru-medium', 'text-to-speech', 'ru', { name: 'Irina' }),
  row('speech-detector', 'speech-detector', null, { name: 'Speech detector', description: 'Tells speech from other sound.' }),
];

async function desktopWindow({ windowLabel = 'main', audio = {}, storage = {}, speechCompletes = false, locale = 'en-US' } = {}) {
  const { token } = await service.fixture('session', { action: 'issue' });
  const browser = await launchChromium({ locale, viewport: windowLabel === 'live' ? { width: 560, height: 380 } : undefined });
  const { context } = browser;
  const profile = { ...localServiceProfile(service), activeTeamId: 'team-demo' };
  const configKey = `quorbital:user-ui-config:v1:${encodeURIComponent(`${service.endpoint}:user-demo`)}`;
  await seedLocalStorage(context, server.origin, {
    'quorbital-service-profiles-v1': { profiles: [profile], activeProfileId: profile.id },
    [configKey]: { audio: { enabled: true, voiceSounds: false, ...audio } },
    ...storage,
  });
  await installScriptedDesktop(context, {
    token,
    windowLabel,
    speechCompletes,
    answers: {
      voice_model_catalog: catalog,
      voice_input_devices: [{ name: 'Built-in Audio', isDefault: true }, { name: 'Headset', isDefault: false }],
      voice_recognition_device: { backend: 'CPU', graphicsProcessor: null, loadedOn: 'cpu', gpuFailed: false },
      voice_start_auto_monitoring: 1,
    },
  });
  return { browser, page: await context.newPage(), token };
}

const calls = (page, command) => page.evaluate((name) => window.__scriptedDesktop.calls.filter((call) => call.command === name).map((call) => call.args), command);

describe('the voice pages in a desktop window', () => {
  it('shows the voices, recognition, microphone and where recognition runs, and plays a voice\'s sample', async () => {
    const { browser, page } = await desktopWindow({ audio: { microphoneInputDevice: 'USB mic', followAppLanguage: false } });
    try {
      await page.goto(`${server.origin}/settings/voice`);
      await page.getByTestId('voice-card-sherpa-piper-ryan-us-medium-int8').waitFor();
      assert.equal(await page.getByTestId('voice-card-sherpa-piper-ru-medium').count(), 0, 'only the language\'s voices');
      await page.getByText('CPU · this build has no graphics processor support').waitFor();
      await page.getByText('Whisper small · in use').waitFor();
      await page.getByText('On this computer · in use').waitFor();
      assert.match(await page.locator('#microphone-input-device').innerText(), /USB mic \(unavailable\)/u);
      await page.getByRole('radio', { name: 'Use and hear Ryan' }).click();
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'voice_speak'));
      assert.deepEqual(await calls(page, 'voice_speak'), [{ text: 'Hello. This is how I sound when I read your answers.', speed: 1 }]);
      assert.equal(await page.getByRole('radio', { name: 'Heart, not on this computer' }).isDisabled(), true);
      await keepScreenshots(page, 'settings-voice-desktop');
    } finally {
      await browser.close();
    }
  });

  it('shows the system rows of the notifications and holds the second while system notifications are off', async () => {
    const { browser, page } = await desktopWindow();
    try {
      await page.goto(`${server.origin}/settings/notifications`);
      const looking = page.getByRole('switch', { name: 'Not while I am looking at it' });
      await looking.waitFor();
      await page.getByRole('switch', { name: 'System notifications' }).click();
      await page.waitForFunction(() => document.querySelector('#notify-not-while-looking')?.hasAttribute('disabled'));
      assert.equal(await looking.getAttribute('aria-checked'), 'true');
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'set_background_notification_preferences' && call.args.preferences.system === false));
    } finally {
      await browser.close();
    }
  });

  it('talks in the Live window: the shortcut begins, the heard words go to the thread, and the answer is spoken', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-live', projectId: 'project-demo', title: 'Release notes', messages: [] }] });
    await service.fixture('voice-answer', { steps: [{ delta: 'The release is ready. ' }, { delta: 'Two fixes went in.' }] });
    const { browser, page } = await desktopWindow({
      windowLabel: 'live',
      storage: { 'quorbital:live-target:v1:current': { sessionId: 'thread-live', projectId: 'project-demo', title: 'Release notes' } },
    });
    try {
      await page.goto(`${server.origin}/live`);
      await page.getByText('Say something, “Note: …” or “What needs me?”. Press the shortcut again to end.').waitFor();
      await keepScreenshots(page, 'live-idle');
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'plugin:http|fetch'));
      await page.evaluate(() => window.__scriptedDesktop.send('live-anywhere', { action: 'press' }));
      await page.evaluate(() => window.__scriptedDesktop.send('live-anywhere', { action: 'release' }));
      await page.getByTestId('live-state').filter({ hasText: 'Listening' }).waitFor();
      assert.equal(await page.getByTestId('live-target').innerText(), 'Release notes');
      await page.waitForTimeout(300);
      await page.evaluate(() => window.__scriptedDesktop.send('voice-auto-speech-state', { monitorId: 1, utteranceId: 1, state: 'speech' }));
      await page.evaluate(() => window.__scriptedDesktop.send('voice-auto-transcript', { monitorId: 1, utteranceId: 1, text: 'Is the release ready', isFinal: false, error: null }));
      await page.getByTestId('live-caption').filter({ hasText: 'Is the release ready' }).waitFor();
      await page.evaluate(() => window.__scriptedDesktop.send('voice-auto-transcript', { monitorId: 1, utteranceId: 1, text: 'Is the release ready?', isFinal: true, error: null }));
      await page.getByTestId('live-state').filter({ hasText: 'Speaking · talk to interrupt' }).waitFor();
      await page.getByTestId('live-caption').filter({ hasText: 'The release is ready.' }).waitFor();
      await page.getByRole('button', { name: 'Show the conversation' }).click();
      await page.getByTestId('live-turns').filter({ hasText: 'Is the release ready?' }).waitFor();
      await keepScreenshots(page, 'live-speaking');
      const turns = (await answeredRequests(service)).filter((request) => request.path.endsWith('/turns'));
      assert.deepEqual(turns.map((request) => request.body), [{ recognizedText: 'Is the release ready?' }]);
      assert.deepEqual((await calls(page, 'voice_enqueue_speech')).map((call) => call.text), ['The release is ready.']);
      await page.getByTestId('live-end').click();
      await page.getByText('Saved in “Release notes”.').waitFor();
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'live_hide'));
    } finally {
      await browser.close();
    }
  });

  it('says where a Russian Live conversation was saved when it ends, then hides', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-live-ru', projectId: 'project-demo', title: 'Заметки к выпуску', messages: [] }] });
    await service.fixture('voice-answer', { steps: [{ delta: 'Выпуск готов.' }] });
    const { browser, page } = await desktopWindow({
      windowLabel: 'live',
      locale: 'ru-RU',
      storage: { 'quorbital:live-target:v1:current': { sessionId: 'thread-live-ru', projectId: 'project-demo', title: 'Заметки к выпуску' } },
    });
    try {
      await page.goto(`${server.origin}/live`);
      await page.getByTestId('live-end').filter({ hasText: 'Закончить' }).waitFor();
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'plugin:http|fetch'));
      await page.evaluate(() => window.__scriptedDesktop.send('live-anywhere', { action: 'talk' }));
      await page.getByTestId('live-state').filter({ hasText: 'Слушаю' }).waitFor();
      await page.evaluate(() => window.__scriptedDesktop.send('voice-auto-speech-state', { monitorId: 1, utteranceId: 1, state: 'speech' }));
      await page.evaluate(() => window.__scriptedDesktop.send('voice-auto-transcript', { monitorId: 1, utteranceId: 1, text: 'Готов ли выпуск?', isFinal: true, error: null }));
      await page.getByTestId('live-caption').filter({ hasText: 'Выпуск готов.' }).waitFor();
      await keepScreenshots(page, 'live-speaking-russian');
      await page.getByTestId('live-end').click();
      await page.getByTestId('live-caption').filter({ hasText: 'Сохранено в «Заметки к выпуску».' }).waitFor();
      await keepScreenshots(page, 'live-saved-russian');
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'live_hide'));
    } finally {
      await browser.close();
    }
  });

  it('talks live in a thread in place of the composer, leaves a record of two questions and reads an answer aloud', async () => {
    await service.fixture('seed', {
      threads: [{ id: 'thread-spoken', projectId: 'project-demo', title: 'Spoken', messages: [{ id: 'm-1', role: 'assistant', content: 'Earlier answer.' }] }],
    });
    const { browser, page, token } = await desktopWindow({ speechCompletes: true });
    try {
      const model = await fetch(`${service.endpoint}/config`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${token}`, 'x-quorbital-team-id': 'team-demo' },
        body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
      });
      assert.equal(model.status, 200);
      await page.goto(`${server.origin}/projects/project-demo/threads/thread-spoken`);
      await page.getByTestId('composer-dictate').waitFor();
      await page.getByTestId('read-aloud').click();
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'voice_speak'));
      assert.deepEqual((await calls(page, 'voice_speak')).map((call) => call.text), ['Earlier answer.']);

      await page.getByTestId('composer-live').click();
      await page.getByTestId('voice-live-state').filter({ hasText: 'Listening' }).waitFor();
      await keepScreenshots(page, 'thread-live-overlay');
      for (const [utterance, text] of [[1, 'first question'], [2, 'second question']]) {
        await page.evaluate(([id, words]) => {
          window.__scriptedDesktop.send('voice-auto-speech-state', { monitorId: 1, utteranceId: id, state: 'speech' });
          window.__scriptedDesktop.send('voice-auto-transcript', { monitorId: 1, utteranceId: id, text: words, isFinal: true, error: null });
        }, [utterance, text]);
        await page.waitForFunction((count) => window.__scriptedDesktop.calls.filter((call) => call.command === 'voice_enqueue_speech').length >= count, utterance);
        await page.getByTestId('voice-live-state').filter({ hasText: 'Listening' }).waitFor();
      }
      await page.getByTestId('voice-live-end').click();
      await page.getByTestId('voice-live-overlay').waitFor({ state: 'detached' });
      await page.getByTestId('voice-session-summary').filter({ hasText: '1 min · 2 questions' }).waitFor();
      await page.getByRole('button', { name: 'Transcript' }).click();
      await page.getByText('You said: second question.').waitFor();
      await keepScreenshots(page, 'thread-voice-record');
      const turns = (await answeredRequests(service)).filter((request) => request.path.endsWith('/turns'));
      assert.deepEqual(turns.map((request) => request.body.recognizedText), ['first question', 'second question']);
    } finally {
      await browser.close();
    }
  });

  it('runs one dialog per program: a thread\'s live conversation ends the Live window\'s, which hides', async () => {
    await service.fixture('seed', {
      threads: [
        { id: 'thread-live', projectId: 'project-demo', title: 'Release notes', messages: [] },
        { id: 'thread-spoken', projectId: 'project-demo', title: 'Spoken', messages: [{ id: 'm-1', role: 'assistant', content: 'Earlier answer.' }] },
      ],
    });
    const { browser, page: live, token } = await desktopWindow({
      windowLabel: 'live',
      storage: { 'quorbital:live-target:v1:current': { sessionId: 'thread-live', projectId: 'project-demo', title: 'Release notes' } },
    });
    try {
      await fetch(`${service.endpoint}/config`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${token}`, 'x-quorbital-team-id': 'team-demo' },
        body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
      });
      await live.goto(`${server.origin}/live`);
      await live.getByTestId('live-panel').waitFor();
      await live.evaluate(() => window.__scriptedDesktop.send('live-anywhere', { action: 'talk' }));
      await live.getByTestId('live-state').filter({ hasText: 'Listening' }).waitFor();

      const main = await browser.context.newPage();
      await main.goto(`${server.origin}/projects/project-demo/threads/thread-spoken`);
      await main.getByTestId('composer-live').click();
      await main.getByTestId('voice-live-state').filter({ hasText: 'Listening' }).waitFor();
      await live.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'live_hide'));
      await live.getByTestId('live-state').filter({ hasText: 'Paused · nothing is heard' }).waitFor();
      const sessions = (await answeredRequests(service)).filter((request) => request.path.startsWith('/api/v1/voice/sessions'));
      // The stop of the Live window's session and the start of the thread's run side by side.
      const seen = sessions.map((request) => `${request.path.split('/').slice(4).join('/').replace(/voice-[\w-]+/u, 'S')} ${request.body?.sessionId ?? ''}`.trim());
      assert.deepEqual(seen.sort(), ['sessions thread-live', 'sessions thread-spoken', 'sessions/S/stop']);
      assert.equal(seen.length, 3);
    } finally {
      await browser.close();
    }
  });

  it('asks a thread\'s waiting approval aloud during a live conversation and answers it from what is said', async () => {
    await service.fixture('seed', { threads: [{ id: 'thread-ask', projectId: 'project-demo', title: 'Ask', messages: [] }] });
    const { browser, page, token } = await desktopWindow({ speechCompletes: true });
    try {
      await fetch(`${service.endpoint}/config`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${token}`, 'x-quorbital-team-id': 'team-demo' },
        body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
      });
      await page.goto(`${server.origin}/projects/project-demo/threads/thread-ask`);
      await page.getByTestId('composer-live').click();
      await page.getByTestId('voice-live-state').filter({ hasText: 'Listening' }).waitFor();
      const added = await service.fixture('tool-call', {
        sessionId: 'thread-ask', name: 'approveShellCommand',
        args: { command: 'npm test', cwd: '/work/demo', reasons: ['runs scripts'] },
      });
      await page.getByTestId('pending-tool-call').waitFor();
      await service.fixture('voice-answer', { steps: [{ delta: 'I need your approval. ' }, { interaction: added.toolCall.toolCallId, delayMs: 50 }, { delta: 'Tests passed.' }] });
      await page.evaluate(() => {
        window.__scriptedDesktop.send('voice-auto-speech-state', { monitorId: 1, utteranceId: 1, state: 'speech' });
        window.__scriptedDesktop.send('voice-auto-transcript', { monitorId: 1, utteranceId: 1, text: 'run the tests', isFinal: true, error: null });
      });
      await page.waitForFunction(() => window.__scriptedDesktop.calls.some((call) => call.command === 'voice_speak'));
      await page.waitForTimeout(300);
      await page.evaluate(() => {
        window.__scriptedDesktop.send('voice-auto-speech-state', { monitorId: 1, utteranceId: 2, state: 'speech' });
        window.__scriptedDesktop.send('voice-auto-transcript', { monitorId: 1, utteranceId: 2, text: 'yes, allow it', isFinal: true, error: null });
      });
      await page.getByTestId('pending-tool-call').waitFor({ state: 'detached' });
      const resolved = (await answeredRequests(service)).filter((request) => request.method === 'POST' && request.path.includes('/research-tool-calls/'));
      assert.equal(resolved.length, 1);
      assert.deepEqual(resolved[0].body, { value: { decision: 'approve' } });
      assert.ok((await calls(page, 'voice_speak')).length >= 1);
    } finally {
      await browser.close();
    }
  });
});
