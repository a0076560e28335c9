// Renders an HTML log to a PNG picture of the whole page as Chromium shows it.
// Usage: node render-png.mjs LOG.html PICTURE.png
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { missingPart, openBrowser } from './browser.mjs';

const [log, picture] = process.argv.slice(2);
if (!log || !picture) {
  console.error('usage: node render-png.mjs LOG.html PICTURE.png');
  process.exit(2);
}

const missing = await missingPart();
if (missing) {
  console.error(`cannot render: ${missing}`);
  process.exit(1);
}

const browser = await openBrowser();
try {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 760, height: 200 });
  await page.goto(pathToFileURL(resolve(log)).href);
  await page.screenshot({ path: picture, fullPage: true });
} finally {
  await browser.close();
}
