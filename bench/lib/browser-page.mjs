// What the browser benchmarks do with a Chromium page: sign in with a default model, and record
// the interval before every painted frame while the wheel walks over a list.
import { localProfileId, signInAsNewUser, storedToken } from '../../tests/e2e/browser/harness/interface.js';

/** Signed in as a new user, the page in front (frames come once a second in the background) and the application answering with a model. */
export async function signedInWithModel(server, service, viewport) {
  const { browser, page } = await signInAsNewUser(server, service, { path: '/projects', viewport });
  try {
    await page.bringToFront();
    const token = await storedToken(page, localProfileId);
    await fetch(`${service.endpoint}/config`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify([{ key: 'FALLBACK', value: { provider: 'openai', model: 'gpt-demo' } }]),
    });
    return { browser, page, token };
  } catch (failure) {
    await browser.close();
    throw failure;
  }
}

export function startFrameRecording(page) {
  return page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (now) => {
      window.__frames.push(now - last);
      last = now;
      if (window.__recording) requestAnimationFrame(tick);
    };
    window.__recording = true;
    requestAnimationFrame(tick);
  });
}

/** The intervals recorded, without the first (it only starts the count). */
export function stopFrameRecording(page) {
  return page.evaluate(() => {
    window.__recording = false;
    return window.__frames.slice(1);
  });
}

/**
 * Frame intervals while the wheel walks `steps` notches of `firstDelta` over `locator` and as many
 * back; the pointer rests at the middle of its box, at most `maxPointerY` below its top.
 */
export async function wheelWalkFrames(page, locator, steps, { firstDelta = 400, maxPointerY = Infinity } = {}) {
  const box = await locator.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, maxPointerY));
  await startFrameRecording(page);
  for (const delta of [firstDelta, -firstDelta]) {
    for (let step = 0; step < steps; step += 1) {
      await page.mouse.wheel(0, delta);
      await page.waitForTimeout(16);
    }
  }
  return stopFrameRecording(page);
}
