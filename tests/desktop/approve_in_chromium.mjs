// Approves a sign-in address on the reference service in headless Chromium, as a user would in the
// browser they opened by hand: node approve_in_chromium.mjs ADDRESS. Prints the outcome heading.
import { launchChromium } from '../e2e/browser/harness/chromium.js';

const [address] = process.argv.slice(2);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(address);
  await page.getByRole('button', { name: 'Approve' }).click();
  console.log(await page.locator('#outcome').innerText({ timeout: 30_000 }));
} finally {
  await browser.close();
}
