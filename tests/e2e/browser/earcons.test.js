import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';

// The voice dialog's earcons and the needs-you chime, rendered by Chromium's own audio engine into
// an offline context.
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const esbuild = createRequire(join(root, 'web/package.json'))('esbuild');

async function toneScript() {
  const built = await esbuild.build({
    entryPoints: [join(root, 'web/app/utils/voice/earcons.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    globalName: 'earcons',
    target: 'es2022',
  });
  return built.outputFiles[0].text;
}

let browser;
let page;
before(async () => {
  browser = await launchChromium();
  page = await browser.newPage();
  await page.setContent('<!doctype html><title>tone</title>');
  await page.addScriptTag({ content: await toneScript() });
});
after(() => browser?.close());

// Renders an earcon at 48 kHz and finds the strongest frequency (Goertzel scan in 1 Hz steps) in
// the 60 ms after each of `starts`, and the peak of the whole sound.
function renderEarcon(name, starts) {
  return page.evaluate(async ([earcon, offsets]) => {
    const rate = 48_000;
    const context = new OfflineAudioContext(1, Math.round(rate * 0.5), rate);
    window.earcons.scheduleEarcon(context, earcon, 0);
    const samples = (await context.startRendering()).getChannelData(0);
    const power = (signal, frequency) => {
      const coefficient = 2 * Math.cos((2 * Math.PI * frequency) / rate);
      let previous = 0;
      let beforePrevious = 0;
      for (const sample of signal) {
        const current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
      }
      return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    };
    const strongestAfter = (start) => {
      const slice = samples.subarray(Math.round((start + 0.005) * rate), Math.round((start + 0.065) * rate));
      let strongest = 0;
      let strongestPower = -1;
      for (let frequency = 150; frequency <= 1000; frequency += 1) {
        const value = power(slice, frequency);
        if (value > strongestPower) {
          strongestPower = value;
          strongest = frequency;
        }
      }
      return strongest;
    };
    return { heard: offsets.map(strongestAfter), peak: samples.reduce((peak, sample) => Math.max(peak, Math.abs(sample)), 0) };
  }, [name, starts]);
}

// Renders one tone at 48 kHz and measures it: the strongest frequency of its body (by a Goertzel
// scan in 5 Hz steps), its peak, the level in its first millisecond and after 480 ms.
function renderAndMeasure() {
  return page.evaluate(async () => {
    const rate = 48_000;
    const context = new OfflineAudioContext(1, Math.round(rate * 0.7), rate);
    window.earcons.scheduleChime(context, 0);
    const samples = (await context.startRendering()).getChannelData(0);
    const slice = (from, to) => samples.subarray(Math.round(from * rate), Math.round(to * rate));
    const power = (signal, frequency) => {
      const coefficient = 2 * Math.cos((2 * Math.PI * frequency) / rate);
      let previous = 0;
      let beforePrevious = 0;
      for (const sample of signal) {
        const current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
      }
      return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    };
    const body = slice(0.02, 0.2);
    let strongest = 0;
    let strongestPower = -1;
    for (let frequency = 100; frequency <= 4000; frequency += 5) {
      const value = power(body, frequency);
      if (value > strongestPower) {
        strongestPower = value;
        strongest = frequency;
      }
    }
    const peakOf = (signal) => signal.reduce((peak, sample) => Math.max(peak, Math.abs(sample)), 0);
    return {
      strongest,
      peak: peakOf(samples),
      start: peakOf(slice(0, 0.001)),
      nearRiseEnd: peakOf(slice(0.015, 0.025)),
      fading: peakOf(slice(0.3, 0.32)),
      afterStop: peakOf(slice(0.48, 0.7)),
    };
  });
}

describe('the needs-you chime', () => {
  it('peaks at 740 Hz and is silent after 480 ms', async () => {
    const tone = await renderAndMeasure();
    assert.equal(tone.strongest, 740);
    assert.equal(tone.afterStop, 0);
  });

  it('swells to a gain of 0.5 within 20 ms and fades out', async () => {
    const tone = await renderAndMeasure();
    assert.ok(tone.start < 0.05, `first millisecond ${tone.start}`);
    assert.ok(tone.peak > 0.45 && tone.peak <= 0.5001, `peak ${tone.peak}`);
    assert.ok(tone.nearRiseEnd > 0.4, `around 20 ms ${tone.nearRiseEnd}`);
    assert.ok(tone.fading < tone.peak / 4, `at 300 ms ${tone.fading}`);
  });

  it('counts tones while sound is not allowed yet and plays them 0.6 s apart after the first key press', async () => {
    await page.evaluate(() => {
      // The page's own audio context, holding back until resumed, recording when each tone starts.
      class RecordingContext extends AudioContext {
        resumed = false;
        starts = [];
        get state() {
          return this.resumed ? super.state : 'suspended';
        }
        resume() {
          this.resumed = true;
          return super.resume();
        }
        createOscillator() {
          const oscillator = super.createOscillator();
          const start = oscillator.start.bind(oscillator);
          oscillator.start = (when) => {
            this.starts.push(when);
            start(when);
          };
          return oscillator;
        }
      }
      let created;
      const target = {
        AudioContext: class extends RecordingContext {
          constructor() {
            super();
            created = this;
          }
        },
        addEventListener: window.addEventListener.bind(window),
        removeEventListener: window.removeEventListener.bind(window),
      };
      window.tonePlayer = window.earcons.createVoiceEarcons(target);
      window.toneContext = () => created;
      for (let count = 0; count < 3; count += 1) window.tonePlayer.playChime();
    });
    assert.deepEqual(await page.evaluate(() => window.toneContext().starts), []);
    await page.keyboard.press('Shift');
    const starts = await page.evaluate(async () => {
      const context = window.toneContext();
      for (let wait = 0; wait < 100 && context.starts.length < 3; wait += 1) await new Promise((resolve) => setTimeout(resolve, 20));
      return context.starts;
    });
    assert.equal(starts.length, 3);
    assert.ok(Math.abs(starts[1] - starts[0] - 0.6) < 1e-6 && Math.abs(starts[2] - starts[1] - 0.6) < 1e-6, `starts ${starts}`);
    await page.evaluate(() => window.tonePlayer.playChime());
    assert.equal(await page.evaluate(() => window.toneContext().starts.length), 4);
  });
});

describe('the earcons', () => {
  for (const [name, tones] of [
    ['start', [[587, 0], [880, 0.09]]],
    ['end', [[880, 0], [587, 0.09]]],
    ['decision', [[659, 0], [659, 0.16]]],
    ['error', [[220, 0]]],
  ]) {
    it(`${name} sounds ${tones.map(([frequency]) => frequency).join(' Hz then ')} Hz at a peak of 0.12`, async () => {
      const earcon = await renderEarcon(name, tones.map(([, start]) => start));
      earcon.heard.forEach((frequency, index) => {
        assert.ok(Math.abs(frequency - tones[index][0]) <= 3, `tone ${index}: ${frequency} Hz`);
      });
      assert.ok(earcon.peak > 0.1 && earcon.peak <= 0.1201, `peak ${earcon.peak}`);
    });
  }

  it('decision sounds its tone twice, 0.16 s apart', async () => {
    const samples = await page.evaluate(async () => {
      const rate = 48_000;
      const context = new OfflineAudioContext(1, rate / 2, rate);
      window.earcons.scheduleEarcon(context, 'decision', 0);
      const rendered = (await context.startRendering()).getChannelData(0);
      const level = (from, to) => rendered.subarray(from * rate, to * rate).reduce((peak, sample) => Math.max(peak, Math.abs(sample)), 0);
      return { first: level(0.01, 0.02), gap: level(0.155, 0.159), second: level(0.17, 0.18), after: level(0.35, 0.5) };
    });
    assert.ok(samples.first > 0.1 && samples.second > 0.1, JSON.stringify(samples));
    assert.ok(samples.gap < 0.01 && samples.after === 0, JSON.stringify(samples));
  });
});
