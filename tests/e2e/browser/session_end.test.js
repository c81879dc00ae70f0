import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { answeredRequests, localProfileId, openSignedIn, storedToken } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

const { server, service } = servedInterfaceAndService();

// A fresh browser signed in to the reference service, showing `path`.
const signedInPage = (path) => openSignedIn(server, service, path);

const here = (page) => page.evaluate(() => ({ path: location.pathname, query: Object.fromEntries(new URLSearchParams(location.search)) }));

describe('a session the service ends', () => {
  it('sends the next start to the sign-in page, returning to the page, with the token forgotten', async () => {
    const { browser, page, token } = await signedInPage('/projects');
    try {
      await page.getByRole('heading', { name: 'Projects' }).waitFor();
      await service.fixture('session', { action: 'revoke', token });
      await page.reload();
      await page.getByTestId('sign-in').waitFor();
      assert.deepEqual(await here(page), { path: '/auth/login', query: { returnTo: '/projects' } });
      assert.match(await page.getByTestId('sign-in-error').textContent(), /sign in again/i);
      assert.equal(await storedToken(page, localProfileId), null);
    } finally {
      await browser.close();
    }
  });

  it('names the ended session again on the next start when a request on a page ended it', async () => {
    await service.fixture('fail', {
      method: 'GET', path: '/api/v1/config/language', status: 401,
      body: { error: 'Service session revoked', code: 'service_session_revoked' },
    });
    const { browser, page } = await signedInPage('/about');
    try {
      await page.waitForFunction((id) => !window.localStorage.getItem(`quorbital-service-session-token:${id}`), localProfileId);
      await page.goto(new URL('/projects', page.url()).href);
      await page.getByTestId('sign-in').waitFor();
      assert.equal((await here(page)).path, '/auth/login');
      assert.match(await page.getByTestId('sign-in-error').textContent(), /sign in again/i);
    } finally {
      await browser.close();
    }
  });

  const pages = [
    { path: '/projects', landing: '/auth/login', heading: null },
    { path: '/about', landing: '/about', heading: 'About Quorbital' },
  ];
  for (const c of pages) {
    it(`answered on ${c.path} with a revoked session ends it and ${c.landing === c.path ? 'stays' : 'opens the sign-in page'}`, async () => {
      await service.fixture('fail', {
        method: 'GET', path: '/api/v1/config/language', status: 401,
        body: { error: 'Service session revoked', code: 'service_session_revoked' },
      });
      const { browser, page } = await signedInPage(c.path);
      try {
        await page.waitForFunction((id) => !window.localStorage.getItem(`quorbital-service-session-token:${id}`), localProfileId);
        if (c.heading) await page.getByRole('heading', { name: c.heading }).waitFor();
        else await page.getByTestId('sign-in').waitFor();
        assert.equal((await here(page)).path, c.landing);
        const answered = await answeredRequests(service);
        assert.ok(answered.some((entry) => entry.path === '/api/v1/config/language' && entry.status === 401), JSON.stringify(answered));
      } finally {
        await browser.close();
      }
    });
  }
});
