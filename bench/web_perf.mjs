// SPDX-License-Identifier: MIT
// The page's three figures in headless Chromium, served from this machine: the time
// from the start of the page load to the first picture drawn in the canvas, what the
// page downloads, and the processor time of the browser's renderer during playback.
//
//   ZEDA_WEB_TEST_MODULES=build-web-test node bench/web_perf.mjs SITE_DIR [LOADS] [SECONDS] [whole]
//
// LOADS fresh page loads are timed (default 5); playback is measured for SECONDS
// (default 10) after Enter, on the last of them: Enter at once, or with `whole`
// once the whole scene is drawn (about 45 s), when the pages hold every point.
import {readdirSync, readFileSync} from 'node:fs';
import {startBrowser} from '../tests/web/browser.mjs';
import {serveSite} from '../tests/web/site_server.mjs';

const [site, loadsArg, secondsArg, whenArg] = process.argv.slice(2);
if (!site) {
  console.error('usage: node bench/web_perf.mjs SITE_DIR [LOADS] [SECONDS]');
  process.exit(2);
}
const loads = Number(loadsArg || 5);
const seconds = Number(secondsArg || 10);
const kTicksPerSecond = 100;  // USER_HZ of /proc/PID/stat on Linux

// The processes below `root` (and `root` itself), each with its Chromium type:
// the value of its --type= flag, or "browser" for the process without one.
function chromiumProcesses(root) {
  const byParent = new Map();
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number)) {
    const stat = readStat(pid);
    if (!stat) continue;
    if (!byParent.has(stat.ppid)) byParent.set(stat.ppid, []);
    byParent.get(stat.ppid).push(pid);
  }
  const found = [];
  const walk = (pid) => {
    let type = 'browser';
    try {
      // Chromium rewrites its child processes' command lines as one spaced string.
      const flag = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/)
                       .find((a) => a.startsWith('--type='));
      if (flag) type = flag.slice('--type='.length);
    } catch {
      return;
    }
    found.push({pid, type});
    for (const child of byParent.get(pid) || []) walk(child);
  };
  walk(root);
  return found;
}

// utime + stime in clock ticks, and the parent, of process `pid`.
function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return {ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12])};
  } catch {
    return null;
  }
}

const {server, url} = await serveSite(site);
const chromium = await startBrowser();
const firstPictures = [];
let downloaded = null;
let page = null;
try {
  for (let i = 0; i < loads; ++i) {
    if (page) await page.close();
    page = await chromium.browser.newPage();
    await page.setCacheEnabled(false);
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    let bytes = 0;
    const files = [];
    client.on('Network.loadingFinished', (event) => { bytes += event.encodedDataLength; });
    client.on('Network.responseReceived', (event) => files.push(event.response.url));
    await page.goto(url, {waitUntil: 'load'});
    await page.waitForFunction(() => zedaPage.stats().firstPictureMs !== null,
                               {timeout: 10000, polling: 10});
    firstPictures.push(await page.evaluate(() => zedaPage.stats().firstPictureMs));
    // Let late requests finish before the count is read.
    await new Promise((resolve) => setTimeout(resolve, 300));
    downloaded = {bytes, files: files.map((f) => new URL(f).pathname)};
  }

  if (whenArg === 'whole') {
    // The scene's last frame is keyboard read 2970; playback follows by itself.
    await page.waitForFunction(() => zedaPage.stats().pictures > 2980,
                               {timeout: 120000, polling: 500});
  } else {
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => Module._zeda_last_key_read() > 0, {timeout: 5000});
  }
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const processes = chromiumProcesses(chromium.browser.process().pid);
  const before = new Map(processes.map((p) => [p.pid, readStat(p.pid)?.ticks ?? 0]));
  const picturesBefore = await page.evaluate(() => zedaPage.stats().pictures);
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  const picturesAfter = await page.evaluate(() => zedaPage.stats().pictures);
  const byType = new Map();
  for (const p of processes) {
    const ticks = (readStat(p.pid)?.ticks ?? 0) - before.get(p.pid);
    byType.set(p.type, (byType.get(p.type) || 0) + ticks);
  }

  const sorted = [...firstPictures].sort((a, b) => a - b);
  console.log(`first picture after the start of the page load, ${loads} fresh loads: ` +
              `median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, ` +
              `worst ${sorted[sorted.length - 1].toFixed(0)} ms`);
  console.log(`page download: ${downloaded.bytes} bytes (${(downloaded.bytes / 1024).toFixed(0)} KiB)` +
              ` in ${downloaded.files.length} files: ${downloaded.files.join(' ')}`);
  console.log(`playback: ${((picturesAfter - picturesBefore) / elapsed).toFixed(1)} pictures a ` +
              `second over ${elapsed.toFixed(1)} s`);
  for (const [type, ticks] of byType) {
    const share = (100 * ticks) / kTicksPerSecond / elapsed;
    console.log(`  processor time of the ${type} processes: ${share.toFixed(1)} % of one core`);
  }
} finally {
  await chromium.close();
  server.close();
}
