// SPDX-License-Identifier: MIT
// The WebAssembly build draws the scene exactly as the native build: for the whole
// scene and for shows whose Enter came early and late, both print the same checksums
// of the six pages that playback replays.
//
//   node same_pages.mjs NATIVE_SCENE_PAGES WASM_SCENE_PAGES_JS
import {execFileSync} from 'node:child_process';

const [native, wasm] = process.argv.slice(2);
if (!native || !wasm) {
  console.error('usage: node same_pages.mjs NATIVE_SCENE_PAGES WASM_SCENE_PAGES_JS');
  process.exit(2);
}

// Keyboard reads that take Enter: none (the whole scene), the first frame (nothing
// drawn on the page yet), one in the first wave, one in the third, one in the
// ripple, and the read of the scene's last frame.
const cases = [[], ['--enter-at', '1'], ['--enter-at', '500'], ['--enter-at', '1500'],
               ['--enter-at', '2600'], ['--enter-at', '2970']];
let failures = 0;
for (const args of cases) {
  const expected = execFileSync(native, args, {encoding: 'utf8'});
  const actual = execFileSync(process.execPath, [wasm, ...args], {encoding: 'utf8'});
  const what = args.length ? `Enter at read ${args[1]}` : 'the whole scene';
  const ok = actual === expected && expected.split('\n').filter(Boolean).length === 6;
  console.log(`${ok ? 'ok' : 'not ok'} - ${what}: ${expected.trim().split('\n').join(' ')}`);
  if (!ok) {
    console.log(`# WebAssembly: ${actual.trim().split('\n').join(' ')}`);
    ++failures;
  }
}
console.log(`${cases.length - failures} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
