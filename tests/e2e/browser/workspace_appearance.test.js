import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { repositoryRoot } from './harness/devservice.js';
import { signInAsNewUser } from './harness/interface.js';
import { servedInterfaceAndService } from './harness/suite.js';

// Screenshots of the workspace in each colour mode and two widths, kept for CI to collect.
const screenshotDir = process.env.QUORBITAL_SCREENSHOT_DIR ?? join(repositoryRoot, 'build', 'screenshots');
const { server, service } = servedInterfaceAndService();

const project = 'project-demo-personal';
const regions = ['navbar', 'workspace-tabs', 'workspace-page', 'status-bar'];
const modes = [
  { preference: 'light', scheme: 'dark', expected: 'light' },
  { preference: 'dark', scheme: 'light', expected: 'dark' },
  { preference: 'system', scheme: 'dark', expected: 'dark' },
  { preference: 'system', scheme: 'light', expected: 'light' },
];

// Mean relative luminance (0 black .. 1 white) of a PNG, decoded by the page's own canvas.
function meanLuminance(page, png) {
  return page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    const linear = (value) => { const c = value / 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    let sum = 0;
    for (let index = 0; index < data.length; index += 4) {
      sum += 0.2126 * linear(data[index]) + 0.7152 * linear(data[index + 1]) + 0.0722 * linear(data[index + 2]);
    }
    return sum / (data.length / 4);
  }, png.toString('base64'));
}

// Every visible text of the layout's bars, but a disabled control's, whose contrast against what lies under it is below 4.5:1.
// Colours are resolved by painting them (backgrounds of every ancestor, then the text) on a canvas,
// so modern colour spaces and translucent layers count as the screen shows them.
function lowContrastTexts(page) {
  return page.evaluate((testIds) => {
    const canvas = new OffscreenCanvas(1, 1);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const painted = (colors) => {
      context.globalAlpha = 1;
      context.fillStyle = '#fff';
      context.fillRect(0, 0, 1, 1);
      for (const { color, opacity } of colors) {
        context.globalAlpha = opacity;
        context.fillStyle = color;
        context.fillRect(0, 0, 1, 1);
      }
      return [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    };
    const luminance = (rgb) => rgb.map((value) => { const c = value / 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; })
      .reduce((sum, c, index) => sum + c * [0.2126, 0.7152, 0.0722][index], 0);
    const ratio = (a, b) => { const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x); return (light + 0.05) / (dark + 0.05); };
    const found = [];
    for (const testId of testIds) {
      const region = document.querySelector(`[data-testid="${testId}"]`);
      if (!region) continue;
      const walker = document.createTreeWalker(region, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (!node.textContent.trim() || !element || !element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
        // Controls that cannot be used have no contrast requirement.
        if (element.closest(':disabled, [aria-disabled="true"]')) continue;
        const layers = [];
        let opacity = 1;
        for (let current = element; current; current = current.parentElement) {
          const style = getComputedStyle(current);
          opacity *= Number(style.opacity);
          layers.unshift({ color: style.backgroundColor, opacity: 1 });
        }
        const background = painted(layers);
        const text = painted([...layers, { color: getComputedStyle(element).color, opacity }]);
        const contrast = ratio(background, text);
        if (contrast < 4.5) found.push({ region: testId, text: node.textContent.trim().slice(0, 40), contrast: Math.round(contrast * 100) / 100 });
      }
    }
    return found;
  }, regions);
}

describe('workspace appearance in Chromium', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1000, height: 800 }]) {
    it(`reads well in light, dark and system colours at ${viewport.width}×${viewport.height}`, async () => {
      await mkdir(screenshotDir, { recursive: true });
      await service.fixture('seed', { threads: [
        { projectId: project, title: 'Plan the spring release' },
        { projectId: project, title: 'Untangle the importer' },
      ] });
      const { browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}/ideas`, viewport });
      try {
        await page.goto(`${server.origin}/v2/projects/${project}/notes/welcome`);
        await page.getByTestId('open-tab').first().waitFor();
        await page.goto(`${server.origin}/v2/projects/${project}/ideas`);
        for (const mode of modes) {
          await page.emulateMedia({ colorScheme: mode.scheme });
          await page.evaluate((preference) => window.localStorage.setItem('nuxt-color-mode', preference), mode.preference);
          await page.reload();
          await page.getByTestId('status-ram').filter({ hasText: /\d/ }).waitFor();
          await page.getByTestId('conversation-row').nth(1).waitFor();
          await page.getByTestId('open-tab').first().waitFor();
          const name = `workspace-${viewport.width}x${viewport.height}-${mode.preference}-${mode.scheme}`;
          await page.screenshot({ path: join(screenshotDir, `${name}.png`) });

          const rootClass = await page.evaluate(() => document.documentElement.className);
          assert.ok(rootClass.split(/\s+/).includes(mode.expected), `${name}: root class "${rootClass}"`);
          for (const testId of regions) {
            const shot = await page.getByTestId(testId).screenshot();
            const mean = await meanLuminance(page, shot);
            if (mode.expected === 'dark') assert.ok(mean < 0.35, `${name}: ${testId} mean luminance ${mean.toFixed(3)}`);
            else assert.ok(mean > 0.65, `${name}: ${testId} mean luminance ${mean.toFixed(3)}`);
          }
          assert.deepEqual(await lowContrastTexts(page), [], `${name}: texts below 4.5:1`);
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
          assert.ok(overflow <= 0, `${name}: the page scrolls sideways by ${overflow} px`);
        }
      } finally {
        await browser.close();
      }
    });
  }
});
