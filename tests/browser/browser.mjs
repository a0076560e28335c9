// Starts the Chromium found on PATH, headless, with a fresh profile and no
// background services: the machines that run this have no network, and a
// browser of Playwright's own is never downloaded. Says first what of it is
// missing on a machine that ./run.sh test has not set up.
import { execFileSync } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

const flags = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function isExecutable(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function chromiumOnPath() {
  return (process.env.PATH ?? '')
    .split(delimiter)
    .map((dir) => join(dir, 'chromium'))
    .find(isExecutable);
}

// Playwright's client, from the packages `npm ci` installs here; undefined
// when they are not installed.
async function playwright() {
  try {
    return await import('playwright-core');
  } catch (error) {
    if (error.code === 'ERR_MODULE_NOT_FOUND') return undefined;
    throw error;
  }
}

// The family and spacing (100: monospace) that the system's fontconfig,
// which Chromium asks too, gives for the logs' Courier New; undefined when
// its fc-match is not installed.
function courierNewAsDrawn() {
  try {
    const format = ['-f', '%{family}|%{spacing}'];
    const answer = execFileSync('fc-match', [...format, 'Courier New'], { encoding: 'utf8' });
    const [family, spacing] = answer.split('|');
    return { family, monospace: spacing === '100' };
  } catch {
    return undefined;
  }
}

// Why the logs cannot be shown as intended on this machine, naming what to
// install; '' when nothing is missing.
export async function missingPart() {
  if (!(await playwright())) {
    return "the browser test's Node.js packages are not installed: run `npm ci` in tests/browser";
  }
  if (!chromiumOnPath()) return "no chromium on PATH: install Debian's chromium";
  const courierNew = courierNewAsDrawn();
  if (courierNew && !courierNew.monospace) {
    const drawn = `Courier New is drawn in ${courierNew.family}, which is not monospace`;
    return `${drawn}: install Debian's fonts-liberation`;
  }
  return '';
}

// newPage() opens a tab; close() ends the browser and removes its profile.
export async function openBrowser() {
  const { chromium } = await import('playwright-core');
  const profile = await mkdtemp(join(tmpdir(), 'quillet-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumOnPath(),
      headless: true,
      args: flags,
    });
    return {
      newPage: () => context.newPage(),
      async close() {
        await context.close();
        await rm(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
}
