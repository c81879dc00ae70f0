import { setTimeout as sleep } from 'node:timers/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium } from './chromium.js';
import { repositoryRoot } from './devservice.js';
import { seedLocalStorage } from './local_storage.js';

// The built interface: QUORBITAL_WEB_DIST (a CMake build's web/output/public), else web/.output/public.
export const webDist = process.env.QUORBITAL_WEB_DIST ?? join(repositoryRoot, 'web/.output/public');

export function assertBuiltInterface() {
  if (!existsSync(join(webDist, 'index.html'))) throw new Error(`no built interface in ${webDist}: run npm run generate in web/`);
}

export const localProfileId = '00000000-0000-4000-8000-000000000001';

// Seeds the service profile registry of the interface at `origin` (the first profile active) and
// the session token of every profile that carries one.
export async function seedProfiles(context, origin, profiles) {
  const values = {
    'quorbital-service-profiles-v1': {
      profiles: profiles.map(({ token: _token, ...profile }) => profile),
      activeProfileId: profiles[0].id,
    },
  };
  for (const profile of profiles) {
    if (profile.token) values[`quorbital-service-session-token:${profile.id}`] = profile.token;
  }
  await seedLocalStorage(context, origin, values);
}

// The session token the interface keeps for a profile in this page's storage, or null.
export function storedToken(page, profileId) {
  return page.evaluate((id) => window.localStorage.getItem(`quorbital-service-session-token:${id}`), profileId);
}

// The requests the reference service has answered, oldest first.
export async function answeredRequests(service) {
  const response = await fetch(`${service.origin}/__fixture/requests`);
  return (await response.json()).requests;
}

// The local profile, pointing at `service`, with the session `token` when one is given.
export function localServiceProfile(service, token) {
  return { id: localProfileId, name: 'Demo service', kind: 'local', endpoint: service.endpoint, ...(token ? { token } : {}) };
}

// Signs the local profile of the interface served by `server` in to `service` with a fresh
// session, before the interface first loads in `context`. Answers the session token.
export async function signInLocalProfile(context, server, service) {
  const { token } = await service.fixture('session', { action: 'issue' });
  await seedProfiles(context, server.origin, [localServiceProfile(service, token)]);
  return token;
}

// A fresh browser in US English, signed in to `service`, showing `path` of the interface served
// by `server`. Answers the browser, its page and the session token.
export async function openSignedIn(server, service, path = '/') {
  const browser = await launchChromium({ locale: 'en-US' });
  const token = await signInLocalProfile(browser.context, server, service);
  const page = await browser.newPage();
  await page.goto(`${server.origin}${path}`);
  return { browser, page, token };
}

// Presses "Sign in" on the sign-in page and "Approve" in the pop-up, and waits up to `timeout` ms
// for the page to leave the sign-in pages. Answers whether it did.
async function approveSignIn(context, page, timeout) {
  await page.getByTestId('sign-in').waitFor({ timeout: 20_000 });
  const popupOpened = context.waitForEvent('page');
  await page.getByTestId('sign-in').click();
  const popup = await popupOpened;
  // The sign-in page closes its pop-up once the flow completes, which can happen while the
  // click is still settling.
  await popup.getByRole('button', { name: 'Approve' }).click().catch((failure) => {
    if (!popup.isClosed()) throw failure;
  });
  // The page learns of the approval by polling every 2 s; a loaded machine needs longer.
  return page.waitForURL((url) => !url.pathname.startsWith('/auth/'), { timeout }).then(() => true, () => false);
}

// A fresh browser in US English whose interface knows only the local profile, pointing at
// `service`, signed in as a new user would: it opens `path`, is sent to the sign-in page,
// presses "Sign in" and "Approve" in the pop-up, and waits to be back on `path`. A flow that has
// not landed after 40 s is started once more from `path`, as a user would. Answers the browser,
// its context, its page and the session token.
export async function signInAsNewUser(server, service, { path = '/', viewport, locale = 'en-US' } = {}) {
  // The suite's reference service starts in a hook of its own; its address is needed here.
  for (let waited = 0; !service.endpoint && waited < 60_000; waited += 100) await sleep(100);
  const browser = await launchChromium({ locale, ...(viewport ? { viewport } : {}) });
  const { context } = browser;
  try {
    await seedProfiles(context, server.origin, [localServiceProfile(service)]);
    const page = await context.newPage();
    await page.goto(`${server.origin}${path}`);
    if (!await approveSignIn(context, page, 40_000)) {
      const shown = await page.locator('body').innerText().catch(() => '');
      console.error(`sign-in did not land within 40 s (at ${page.url()}, showing ${JSON.stringify(shown.slice(0, 300))}); starting it again`);
      const registry = JSON.stringify({ profiles: [localServiceProfile(service)], activeProfileId: localProfileId });
      await page.evaluate((text) => window.localStorage.setItem('quorbital-service-profiles-v1', text), registry);
      await page.goto(`${server.origin}${path}`);
      if (!await approveSignIn(context, page, 40_000)) throw new Error(`sign-in did not land twice; still at ${page.url()}`);
    }
    return { browser, context, page, token: await storedToken(page, localProfileId) };
  } catch (failure) {
    await browser.close();
    throw failure;
  }
}
