// Prints what Chromium shows of each HTML file given, one line per thing a
// reader sees: the page's name, its title, its heading, then each entry's
// colour and text. The pipeline tests compare these lines.
// Arguments: the HTML files.
import { basename } from 'node:path';
import { pathToFileURL } from 'node:url';
import { openBrowser } from '../browser/browser.mjs';

const browser = await openBrowser();
try {
  for (const file of process.argv.slice(2)) {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(file).href);
    const headings = await page.$$eval('h1', (found) => found.map((heading) => heading.innerText));
    const entries = await page.$$eval('body > font[color] > b', (found) =>
      found.map((entry) => `${getComputedStyle(entry).color} ${entry.innerText}`),
    );
    console.log(`page ${basename(file)}`);
    console.log(`title ${await page.title()}`);
    console.log(`heading ${headings.join(' ')}`);
    for (const entry of entries) console.log(`entry ${entry}`);
    await page.close();
  }
} finally {
  await browser.close();
}
