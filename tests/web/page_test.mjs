// SPDX-License-Identifier: MIT
// The page's own controls in headless Chromium: the pause that stops the machine's
// time and that a key ends, the help over the picture and never in a screenshot,
// keys the show never sees and keys it always sees, the sharp scaling at 1366 x 768,
// the hint over the foot of the page and a picture that stays put when it goes, the
// icon, Tab to "Save picture", 300 quick saves, and on a phone touch targets of
// 44 px with readable text at rest, a hint that says what a tap does, a double tap
// that is full screen and no key, a tap that ends a pause, and Pause disabled once
// the show has ended.
//
//   node page_test.mjs SITE_DIR ICON_32_PNG
import {mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {startBrowser} from './browser.mjs';
import {check, checks, rendererMemory, sleep, waitFor, waitForFile} from './checks.mjs';
import {readPng} from './png.mjs';
import {serveSite} from './site_server.mjs';

const [site, icon32] = process.argv.slice(2);
if (!site || !icon32) {
  console.error('usage: node page_test.mjs SITE_DIR ICON_32_PNG');
  process.exit(2);
}

const keyRead = (page) => page.evaluate(() => Module._zeda_last_key_read());
const stats = (page) => page.evaluate(() => zedaPage.stats());
const nextFrames = (page) => page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The boxes of page elements, in CSS pixels.
function boxes(page, ids) {
  return page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const e = document.getElementById(id);
    const r = e.getBoundingClientRect();
    return [id, {x: r.x, y: r.y, width: r.width, height: r.height, bottom: r.bottom,
                 right: r.right, shown: !e.hidden && r.width > 0}];
  })), ids);
}

// The relative luminance of an sRGB colour, [r, g, b] of 0 to 255.
function luminance(rgb) {
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a, b) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};

// How elements look at rest, on the page's black: their boxes, and their text and
// background colours as they come out, each background laid over black and the
// text over it, everything through the opacity of the element and its parents.
function looks(page, ids) {
  return page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const e = document.getElementById(id);
    const parse = (text) => {
      const v = text.match(/[\d.]+/g).map(Number);
      return {rgb: v.slice(0, 3), alpha: v.length > 3 ? v[3] : 1};
    };
    const over = (top, under) => top.rgb.map((c, i) => c * top.alpha + under[i] * (1 - top.alpha));
    let opacity = 1;
    for (let at = e; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
    const style = getComputedStyle(e);
    const background = over(parse(style.backgroundColor), [0, 0, 0]);
    const text = over(parse(style.color), background);
    const shown = (rgb) => rgb.map((c) => c * opacity);
    const r = e.getBoundingClientRect();
    return [id, {width: r.width, height: r.height, text: shown(text),
                 background: shown(background), disabled: e.disabled === true}];
  })), ids);
}

// A test picture: the top half in columns of one pixel, white on the odd ones; the
// bottom half in rows of one pixel, white on the odd ones.
function stripes() {
  const rgba = new Uint8Array(320 * 200 * 4);
  for (let y = 0; y < 200; ++y) {
    for (let x = 0; x < 320; ++x) {
      const white = y < 100 ? x % 2 === 1 : y % 2 === 1;
      rgba.set(white ? [255, 255, 255, 255] : [0, 0, 0, 255], (y * 320 + x) * 4);
    }
  }
  return rgba;
}
const stripeWhite = (x, y) => (y < 100 ? x % 2 === 1 : y % 2 === 1);

// How the one-pixel stripes came out along one line of screen pixels (`values`, the
// red channel): the screen pixels each white source pixel covers (its full pixels
// plus the share of the blended ones beside it), and the longest run of blended
// pixels.
function stripeWidths(values, perPixel, firstWhite, lastWhite) {
  let longestBlend = 0;
  const end = Math.min(values.length, Math.ceil((lastWhite + 2) * perPixel));
  for (let i = Math.floor((firstWhite - 1) * perPixel), run = 0; i < end; ++i) {
    run = values[i] === 0 || values[i] === 255 ? 0 : run + 1;
    longestBlend = Math.max(longestBlend, run);
  }
  const widths = [];
  for (let s = firstWhite; s <= lastWhite; s += 2) {
    let covered = 0;
    const from = Math.max(0, Math.floor(s * perPixel) - 1);
    const to = Math.min(values.length, Math.ceil((s + 1) * perPixel) + 1);
    for (let i = from; i < to; ++i) covered += values[i] / 255;
    widths.push(covered);
  }
  return {widths, longestBlend, least: Math.min(...widths), most: Math.max(...widths)};
}

async function desktop(chromium, url, downloads) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({width: 1366, height: 768, deviceScaleFactor: 1});
  await page.goto(url, {waitUntil: 'load'});
  await waitFor(page, () => zedaPage.stats().pictures > 30, null, 20000, 'the show draws');

  // The icon is the program's own.
  const served = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="icon"][sizes="32x32"]');
    const response = await fetch(link.href);
    return {type: response.headers.get('content-type'),
            bytes: Array.from(new Uint8Array(await response.arrayBuffer()))};
  });
  const iconBytes = Buffer.from(served.bytes);
  check(served.type === 'image/png' && iconBytes.equals(readFileSync(icon32)) &&
            iconBytes.readUInt32BE(16) === 32 && iconBytes.readUInt32BE(20) === 32,
        `the page's icon is the program's 32 x 32 icon (${served.type}, ` +
            `${iconBytes.length} bytes)`);

  // The picture has its whole box from the start; the hint lies over the foot of the
  // page while it shows.
  const start = await boxes(page, ['screen', 'hint']);
  check(start.hint.shown && start.hint.bottom === 768 && start.screen.x === 171 &&
            start.screen.y === 0 && start.screen.width === 1024 && start.screen.height === 768,
        `the picture fills 1024 x 768 at (171, 0) from the start, the hint over the foot of ` +
            `the page (picture ${start.screen.width} x ${start.screen.height} at ` +
            `(${start.screen.x}, ${start.screen.y}), hint from ${start.hint.y} to ` +
            `${start.hint.bottom})`);

  // Pause stops the machine's time: no picture, no key taken, its clock still.
  check(await keyRead(page) === 0, 'no key is taken before one is typed');
  await page.keyboard.press('Pause');
  await sleep(200);
  const before = await page.evaluate(() => ({
    stats: zedaPage.stats(), machine: zedaPage.machineNow(), wall: performance.now(),
    picture: Array.from(zedaPage.shownPicture()).join(','), title: document.title,
    note: !document.getElementById('paused').hidden,
  }));
  await page.keyboard.press('F1');
  await sleep(2000);
  const during = await page.evaluate(() => ({
    stats: zedaPage.stats(), machine: zedaPage.machineNow(),
    picture: Array.from(zedaPage.shownPicture()).join(','),
    help: !document.getElementById('help').hidden,
  }));
  check(before.stats.paused && before.title === 'zeda (paused)' && before.note,
        `Pause pauses the show, and the title and the picture's note say so ("${before.title}")`);
  check(during.stats.pictures === before.stats.pictures && during.picture === before.picture &&
            during.machine === before.machine,
        `while paused, for 2 s, no picture comes and the machine's time stands still ` +
            `(${during.stats.pictures - before.stats.pictures} pictures, ` +
            `${(during.machine - before.machine).toFixed(1)} ms)`);
  check(during.help, 'F1 shows the help over the picture');
  const helpBox = await boxes(page, ['screen', 'help']);
  check(helpBox.help.x >= helpBox.screen.x && helpBox.help.right <= helpBox.screen.right &&
            helpBox.help.y >= helpBox.screen.y && helpBox.help.bottom <= helpBox.screen.bottom,
        'the help lies over the picture');

  // A screenshot while paused with the help and the note on shows the picture only.
  await page.evaluate((rgba) => zedaPage.picture(new Uint8Array(rgba)), Array.from(stripes()));
  await nextFrames(page);
  await page.click('#save');
  const first = join(downloads, 'zeda-0001.png');
  let clean = false;
  if (await waitForFile(first, 10000)) {
    await sleep(200);
    const png = readPng(readFileSync(first));
    clean = png.width === 1600 && png.height === 1200;
    for (let y = 0; clean && y < 1200; ++y) {
      for (let x = 0; clean && x < 1600; ++x) {
        const want = stripeWhite(Math.floor(x / 5), Math.floor(y / 6)) ? 255 : 0;
        const at = (y * 1600 + x) * 4;
        clean = png.rgba[at] === want && png.rgba[at + 1] === want && png.rgba[at + 2] === want;
      }
    }
  }
  check(clean, 'a picture saved while the help and the pause note show has neither: ' +
               'it is the picture alone, each pixel 5 x 6');

  // The sharp scaling, once the hint has made room: each pixel of the stripes comes
  // out equally wide and tall, with at most one blended screen pixel at its edges.
  // (The pause note stays above the lines looked at.)
  await page.keyboard.press('F1');
  await waitFor(page, () => document.getElementById('hint').hidden, null, 10000,
                'the hint goes after a few seconds');
  await nextFrames(page);
  const full = await boxes(page, ['screen']);
  const scale = (await stats(page)).scale;
  check(full.screen.x === 171 && full.screen.y === 0 && full.screen.width === 1024 &&
            full.screen.height === 768 && scale === 4,
        `at 1366 x 768 the picture still fills 1024 x 768 at (171, 0) once the hint has gone, ` +
            `drawn at ${scale} times (${full.screen.width} x ${full.screen.height} at ` +
            `(${full.screen.x}, ${full.screen.y}))`);
  const shot = readPng(Buffer.from(await page.screenshot(
      {type: 'png', clip: {x: 171, y: 0, width: 1024, height: 768}})));
  const red = (x, y) => shot.rgba[(y * shot.width + x) * 4];
  const across = stripeWidths(Array.from({length: 1024}, (_, x) => red(x, 193)), 3.2, 1, 317);
  const down = stripeWidths(Array.from({length: 768}, (_, y) => red(513, y)), 3.84, 101, 197);
  for (const [what, line, width] of [['wide', across, 3.2], ['tall', down, 3.84]]) {
    check(line.longestBlend <= 1 && line.least >= width - 0.3 && line.most <= width + 0.3,
          `every pixel comes out ${width} screen pixels ${what} (from ${line.least.toFixed(2)} ` +
              `to ${line.most.toFixed(2)}), with at most ${line.longestBlend} blended pixel ` +
              `at its edges`);
  }

  // The button resumes the show.
  await page.click('#pause');
  await waitFor(page, (count) => zedaPage.stats().pictures > count + 20, during.stats.pictures,
                5000, 'the show goes on after resuming');
  const after = await page.evaluate(() => ({
    machine: zedaPage.machineNow(), wall: performance.now(), title: document.title,
    paused: zedaPage.stats().paused, help: !document.getElementById('help').hidden,
  }));
  const stood = (after.wall - before.wall) - (after.machine - before.machine);
  check(!after.paused && after.title === 'zeda' && !after.help && stood >= 1900,
        `the Pause button resumes the show; the machine's time lost the ${stood.toFixed(0)} ms ` +
            'of the pause');
  // A key while paused ends the pause and is taken by it, as in the window.
  await page.keyboard.press('Pause');
  await waitFor(page, () => zedaPage.stats().paused, null, 5000, 'Pause pauses again');
  const pausedPictures = (await stats(page)).pictures;
  await page.keyboard.press('Enter');
  await waitFor(page, (count) => zedaPage.stats().pictures > count + 20, pausedPictures, 5000,
                'the show goes on after a key ends the pause');
  await sleep(300);
  const keyEnded = await stats(page);
  check(!keyEnded.paused && keyEnded.running,
        'Enter while paused ends the pause, and the show goes on drawing');
  check(await keyRead(page) === 0,
        'Pause and F1 never reach the show, nor does the Enter that ended a pause');

  // Every other key does; Tab also moves the focus to "Save picture", where Enter
  // saves and is not the show's.
  await page.click('#screen');
  await page.keyboard.press('KeyX');
  await waitFor(page, () => Module._zeda_last_key_read() > 0, null, 5000,
                'an ordinary key reaches the show');
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.id);
  check(focused === 'save' && (await stats(page)).running,
        `Tab while the show runs reaches "Save picture" (the focus is on "${focused}")`);
  await sleep(300);
  const readBefore = await keyRead(page);
  await page.keyboard.press('Enter');
  const second = await waitForFile(join(downloads, 'zeda-0002.png'), 10000);
  await sleep(300);
  check(second && await keyRead(page) === readBefore,
        'Enter on the focused button saves zeda-0002.png and does not reach the show');

  // 300 quick clicks: the show goes on, the memory stays, and every number given is
  // a file that arrives.
  await page.evaluate(() => {
    window.refreshes = {last: performance.now(), longest: 0, on: true};
    const tick = (t) => {
      refreshes.longest = Math.max(refreshes.longest, t - refreshes.last);
      refreshes.last = t;
      if (refreshes.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const pid = chromium.browser.process().pid;
  const memoryBefore = rendererMemory(pid);
  let memoryMost = memoryBefore;
  const picturesBefore = (await stats(page)).pictures;
  const button = await boxes(page, ['save']);
  const clickStart = Date.now();
  for (let i = 0; i < 300; ++i) {
    await page.mouse.click(button.save.x + button.save.width / 2,
                           button.save.y + button.save.height / 2);
    if (i % 25 === 0) memoryMost = Math.max(memoryMost, rendererMemory(pid));
  }
  const clickMs = Date.now() - clickStart;
  const clicked = await page.evaluate(() => {
    refreshes.on = false;
    return {stats: zedaPage.stats(), longest: refreshes.longest};
  });
  memoryMost = Math.max(memoryMost, rendererMemory(pid));
  const grown = (memoryMost - memoryBefore) / 2 ** 20;
  console.log(`# 300 clicks in ${clickMs} ms; longest time between two refreshes ` +
              `${clicked.longest.toFixed(0)} ms; renderers ${(memoryBefore / 2 ** 20).toFixed(0)}` +
              ` MB, at most ${(memoryMost / 2 ** 20).toFixed(0)} MB`);
  // The clicks may all land within a second: a few pictures, and no long stop.
  check(clicked.stats.pictures > picturesBefore + 5 && clicked.longest < 2000,
        `the show goes on through 300 quick clicks on "Save picture" ` +
            `(${clicked.stats.pictures - picturesBefore} pictures)`);
  check(grown < 300 && clicked.stats.mostShotsWaiting <= 8,
        `the renderers' memory grows by ${grown.toFixed(0)} MB at most, ` +
            `${clicked.stats.mostShotsWaiting} screenshots waiting at most`);
  await waitFor(page, () => zedaPage.stats().shotsWaiting === 0, null, 120000,
                'the screenshots are all written');
  const given = await page.evaluate(
      () => parseInt(localStorage.getItem('zeda-next-screenshot'), 10) - 1);
  const names = (n) => Array.from({length: n},
                                  (_, i) => `zeda-${String(i + 1).padStart(4, '0')}.png`);
  let arrived = [];
  for (const start = Date.now(); Date.now() - start < 30000; await sleep(200)) {
    arrived = readdirSync(downloads).sort();
    if (arrived.length >= given && !arrived.some((f) => !f.endsWith('.png'))) break;
  }
  check(given > 2 && arrived.join() === names(given).join(),
        `every number given is a file that arrives: ${given} numbers, ${arrived.length} files`);
  const sizes = arrived.filter((f) => f.endsWith('.png')).map((f) => {
    try {
      const png = readPng(readFileSync(join(downloads, f)));
      return png.width === 1600 && png.height === 1200;
    } catch {
      return false;
    }
  });
  check(sizes.length === given && sizes.every(Boolean), 'each is a whole 1600 x 1200 picture');
  check(errors.length === 0, `no errors on the page ${errors.join('; ')}`);
  await page.close();
}

async function phone(chromium, url) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
                          hasTouch: true});
  await page.goto(url, {waitUntil: 'load'});
  await waitFor(page, () => zedaPage.stats().pictures > 30, null, 20000, 'the show draws');
  const hint = await page.$eval('#hint', (e) => e.innerText.trim().replace(/\s+/g, ' '));
  check(hint.includes('tap: skip the drawing, then end the show') &&
            hint.includes('swipe left: slower, right: faster') && !hint.includes('Alt+Enter'),
        `on a phone the hint speaks of touches and says what a tap does ("${hint}")`);
  const start = await boxes(page, ['screen', 'hint']);
  check(start.hint.y >= start.screen.bottom && start.screen.width === 390,
        `the picture spans the phone's width (${start.screen.width} CSS pixels) above the hint`);
  const phoneScale = (await stats(page)).scale;
  check(phoneScale === 5,
        `the picture is drawn at 5 times for its 1170 x 877 screen pixels (${phoneScale})`);

  // At rest the buttons are touch targets of 44 x 44 CSS pixels at least, and their
  // text and the hint's are readable: a contrast of 4.5:1 at least.
  const rest = await looks(page, ['save', 'pause', 'help-button', 'hint']);
  for (const [id, look] of Object.entries(rest)) {
    const ratio = contrast(look.text, look.background);
    const button = id !== 'hint';
    check((!button || (look.width >= 44 && look.height >= 44)) && ratio >= 4.5,
          `${id} at rest: ${button ? `${look.width.toFixed(1)} x ${look.height.toFixed(1)} ` +
              'CSS pixels, ' : ''}text contrast ${ratio.toFixed(2)}:1`);
  }

  // The hint goes without moving the picture.
  await waitFor(page, () => document.getElementById('hint').hidden, null, 10000,
                'the hint goes after a few seconds');
  await nextFrames(page);
  const after = await boxes(page, ['screen']);
  check(['x', 'y', 'width', 'height'].every((k) => after.screen[k] === start.screen[k]),
        `the picture stays put when the hint goes (${after.screen.width} x ` +
            `${after.screen.height} at (${after.screen.x}, ${after.screen.y}), was ` +
            `${start.screen.width} x ${start.screen.height} at (${start.screen.x}, ` +
            `${start.screen.y}))`);

  // A double tap: full screen, and no key (the drawing goes on).
  const centre = {x: start.screen.x + start.screen.width / 2,
                  y: start.screen.y + start.screen.height / 2};
  await page.touchscreen.tap(centre.x, centre.y);
  await sleep(60);
  await page.touchscreen.tap(centre.x + 5, centre.y + 3);
  await sleep(1000);
  const doubled = await page.evaluate(() => ({
    full: document.fullscreenElement !== null, read: Module._zeda_last_key_read(),
    running: zedaPage.stats().running,
  }));
  check(doubled.full, 'a double tap puts the page in full screen');
  check(doubled.read === 0 && doubled.running,
        'a double tap is no key: the show goes on drawing');

  // A tap while paused ends the pause and is taken by it.
  await page.tap('#pause');
  await waitFor(page, () => zedaPage.stats().paused, null, 5000, 'the Pause button pauses');
  await page.touchscreen.tap(centre.x, centre.y);
  await waitFor(page, () => !zedaPage.stats().paused, null, 5000, 'a tap ends the pause');
  await sleep(500);
  check(await keyRead(page) === 0 && (await stats(page)).running,
        'a tap while paused ends the pause and is no key: the show goes on drawing');

  // One tap is Enter: the drawing is skipped; taps in playback end the show.
  await page.touchscreen.tap(centre.x, centre.y);
  await waitFor(page, () => Module._zeda_last_key_read() > 0, null, 5000, 'a tap is Enter');
  check(await keyRead(page) > 0, 'a single tap is Enter');
  for (let taps = 0; taps < 20 && (await stats(page)).running; ++taps) {
    await page.touchscreen.tap(centre.x, centre.y);
    await sleep(700);
  }
  const end = await stats(page);
  check(!end.running, 'taps in playback end the show');
  // Once it has ended, Pause is disabled, looks it, and pauses nothing.
  const ended = (await looks(page, ['pause'])).pause;
  const enabledContrast = contrast(rest.pause.text, rest.pause.background);
  const endedContrast = contrast(ended.text, ended.background);
  await page.keyboard.press('Pause');
  await sleep(200);
  check(ended.disabled && endedContrast < enabledContrast && !(await stats(page)).paused,
        `after the end Pause is disabled, dimmer (text contrast ${endedContrast.toFixed(2)}:1, ` +
            `${enabledContrast.toFixed(2)}:1 when enabled), and pauses nothing`);
  check(errors.length === 0, `no errors on the page ${errors.join('; ')}`);
  await page.close();
}

const {server, url} = await serveSite(site);
const chromium = await startBrowser();
const downloads = mkdtempSync(join(tmpdir(), 'zeda-downloads-'));
try {
  const cdp = await chromium.browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await desktop(chromium, url, downloads);
  await phone(chromium, url);
} finally {
  await chromium.close();
  server.close();
  rmSync(downloads, {recursive: true, force: true});
}

console.log(`${checks.failures === 0 ? 'passed' : 'FAILED'}: the page's controls in Chromium`);
process.exit(checks.failures === 0 ? 0 : 1);
