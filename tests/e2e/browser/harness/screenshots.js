import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

// Keeps a screenshot of the page in the light and the dark scheme under QUORBITAL_SCREENSHOT_DIR,
// named `<prefix>-<name>-<scheme>.png`; without that directory it does nothing.
export async function keepScreenshots(page, prefix, name) {
  const directory = process.env.QUORBITAL_SCREENSHOT_DIR;
  if (!directory) return;
  mkdirSync(directory, { recursive: true });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((wanted) => document.documentElement.classList.contains(wanted), scheme);
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(directory, `${prefix}-${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}
