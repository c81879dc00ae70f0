import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { startReferenceService } from './harness/devservice.js';
import { answeredRequests, assertBuiltInterface, localProfileId, seedProfiles, webDist } from './harness/interface.js';
import { serveStaticDirectory } from './harness/static_server.js';

const teamProfileId = '6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f';

let server;
let serviceA;
let serviceB;
before(async () => {
  assertBuiltInterface();
  server = await serveStaticDirectory(webDist);
  [serviceA, serviceB] = await Promise.all([startReferenceService(), startReferenceService()]);
});
after(async () => {
  await Promise.all([serviceA?.stop(), serviceB?.stop()]);
  await server?.close();
});
beforeEach(() => Promise.all([serviceA.reset(), serviceB.reset()]));

const issue = async (service) => (await service.fixture('session', { action: 'issue' })).token;

// Signed in to service A on a project page, with a second, team profile on `second`.
async function projectPage(second) {
  const browser = await launchChromium({ locale: 'en-US' });
  await seedProfiles(browser.context, server.origin, [
    { id: localProfileId, name: 'Service A', kind: 'local', endpoint: serviceA.endpoint, token: await issue(serviceA) },
    { id: teamProfileId, name: 'Service B', kind: 'remote', remoteType: 'team', ...second },
  ]);
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/v2/projects/project-demo/plan`);
    await page.getByTestId('plan-place').waitFor();
    return { browser, page };
  } catch (failure) {
    await browser.close();
    throw failure;
  }
}

async function chooseProfile(page, name) {
  await page.getByTestId('service-profile-switcher').click();
  await page.getByRole('menuitem', { name: new RegExp(name) }).click();
}

describe('switching the service from a project page', () => {
  it('opens the projects of the other service when it has no current project, with its own session', async () => {
    const { browser, page } = await projectPage({ endpoint: serviceB.endpoint, token: await issue(serviceB) });
    try {
      await chooseProfile(page, 'Service B');
      await page.waitForURL(`${server.origin}/projects`);
      assert.equal((await page.getByTestId('service-profile-switcher').textContent()).trim(), 'Service B');
      const sessionChecks = (await answeredRequests(serviceB)).filter((entry) => entry.path === '/api/v1/auth/session');
      assert.ok(sessionChecks.length > 0 && sessionChecks.every((entry) => entry.session && entry.status === 200), JSON.stringify(sessionChecks));
    } finally {
      await browser.close();
    }
  });

  it('opens the sign-in page of a service without a session', async () => {
    const { browser, page } = await projectPage({ endpoint: serviceB.endpoint });
    try {
      await chooseProfile(page, 'Service B');
      await page.getByTestId('sign-in').waitFor();
      assert.equal(await page.evaluate(() => location.pathname), '/auth/login');
      assert.ok((await page.getByTestId('sign-in-profile').textContent()).includes(serviceB.endpoint));
    } finally {
      await browser.close();
    }
  });

  it('keeps the active service and says why when the other one cannot be reached', async () => {
    const { browser, page } = await projectPage({ endpoint: 'http://127.0.0.1:9/api/v1', token: 'qb-unreachable' });
    try {
      await chooseProfile(page, 'Service B');
      await page.getByText('Unable to switch service').first().waitFor();
      await page.getByText('Unable to connect to the service. Try again when it is reachable.').first().waitFor();
      assert.equal(await page.evaluate(() => location.pathname), '/v2/projects/project-demo/plan');
      assert.equal((await page.getByTestId('service-profile-switcher').textContent()).trim(), 'Service A');
    } finally {
      await browser.close();
    }
  });
});
