// What a person sees of Quillet's HTML logs in Chromium: the demo's log, a
// log whose entries look like markup and must stay plain text, and a long
// log whose first letters beyond ASCII come late in the page.
// Arguments: the demo program, the quillet-write-log program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { missingPart, openBrowser } from './browser.mjs';

const [demo, writeLog] = process.argv.slice(2);

// 77 tells CTest the test was skipped, and why is printed; where every test
// must run (QUILLET_REQUIRE_ALL=1, which ./run.sh sets) it fails instead.
const missing = await missingPart();
if (missing) {
  console.log(`skipped: ${missing}`);
  const required = process.env.QUILLET_REQUIRE_ALL === '1';
  if (required) console.log('Failed, as every test must run here (QUILLET_REQUIRE_ALL=1)');
  process.exit(required ? 1 : 77);
}

const levels = {
  normal: { code: '0', marker: '------->', colour: 'rgb(0, 0, 0)' },
  warning: { code: '1', marker: 'WARNING:', colour: 'rgb(0, 0, 255)' },
  error: { code: '2', marker: '|ERROR|>', colour: 'rgb(255, 0, 0)' },
};

const demoScript = [
  ['normal', 'PROGRAM STARTED'],
  ['warning', ''],
  ['warning', 'This is a Warning'],
  ['warning', ''],
  ['error', ''],
  ['error', 'This is an Error'],
  ['error', ''],
  ['normal', 'PROGRAM ENDED'],
];

const hostileEntries = [
  ['error', `<script>document.title = "changed"; window.injected = 'by a script';</script>`],
  ['warning', '<b>not bold</b>'],
  ['normal', 'fish & chips &amp; &lt;b&gt;'],
  ['error', `<img src="missing.png" onerror="window.injected = 'by an image'">`],
];

// Without a declared encoding, Chromium guesses it from the page's first
// bytes, and a page whose first letter beyond ASCII comes later than those
// is read as windows-1252. The late entry is the last of the long log.
const fillerEntries = Array.from({ length: 2500 }, (_, number) => [
  'normal',
  `entry ${number} of a long log`,
]);
const lateEntry = ['warning', 'Grüße, 日本語'];
const firstLetterBeyondAscii = 400_000;

// An entry as a person reads it: the time masked, then marker and text.
function shown([level, text]) {
  const { marker, colour } = levels[level];
  return { text: `hh:mm:ss ${marker} ${text}`.trimEnd(), colour };
}

const entrySelector = 'body > font[color] > b';

function entriesOf(page) {
  return page.$$eval(entrySelector, (entries) =>
    entries.map((entry) => ({
      text: entry.innerText.replace(/^\d\d:\d\d:\d\d /, 'hh:mm:ss '),
      colour: getComputedStyle(entry).color,
    })),
  );
}

// For each entry, the widths its glyphs are drawn with; blanks are left out,
// as the one before a line break collapses to nothing.
function glyphWidthsOf(page) {
  return page.$$eval(entrySelector, (entries) =>
    entries.map((entry) => {
      const text = entry.firstChild;
      const glyph = document.createRange();
      const widths = [];
      for (let at = 0; at < text.length; ++at) {
        if (text.data[at] === ' ') continue;
        glyph.setStart(text, at);
        glyph.setEnd(text, at + 1);
        widths.push(glyph.getBoundingClientRect().width);
      }
      return widths;
    }),
  );
}

// For each entry, the fonts Chromium drew it in.
async function fontsOf(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', {
    nodeId: root.nodeId,
    selector: entrySelector,
  });
  return Promise.all(
    nodeIds.map(async (nodeId) => {
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      return fonts.map((font) => font.familyName).join(', ');
    }),
  );
}

let browser;
let dir;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quillet-browser-'));
  execFileSync(demo, { cwd: dir, stdio: 'ignore' });
  const entryArguments = hostileEntries.flatMap(([level, text]) => [levels[level].code, text]);
  execFileSync(writeLog, ['hostile', ...entryArguments], { cwd: dir });
  const longArguments = [...fillerEntries, lateEntry].flatMap(([level, text]) => [
    levels[level].code,
    text,
  ]);
  execFileSync(writeLog, ['long', ...longArguments], { cwd: dir });
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

async function open(name) {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(dir, name)).href);
  return page;
}

describe("the demo's log.html", () => {
  let page;
  before(async () => {
    page = await open('log.html');
  });

  test('is titled "Log File" and headed "Quillet"', async () => {
    assert.equal(await page.title(), 'Log File');
    assert.equal(await page.locator('h1').innerText(), 'Quillet');
  });

  test("shows the script's entries in order, black, blue and red by level", async () => {
    assert.deepEqual(await entriesOf(page), demoScript.map(shown));
  });

  // Layout rounds positions to 1/64 px; a proportional font differs by whole pixels.
  test('draws the entries in a monospace font', async () => {
    const fonts = await fontsOf(page);
    (await glyphWidthsOf(page)).forEach((widths, index) => {
      const [narrowest, widest] = [Math.min(...widths), Math.max(...widths)];
      assert.ok(
        widest - narrowest < 0.1,
        `entry ${index + 1} is drawn in ${fonts[index]}, glyphs ${narrowest} to ${widest} px wide`,
      );
    });
  });
});

describe('a log whose entries look like markup', () => {
  let page;
  before(async () => {
    page = await open('hostile.html');
  });

  test('shows every entry as the very text written', async () => {
    assert.deepEqual(await entriesOf(page), hostileEntries.map(shown));
  });

  test('runs nothing and builds no element from an entry', async () => {
    assert.equal(await page.title(), 'Log File', 'a script from an entry changed the title');
    const injected = await page.evaluate(() => window.injected);
    assert.equal(injected, undefined, `a script from an entry ran: set ${injected}`);
    const built = await page.$$eval(`${entrySelector} *`, (elements) =>
      elements.map((element) => element.outerHTML),
    );
    assert.deepEqual(built, [], 'entries became markup');
  });
});

describe('a long log whose first letters beyond ASCII come after 400 KB', () => {
  let page;
  before(async () => {
    page = await open('long.html');
  });

  test('holds its letters beyond ASCII that late', () => {
    const bytes = readFileSync(join(dir, 'long.html'));
    const first = bytes.findIndex((byte) => byte > 0x7f);
    assert.ok(
      first > firstLetterBeyondAscii,
      `the first byte beyond ASCII is at ${first} of ${bytes.length}`,
    );
  });

  test('shows them as written', async () => {
    const entries = await entriesOf(page);
    const encoding = await page.evaluate(() => document.characterSet);
    assert.equal(entries.length, fillerEntries.length + 1);
    assert.deepEqual(entries.at(-1), shown(lateEntry), `the page was read as ${encoding}`);
  });
});
