// SPDX-License-Identifier: MIT
// The checks of the page's browser tests: each prints one line of TAP-like output,
// and the test ends with status 1 when any failed.
import {existsSync, readdirSync, readFileSync} from 'node:fs';

export const checks = {failures: 0};

export function check(ok, what) {
  console.log(`${ok ? 'ok' : 'not ok'} - ${what}`);
  if (!ok) ++checks.failures;
  return ok;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `predicate` (run in the page with `arg`) holds; a check that fails
// when it does not within `timeoutMs`.
export async function waitFor(page, predicate, arg, timeoutMs, what) {
  try {
    await page.waitForFunction(predicate, {timeout: timeoutMs, polling: 50}, arg);
    return true;
  } catch (error) {
    check(false, `${what} (within ${timeoutMs} ms)`);
    return false;
  }
}

// Waits until `path` exists, at most `timeoutMs`.
export async function waitForFile(path, timeoutMs) {
  for (const start = Date.now(); Date.now() - start < timeoutMs;) {
    if (existsSync(path)) return true;
    await sleep(50);
  }
  return false;
}

// The resident memory of the browser's renderer processes, in bytes: every process
// below `pid` started as a renderer.
export function rendererMemory(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process has gone
    }
  }
  let bytes = 0;
  const visit = (p) => {
    for (const child of children.get(p) || []) {
      try {
        const args = readFileSync(`/proc/${child}/cmdline`, 'latin1');
        if (args.includes('--type=renderer')) {
          const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${child}/status`, 'latin1'));
          if (rss) bytes += Number(rss[1]) * 1024;
        }
      } catch {
        // the process has gone
      }
      visit(child);
    }
  };
  visit(pid);
  return bytes;
}
