import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { startReferenceService } from './harness/devservice.js';

let service;
let browser;
before(async () => {
  service = await startReferenceService();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await service?.stop();
});
beforeEach(() => service.reset());

describe('sign-in approval page in Chromium', () => {
  const cases = [
    { button: 'Approve', heading: 'Signed in', status: 'completed', enrolStatus: 200 },
    { button: 'Deny', heading: 'Sign-in denied', status: 'failed', enrolStatus: 409 },
  ];
  for (const c of cases) {
    it(`pressing ${c.button} makes the flow ${c.status}`, async () => {
      const started = (await service.api('POST', '/auth/oauth/start', {})).body;
      const page = await browser.newPage();
      try {
        await page.goto(started.authorization_url);
        assert.equal(await page.locator('h1').textContent(), 'Sign in to Quorbital');
        assert.equal(await page.locator('#account').textContent(), 'Demo User');
        await page.getByRole('button', { name: c.button }).click();
        await page.locator('#outcome').waitFor();
        assert.equal(await page.locator('#outcome').textContent(), c.heading);
      } finally {
        await page.close();
      }
      const flow = await service.api('GET', `/auth/oauth/flow/${started.flow_id}`);
      assert.equal(flow.body.status, c.status);
      const enrolled = await service.api('POST', '/auth/enroll', { flow_id: started.flow_id });
      assert.equal(enrolled.status, c.enrolStatus);
    });
  }
});
