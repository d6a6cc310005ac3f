// SPDX-License-Identifier: MIT
// The page where its program cannot run: a browser without WebAssembly, and a site
// whose zeda.wasm (or zeda.js) is missing, not WebAssembly at all, damaged or cut
// short. Each time the page says why in a user's words, none of the build tools'
// notes, and the reason still stands when the page has waited long for a start.
// A program that is only slow to arrive is said to be on its way, and then starts.
//
//   node load_failure_test.mjs SITE_DIR
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {startBrowser} from './browser.mjs';
import {check, checks, sleep} from './checks.mjs';
import {serveSite} from './site_server.mjs';

const [site] = process.argv.slice(2);
if (!site) {
  console.error('usage: node load_failure_test.mjs SITE_DIR');
  process.exit(2);
}

// Longer than the page waits before it calls the start slow.
const kLongWaitMs = 12000;

// Where the code section of a WebAssembly module lies: [begin, end) of its body.
function codeSection(wasm) {
  for (let at = 8; at < wasm.length;) {
    const id = wasm[at++];
    let size = 0;
    for (let shift = 0, byte = 0x80; byte & 0x80; shift += 7) {
      byte = wasm[at++];
      size += (byte & 0x7f) * 2 ** shift;
    }
    if (id === 10) return [at, at + size];
    at += size;
  }
  throw new Error('zeda.wasm has no code section');
}

const wasm = readFileSync(join(site, 'zeda.wasm'));
const script = readFileSync(join(site, 'zeda.js'));
const damaged = Buffer.from(wasm);
const [codeBegin, codeEnd] = codeSection(wasm);
const codeMiddle = Math.floor((codeBegin + codeEnd) / 2);
damaged.fill(0xff, codeMiddle, codeMiddle + 64);

const cases = [
  {what: 'a browser without WebAssembly', replaced: {}, noWebAssembly: true,
   says: /this browser runs no WebAssembly/},
  {what: 'zeda.wasm missing', replaced: {'zeda.wasm': null}, says: /zeda\.wasm is missing/},
  {what: 'zeda.wasm an error page', says: /zeda\.wasm is not WebAssembly/,
   replaced: {'zeda.wasm': Buffer.from('<!DOCTYPE html><title>Not here</title>\n')}},
  {what: 'zeda.wasm damaged', replaced: {'zeda.wasm': damaged}, says: /damaged or incomplete/},
  {what: 'zeda.wasm cut short', says: /damaged or incomplete/,
   replaced: {'zeda.wasm': wasm.subarray(0, Math.floor(wasm.length / 2))}},
  {what: 'zeda.js missing', replaced: {'zeda.js': null}, says: /zeda\.js could not be fetched/},
  {what: 'zeda.js cut in half', says: /zeda\.js is damaged or incomplete/,
   replaced: {'zeda.js': script.subarray(0, Math.floor(script.length / 2))}},
  {what: 'zeda.js an error page', says: /zeda\.js is damaged or incomplete/,
   replaced: {'zeda.js': Buffer.from('<!DOCTYPE html><title>Not here</title>\n')}},
  {what: 'zeda.js a note of text', says: /zeda\.js is damaged or incomplete/,
   replaced: {'zeda.js': Buffer.from('// moved to another server\n')}},
];

// A program that arrives this long after the page: slow, not failed.
const kSlowWasmMs = 13000;

// The page whose zeda.wasm comes late says it is still loading, and then starts.
async function slowStart(chromium) {
  const {server, url} = await serveSite(site, 0, {}, {'zeda.wasm': kSlowWasmMs});
  try {
    const page = await chromium.browser.newPage();
    await page.goto(url, {waitUntil: 'domcontentloaded'});
    await sleep(kSlowWasmMs - 1500);
    const note = await page.$eval('#failed', (e) => (e.hidden ? '' : e.textContent));
    check(/still loading/.test(note) && !/could not start/.test(note),
          `a program that takes ${kSlowWasmMs / 1000} s to arrive: the page says "${note}"`);
    let started = false;
    try {
      await page.waitForFunction(() => zedaPage.stats().pictures > 10, {timeout: 20000, polling: 100});
      started = await page.$eval('#failed', (e) => e.hidden);
    } catch {
      // not started
    }
    check(started, 'then the show starts and the note goes');
  } finally {
    server.close();
  }
}

const chromium = await startBrowser();
const servers = [];
try {
  const slow = slowStart(chromium);
  const reasons = await Promise.all(cases.map(async (c) => {
    const {server, url} = await serveSite(site, 0, c.replaced);
    servers.push(server);
    const page = await chromium.browser.newPage();
    if (c.noWebAssembly) await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    const loaded = Date.now();
    await page.goto(url, {waitUntil: 'load'});
    const shown = () => page.$eval('#failed', (e) => (e.hidden ? '' : e.textContent));
    let first = '';
    for (; !first && Date.now() - loaded < 8000; await sleep(100)) first = await shown();
    await sleep(Math.max(0, kLongWaitMs - (Date.now() - loaded)));
    return {first, last: await shown()};
  }));
  cases.forEach((c, i) => {
    const {first, last} = reasons[i];
    check(c.says.test(first) && /^zeda could not start: /.test(first) && !/ASSERTIONS/.test(first),
          `${c.what}: the page says "${first}"`);
    check(last === first, `${c.what}: the reason still stands after ${kLongWaitMs / 1000} s` +
                          (last === first ? '' : ` (now "${last}")`));
  });
  await slow;
} finally {
  await chromium.close();
  for (const server of servers) server.close();
}

console.log(`${checks.failures === 0 ? 'passed' : 'FAILED'}: the page's load failures`);
process.exit(checks.failures === 0 ? 0 : 1);
