// The page around the show: it puts the pictures the show hands over on the canvas
// at the browser's refresh, queues the keys typed on the page for the show to take,
// and offers full screen, the screenshot and a new start once the show has ended.
'use strict';

const zedaPage = (() => {
  const kColumns = 320;
  const kRows = 200;
  // A screenshot is the picture at 1600 x 1200: each pixel 5 x 6, as on a 4:3 screen.
  const kShotWidth = 1600;
  const kShotHeight = 1200;
  // Keys typed while the show is busy wait here until it next looks at its events;
  // its own buffer then keeps 15 of them, like the PC's.
  const kQueuedKeys = 64;
  // Key state bits as the show's key mapping reads them.
  const kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8, kNumLock = 16;
  // A touch that moves less than this (CSS pixels) is a tap; a swipe moves at least
  // the larger amount, mostly sideways.
  const kTapSlop = 15;
  const kSwipeMin = 40;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', {alpha: false});
  const picture = context.createImageData(kColumns, kRows);
  const ended = document.getElementById('ended');
  const hint = document.getElementById('hint');
  const failed = document.getElementById('failed');
  const keys = [];
  let drawPending = false;
  let showRunning = true;
  let restart = null;
  let pictures = 0;
  let firstPictureMs = null;

  function draw() {
    drawPending = false;
    context.putImageData(picture, 0, 0);
    if (firstPictureMs === null) firstPictureMs = performance.now();
  }

  function queueKey(code, state) {
    if (!showRunning || keys.length >= kQueuedKeys) return;
    keys.push({code, state});
  }

  function keyState(event) {
    return (event.shiftKey ? kShift : 0) | (event.ctrlKey ? kCtrl : 0) |
        (event.altKey ? kAlt : 0) |
        (event.getModifierState && event.getModifierState('CapsLock') ? kCapsLock : 0) |
        (event.getModifierState && event.getModifierState('NumLock') ? kNumLock : 0);
  }

  // Whether the browser is kept from acting on a key the show takes: it would scroll,
  // move the focus or open its help or search. Shortcuts with Ctrl or Meta, reload,
  // full screen and the developer tools keep their meaning.
  function withheldFromBrowser(event) {
    if (event.ctrlKey || event.metaKey) return false;
    return !['F5', 'F11', 'F12'].includes(event.code);
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  // Screenshots are numbered on in this browser; where the page may keep nothing,
  // within this visit.
  let shotsThisVisit = 0;
  function nextShotName() {
    let number = ++shotsThisVisit;
    try {
      number = Math.max(1, parseInt(localStorage.getItem('zeda-next-screenshot'), 10) || 1);
      localStorage.setItem('zeda-next-screenshot', String(number + 1));
    } catch (e) {
      // storage refused: the visit's own count stands
    }
    return 'zeda-' + String(number).padStart(4, '0') + '.png';
  }

  function saveScreenshot() {
    const shot = document.createElement('canvas');
    shot.width = kShotWidth;
    shot.height = kShotHeight;
    const shotContext = shot.getContext('2d', {alpha: false});
    const big = shotContext.createImageData(kShotWidth, kShotHeight);
    const from = new Uint32Array(picture.data.buffer);
    const to = new Uint32Array(big.data.buffer);
    const sx = kShotWidth / kColumns;
    const sy = kShotHeight / kRows;
    for (let y = 0; y < kShotHeight; ++y) {
      const row = Math.floor(y / sy) * kColumns;
      for (let x = 0; x < kShotWidth; ++x) to[y * kShotWidth + x] = from[row + Math.floor(x / sx)];
    }
    shotContext.putImageData(big, 0, 0);
    const name = nextShotName();
    shot.toBlob((blob) => {
      if (!blob) return;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  window.addEventListener('keydown', (event) => {
    if (event.code === 'Enter' && event.altKey) {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    // Once the show has ended the keys work the page's buttons.
    if (!showRunning) return;
    if (event.code === 'PrintScreen') return;
    if (withheldFromBrowser(event)) event.preventDefault();
    queueKey(event.code, keyState(event));
  });
  // Browsers that report PrintScreen at all report its release only.
  window.addEventListener('keyup', (event) => {
    if (event.code === 'PrintScreen') saveScreenshot();
  });

  const focus = () => canvas.focus({preventScroll: true});
  window.addEventListener('load', focus);
  canvas.addEventListener('click', focus);
  canvas.addEventListener('dblclick', toggleFullScreen);
  document.getElementById('save').addEventListener('click', () => {
    saveScreenshot();
    focus();
  });
  document.getElementById('restart').addEventListener('click', () => {
    ended.hidden = true;
    showRunning = true;
    keys.length = 0;
    focus();
    if (restart) restart();
    restart = null;
  });

  let touch = null;
  canvas.addEventListener('touchstart', (event) => {
    if (event.touches.length !== 1) return;
    const t = event.touches[0];
    touch = {x: t.clientX, y: t.clientY};
    event.preventDefault();
  }, {passive: false});
  canvas.addEventListener('touchend', (event) => {
    if (!touch || event.changedTouches.length !== 1) return;
    const t = event.changedTouches[0];
    const dx = t.clientX - touch.x;
    const dy = t.clientY - touch.y;
    touch = null;
    event.preventDefault();
    if (Math.abs(dx) >= kSwipeMin && Math.abs(dx) > 2 * Math.abs(dy)) {
      queueKey(dx < 0 ? 'ArrowLeft' : 'ArrowRight', 0);
    } else if (Math.hypot(dx, dy) < kTapSlop) {
      queueKey('Enter', 0);
    }
  }, {passive: false});

  setTimeout(() => hint.classList.add('faded'), 6000);

  return {
    // The show's newest picture, 320 x 200 RGBA: shown at the next refresh.
    picture(rgba) {
      picture.data.set(rgba);
      ++pictures;
      if (!drawPending) {
        drawPending = true;
        requestAnimationFrame(draw);
      }
    },
    // The oldest key typed and not yet taken, or undefined.
    nextKey() { return keys.shift(); },
    // The show has ended; resolves when the user asks for a new one.
    ended() {
      showRunning = false;
      keys.length = 0;
      ended.hidden = false;
      hint.classList.remove('faded');
      document.getElementById('restart').focus();
      return new Promise((resolve) => { restart = resolve; });
    },
    failed(text) {
      failed.textContent = text;
      failed.hidden = false;
    },
    // For tests and measurements: how many pictures arrived, when the first was
    // drawn (milliseconds since the page began to load), whether the show runs.
    stats() { return {pictures, firstPictureMs, running: showRunning}; },
  };
})();

// The program that cannot be fetched or compiled may end in a rejected promise that
// nothing sees; so the page also says so when the program has not started soon.
const kStartWaitMs = 10000;
let zedaStarted = false;

function zedaFailed(what) {
  zedaPage.failed((zedaStarted ? 'zeda stopped: ' : 'zeda could not start: ') + what +
                  (location.protocol === 'file:' ? ' (browsers load it only from a web server)' : ''));
}
setTimeout(() => { if (!zedaStarted) zedaFailed('its program did not load'); }, kStartWaitMs);

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
  onRuntimeInitialized: () => { zedaStarted = true; },
  onAbort: (what) => zedaFailed(String(what)),
};
