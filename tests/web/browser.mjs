// SPDX-License-Identifier: MIT
// Starts the machine's own Chromium, headless, through puppeteer-core: no browser is
// ever downloaded. The browser is ZEDA_CHROMIUM when set, else `chromium` on PATH;
// puppeteer-core is installed in the folder ZEDA_WEB_TEST_MODULES (the build tree's
// node_modules lives there).
import {accessSync, constants, mkdtempSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {delimiter, join, resolve} from 'node:path';

const require = createRequire(join(resolve(process.env.ZEDA_WEB_TEST_MODULES || '.'), 'x.js'));
const puppeteer = require('puppeteer-core');

function findChromium() {
  if (process.env.ZEDA_CHROMIUM) return process.env.ZEDA_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (set ZEDA_CHROMIUM to the browser)');
}

// Resolves to {browser, close}: close() ends the browser and removes its profile.
export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'zeda-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--window-size=800,600',
  ];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    // The flags above choose headless mode themselves.
    headless: false,
    args,
  });
  return {
    browser,
    async close() {
      await browser.close().catch(() => {});
      rmSync(profile, {recursive: true, force: true});
    },
  };
}
