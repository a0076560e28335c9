// How long headless Chromium takes to open an HTML log of a given size, as
// a reader opens one: the time to the load event, and to the last entry on
// screen (scrolled to the end, two frames drawn). Each log is written by the
// numbered writer, entries of the three levels in turn, and each run starts
// a fresh browser. Not part of the test run: a person runs it to choose the
// size at which to rotate HTML logs.
// Arguments: the quillet-numbered-writer program, then sizes in MiB, as
// logrotate's maxsize counts them (1 5 10 20 50 unless given). Prints a
// line a run and a line a size.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { missingPart, openBrowser } from './browser.mjs';

const runs = 3;
const html = '1';
const [writer, ...sizes] = process.argv.slice(2);
if (!writer) {
  console.error('usage: node load-time.mjs QUILLET_NUMBERED_WRITER [MIB...]');
  process.exit(2);
}
const missing = await missingPart();
if (missing) {
  console.error(missing);
  process.exit(1);
}

const folder = mkdtempSync(join(tmpdir(), 'quillet-load-time-'));

// An HTML log of `entries` entries; its path and size in bytes.
function writeLog(name, entries) {
  execFileSync(writer, [join(folder, name), html, String(entries), '0', '1']);
  const file = join(folder, `${name}.html`);
  return { file, bytes: statSync(file).size };
}

async function timeOpening(file) {
  const browser = await openBrowser();
  try {
    const page = await browser.newPage();
    const start = performance.now();
    await page.goto(pathToFileURL(file).href, { waitUntil: 'load', timeout: 0 });
    const loaded = performance.now() - start;
    await page.evaluate(
      () =>
        new Promise((drawn) => {
          window.scrollTo(0, document.body.scrollHeight);
          requestAnimationFrame(() => requestAnimationFrame(drawn));
        }),
    );
    return { loaded, shown: performance.now() - start };
  } finally {
    await browser.close();
  }
}

const seconds = (ms) => (ms / 1000).toFixed(2);
const range = (values) => `${seconds(Math.min(...values))} to ${seconds(Math.max(...values))} s`;

try {
  const sample = writeLog('sample', 10000);
  const bytesPerEntry = sample.bytes / 10000;
  for (const mebibytes of sizes.length > 0 ? sizes : ['1', '5', '10', '20', '50']) {
    const entries = Math.round((Number(mebibytes) * 2 ** 20) / bytesPerEntry);
    const { file, bytes } = writeLog(`log-${mebibytes}MiB`, entries);
    const times = [];
    for (let run = 1; run <= runs; ++run) {
      const time = await timeOpening(file);
      times.push(time);
      console.log(
        `${mebibytes} MiB, run ${run}: load event ${seconds(time.loaded)} s, ` +
          `last entry on screen ${seconds(time.shown)} s`,
      );
    }
    console.log(
      `${(bytes / 2 ** 20).toFixed(1)} MiB (${entries} entries) in ${runs} runs: load event ` +
        `${range(times.map((time) => time.loaded))}, last entry on screen ` +
        `${range(times.map((time) => time.shown))}`,
    );
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
