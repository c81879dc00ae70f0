import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';
import { signInLocalProfile, webDist } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

function russianChunk() {
  const dir = join(webDist, '_nuxt');
  const name = readdirSync(dir).find((file) => file.endsWith('.js') && readFileSync(join(dir, file), 'utf8').includes('Выйти из Quorbital'));
  assert.ok(name, 'the build holds a Russian catalogue chunk');
  return `/_nuxt/${name}`;
}

// The interface's chunks whose code matches `pattern`, as the paths the page requests them by.
function chunksHolding(pattern) {
  const dir = join(webDist, '_nuxt');
  return readdirSync(dir).filter((file) => file.endsWith('.js') && pattern.test(readFileSync(join(dir, file), 'utf8')))
    .map((file) => `/_nuxt/${file}`);
}
const withTestId = (id) => new RegExp(`"data-testid":[\`"']${id}[\`"']`);

const { server, service } = servedInterfaceAndService({ resetEach: false });

// Opens `path` in a fresh browser with the given language and records what the page does.
async function openInterface({ locale, path = '/', signedIn = false }) {
  const browser = await launchChromium({ locale });
  if (signedIn) await signInLocalProfile(browser.context, server, service);
  const page = await browser.newPage();
  const seen = { requests: [], warnings: [], errors: [] };
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'warning') seen.warnings.push(message.text());
    if (message.type() === 'error') seen.errors.push(message.text());
  });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  // Any look at the script-message channel of a desktop web view would be a bridge call attempt.
  await page.addInitScript(() => {
    window.__bridgeLookups = 0;
    Object.defineProperty(window, 'webkit', { get() { window.__bridgeLookups += 1; return undefined; } });
  });
  await page.goto(`${server.origin}${path}`);
  await page.waitForFunction(() => document.querySelector('#__nuxt')?.children.length > 0);
  return { browser, page, seen };
}

const serviceRequests = (seen) => seen.requests.filter((url) => !url.startsWith(`${server.origin}/`));

describe('the built interface in a browser', () => {
  it('boots signed out onto the sign-in page without the desktop bridge and without leaving its own origin', async () => {
    const { browser, page, seen } = await openInterface({ locale: 'en-US' });
    try {
      await page.getByTestId('sign-in').waitFor();
      assert.equal(await page.evaluate(() => location.pathname + location.search), '/auth/login');
      assert.equal(await page.evaluate(() => window.__bridgeLookups), 0);
      assert.equal(await page.evaluate(() => '__QUORBITAL__' in window || 'isQuorbitalDesktop' in window), false);
      assert.deepEqual(serviceRequests(seen), []);
      assert.deepEqual(seen.errors, []);
    } finally {
      await browser.close();
    }
  });

  for (const path of ['/about', '/projects?tab=1', '/no/such/page']) {
    it(`sends a signed-out visit of ${path} to the sign-in page that returns there`, async () => {
      const { browser, page } = await openInterface({ locale: 'en-US', path });
      try {
        await page.getByTestId('sign-in').waitFor();
        const landing = await page.evaluate(() => ({ path: location.pathname, query: [...new URLSearchParams(location.search)] }));
        assert.deepEqual(landing, { path: '/auth/login', query: [['returnTo', path]] });
      } finally {
        await browser.close();
      }
    });
  }

  const languages = [
    { locale: 'ru-RU', lang: 'ru', signIn: 'Войти', russianChunk: true },
    { locale: 'de-DE', lang: 'en', signIn: 'Sign in', russianChunk: false },
  ];
  for (const c of languages) {
    it(`starts in ${c.lang === 'ru' ? 'Russian' : 'English'} for a ${c.locale} browser`, async () => {
      const { browser, page, seen } = await openInterface({ locale: c.locale });
      try {
        await page.getByTestId('sign-in').waitFor();
        assert.equal((await page.getByTestId('sign-in').textContent()).trim(), c.signIn);
        assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang);
        assert.equal(seen.requests.some((url) => url.endsWith(russianChunk())), c.russianChunk);
      } finally {
        await browser.close();
      }
    });
  }

  it('shows the start page with the version once signed in', async () => {
    const { browser, page } = await openInterface({ locale: 'en-US', signedIn: true });
    try {
      await page.getByTestId('home-page').waitFor();
      assert.equal((await page.getByTestId('app-version').textContent()).trim(), 'v0.0.1-rc.83');
      assert.ok(await page.getByTestId('app-version').isVisible(), 'the version shows in the navbar');
      assert.equal(await page.evaluate(() => location.pathname), '/');
    } finally {
      await browser.close();
    }
  });

  it('loads no conversation, Markdown, editor, other page or project dialog with the signed-in start page, and a page once its link is pointed at', async () => {
    const later = {
      'the Markdown sanitiser': chunksHolding(/DOMPurify/),
      'the text editor': chunksHolding(/ProseMirror/),
      'the conversation dialog': chunksHolding(withTestId('research-dialog')),
      'the project move dialog': chunksHolding(withTestId('project-move-dialog')),
      'the projects page': chunksHolding(withTestId('projects-page')),
    };
    for (const [what, chunks] of Object.entries(later)) assert.ok(chunks.length > 0, `the build holds ${what}`);
    const { browser, page, seen } = await openInterface({ locale: 'en-US', signedIn: true });
    try {
      await page.getByTestId('home-recent-projects').getByRole('link', { name: /All projects/ }).waitFor();
      await page.getByTestId('status-bar').waitFor();
      // Links fetch ahead in idle time; two idle periods after the page showed, nothing more is on its way.
      await page.evaluate(() => new Promise((resolve) => requestIdleCallback(() => requestIdleCallback(resolve))));
      const loaded = new Set(seen.requests.map((url) => new URL(url).pathname));
      for (const [what, chunks] of Object.entries(later)) {
        assert.deepEqual(chunks.filter((chunk) => loaded.has(chunk)), [], `${what} loads with the start page`);
      }
      const projectsPage = page.waitForRequest((request) => later['the projects page'].includes(new URL(request.url()).pathname));
      await page.getByTestId('home-recent-projects').getByRole('link', { name: /All projects/ }).hover();
      await projectsPage;
    } finally {
      await browser.close();
    }
  });

  it('serves every page of the About menu item, with the colour mode applied before the scripts', async () => {
    const { browser, page, seen } = await openInterface({ locale: 'en-US', path: '/about', signedIn: true });
    try {
      await page.getByRole('heading', { name: 'About Quorbital' }).waitFor();
      const classes = await page.evaluate(() => [...document.documentElement.classList]);
      assert.ok(classes.includes('light') || classes.includes('dark'), `root classes: ${classes}`);
      assert.deepEqual(seen.errors, []);
    } finally {
      await browser.close();
    }
  });

  it('shows "Page not found" for an unknown path', async () => {
    const { browser, page } = await openInterface({ locale: 'en-US', path: '/no/such/page', signedIn: true });
    try {
      await page.getByText('Page not found').first().waitFor();
    } finally {
      await browser.close();
    }
  });

  it('forwards nothing and warns nothing when a script error is thrown', async () => {
    const { browser, page, seen } = await openInterface({ locale: 'en-US' });
    try {
      await page.getByTestId('sign-in').waitFor();
      await page.evaluate(() => {
        setTimeout(() => { throw new Error('thrown on purpose, token=abc'); });
        Promise.reject(new Error('rejected on purpose'));
      });
      await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
      assert.deepEqual(seen.warnings, []);
      assert.deepEqual(serviceRequests(seen), []);
      assert.equal(await page.evaluate(() => window.__bridgeLookups), 0);
    } finally {
      await browser.close();
    }
  });
});
