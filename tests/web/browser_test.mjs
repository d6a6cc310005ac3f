// SPDX-License-Identifier: MIT
// The web build in a real browser: headless Chromium loads the served site, the
// waves appear in the canvas, Enter starts playback, and every picture read from the
// canvas in playback is one of the six pages that the native build computes for an
// Enter taken by the same keyboard read. Esc then ends the show, the page says so,
// and a new show starts on request.
//
//   node browser_test.mjs SITE_DIR NATIVE_SCENE_PAGES
import {execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {startBrowser} from './browser.mjs';
import {readPng} from './png.mjs';
import {serveSite} from './site_server.mjs';

const [site, scenePages] = process.argv.slice(2);
if (!site || !scenePages) {
  console.error('usage: node browser_test.mjs SITE_DIR NATIVE_SCENE_PAGES');
  process.exit(2);
}

const kPageBytes = 320 * 200;
const kLightBlue = [0x55, 0x55, 0xff];
// Pictures read in playback, and the pause between two reads: together about two
// seconds, many turns of the six pages at any playback speed the show starts with.
const kReads = 60;
const kReadPauseMs = 31;

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'not ok'} - ${what}`);
  if (!ok) ++failures;
}

async function waitFor(page, predicate, arg, timeoutMs, what) {
  try {
    await page.waitForFunction(predicate, {timeout: timeoutMs, polling: 50}, arg);
    return true;
  } catch (error) {
    check(false, `${what} (within ${timeoutMs} ms)`);
    return false;
  }
}

const kPalette = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500,
                  0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF,
                  0xFFFF55, 0xFFFFFF];

// Which of the six pages (1 to 6) a 1600 x 1200 screenshot shows, each pixel as a
// block of 5 x 6 of one colour; 0 when it shows none of them exactly.
function screenshotPage(png, pages) {
  if (png.width !== 1600 || png.height !== 1200) return 0;
  const pixel = (x, y) => png.rgba.readUInt32BE((y * 1600 + x) * 4) >>> 8;
  for (let y = 0; y < 1200; ++y) {
    for (let x = 0; x < 1600; ++x) {
      if (pixel(x, y) !== pixel(x - x % 5, y - y % 6)) return 0;
    }
  }
  for (let p = 0; p < 6; ++p) {
    let same = true;
    for (let i = 0; same && i < kPageBytes; ++i) {
      same = pixel((i % 320) * 5, Math.floor(i / 320) * 6) === kPalette[pages[p * kPageBytes + i]];
    }
    if (same) return p + 1;
  }
  return 0;
}

async function waitForFile(path, timeoutMs) {
  for (const start = Date.now(); Date.now() - start < timeoutMs;) {
    if (existsSync(path)) return true;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return false;
}

// The pixels of the picture on the canvas with colour `rgb`.
function countColour(rgb) {
  const data = zedaPage.shownPicture();
  let count = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] === rgb[0] && data[i + 1] === rgb[1] && data[i + 2] === rgb[2]) ++count;
  }
  return count;
}

const {server, url} = await serveSite(site);
const chromium = await startBrowser();
try {
  const page = await chromium.browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
  await page.goto(url, {waitUntil: 'load'});

  // The first wave comes in from beyond the left edge: its points reach the canvas
  // after some seconds of drawing.
  if (await waitFor(page, `(${countColour})(${JSON.stringify(kLightBlue)}) >= 200`, null, 30000,
                    'the waves appear in the canvas')) {
    const blue = await page.evaluate(countColour, kLightBlue);
    check(blue >= 200, `the waves appear in the canvas (${blue} light-blue pixels)`);
  }

  await page.keyboard.press('Enter');
  await waitFor(page, () => Module._zeda_last_key_read() > 0, null, 5000,
                'the show takes the Enter');
  const enterAt = await page.evaluate(() => Module._zeda_last_key_read());
  const pages = execFileSync(scenePages, ['--enter-at', String(enterAt), '--raw'],
                             {maxBuffer: 8 * kPageBytes});
  check(pages.length === 6 * kPageBytes,
        `the native build gives six pages for Enter at keyboard read ${enterAt}`);

  // Each read picture as the number (1 to 6) of the native page it equals, or 0.
  const seen = await page.evaluate(async (pagesBase64, reads, pauseMs, palette) => {
    const indices = Uint8Array.from(atob(pagesBase64), (c) => c.charCodeAt(0));
    const expected = [];
    for (let p = 0; p < 6; ++p) {
      const rgba = new Uint8Array(320 * 200 * 4);
      for (let i = 0; i < 320 * 200; ++i) {
        const rgb = palette[indices[p * 320 * 200 + i]];
        rgba.set([rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF], i * 4);
      }
      expected.push(rgba);
    }
    const result = [];
    for (let r = 0; r < reads; ++r) {
      await new Promise((resolve) => setTimeout(resolve, pauseMs));
      const data = zedaPage.shownPicture();
      const match = expected.findIndex((rgba) => rgba.every((v, i) => v === data[i]));
      result.push(match + 1);
    }
    return result;
  }, pages.toString('base64'), kReads, kReadPauseMs, kPalette);
  const strangers = seen.filter((n) => n === 0).length;
  check(strangers === 0, `every picture read in playback is one of the six pages ` +
                         `(${kReads - strangers} of ${kReads}: ${seen.join('')})`);
  const distinct = new Set(seen.filter((n) => n > 0)).size;
  check(distinct >= 3, `playback turns the pages (${distinct} different pages read)`);

  // The button saves the picture on screen, numbered from 1 in a new profile.
  const downloads = mkdtempSync(join(tmpdir(), 'zeda-downloads-'));
  try {
    const cdp = await chromium.browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    for (const name of ['zeda-0001.png', 'zeda-0002.png']) {
      await page.click('#save');
      const saved = await waitForFile(join(downloads, name), 10000);
      const shown = saved ? screenshotPage(readPng(readFileSync(join(downloads, name))), pages) : 0;
      check(shown > 0, `the Save button downloads ${name}, one of the six pages at 1600 x 1200` +
                       (shown ? ` (page ${shown})` : ''));
    }
  } finally {
    rmSync(downloads, {recursive: true, force: true});
  }

  // Playback reads Esc just after a picture and Enter after the wait between
  // pictures; a key that lands during that wait is read as not Enter and dropped,
  // as on the PC. A user presses again, and so does this test.
  let escapes = 0;
  do {
    await page.keyboard.press('Escape');
    ++escapes;
    await page.waitForFunction(() => !document.getElementById('ended').hidden,
                               {timeout: 500, polling: 20}).catch(() => {});
  } while (escapes < 10 && await page.$eval('#ended', (e) => e.hidden));
  console.log(`# Esc pressed ${escapes} times`);
  const endedText = await page.$eval('#ended', (e) => (e.hidden ? '' : e.textContent));
  check(/ended/.test(endedText), 'the page says the show has ended after Esc');
  // The hint of the start has gone by now, and the end does not bring it back.
  await waitFor(page, () => document.getElementById('hint').hidden, null, 10000,
                'the hint goes after a few seconds');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  check(await page.$eval('#hint', (e) => e.hidden && getComputedStyle(e).display === 'none'),
        'the hint stays away once the show has ended');

  const before = await page.evaluate(() => zedaPage.stats().pictures);
  await page.click('#restart');
  await waitFor(page, (count) => zedaPage.stats().running && zedaPage.stats().pictures > count + 10,
                before, 5000, 'a new show starts on request');
  const after = await page.evaluate(() => zedaPage.stats());
  check(after.running && after.pictures > before + 10 &&
            await page.$eval('#ended', (e) => e.hidden),
        `a new show starts on request (${after.pictures - before} pictures since)`);

  // On a touch screen a tap is Enter: the new show goes into playback.
  const box = await page.$eval('#screen', (e) => {
    const r = e.getBoundingClientRect();
    return {x: r.x + r.width / 2, y: r.y + r.height / 2};
  });
  await page.touchscreen.tap(box.x, box.y);
  await waitFor(page, () => Module._zeda_last_key_read() > 0, null, 5000,
                'a tap on the canvas is Enter');
  const tapAt = await page.evaluate(() => Module._zeda_last_key_read());
  check(tapAt > 0, `a tap on the canvas is Enter (taken by keyboard read ${tapAt})`);

  check(pageErrors.length === 0, `no errors on the page ${pageErrors.join('; ')}`);
} finally {
  await chromium.close();
  server.close();
}

console.log(`${failures === 0 ? 'passed' : 'FAILED'}: the page in Chromium`);
process.exit(failures === 0 ? 0 : 1);
