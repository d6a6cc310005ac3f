// SPDX-License-Identifier: MIT
// The page around the show: it puts the pictures the show hands over on the canvas
// at the browser's refresh, scaled sharply, queues the keys typed on the page for the
// show to take, keeps the machine's time (which stops while the show is paused), and
// offers full screen, help, the screenshot and a new start once the show has ended.
'use strict';

const zedaPage = (() => {
  const kColumns = 320;
  const kRows = 200;
  // A screenshot is the picture at 1600 x 1200: each pixel 5 x 6, as on a 4:3 screen.
  const kShotWidth = 1600;
  const kShotHeight = 1200;
  // Screenshots asked for while others are still being written wait here, each with
  // its own copy of the picture; when all places are taken, a further request
  // brings the newest waiting one up to the picture on screen instead of adding one.
  const kShotsWaiting = 8;
  // Keys typed while the show is busy wait here until it next looks at its events;
  // its own buffer then keeps 15 of them, like the PC's.
  const kQueuedKeys = 64;
  // Key state bits as the show's key mapping reads them.
  const kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8, kNumLock = 16;
  // A touch that moves less than this (CSS pixels) is a tap; a swipe moves at least
  // the larger amount, mostly sideways. A second tap this soon after the first, and
  // this near it, makes the two one double tap.
  const kTapSlop = 15;
  const kSwipeMin = 40;
  const kDoubleTapMs = 300;
  const kDoubleTapSlop = 40;
  // How long the hint stays before it fades.
  const kHintMs = 6000;
  const kHintFadeMs = 1000;

  const box = document.getElementById('box');
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', {alpha: false});
  // The show's picture at its own size; the canvas shows it enlarged.
  const source = document.createElement('canvas');
  source.width = kColumns;
  source.height = kRows;
  const sourceContext = source.getContext('2d', {alpha: false});
  const picture = sourceContext.createImageData(kColumns, kRows);
  const ended = document.getElementById('ended');
  const hint = document.getElementById('hint');
  const failed = document.getElementById('failed');
  const help = document.getElementById('help');
  const pausedNote = document.getElementById('paused');
  const pauseButton = document.getElementById('pause');
  const keys = [];
  let drawPending = false;
  let showRunning = true;
  let restart = null;
  let pictures = 0;
  let firstPictureMs = null;

  // The sharp scaling of the window: the canvas holds the picture enlarged
  // nearest-neighbour to the smallest whole multiple that covers its box on the
  // screen, and the browser brings that down to the box linearly. Each pixel then
  // comes out equally wide, with at most one blended screen pixel at its edges.
  let scale = 0;
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const areaWidth = Math.floor(stage.clientWidth * ratio);
    const areaHeight = Math.floor(stage.clientHeight * ratio);
    // The largest 4:3 box in whole screen pixels, its pixels 1.2 times taller than
    // wide as on the original screen, centred on whole screen pixels.
    const width = Math.max(1, Math.min(areaWidth, Math.floor(areaHeight * 4 / 3)));
    const height = Math.max(1, Math.floor(width * 3 / 4));
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${height / ratio}px`;
    canvas.style.left = `${Math.floor((areaWidth - width) / 2) / ratio}px`;
    canvas.style.top = `${Math.floor((areaHeight - height) / 2) / ratio}px`;
    const factor = Math.max(1, Math.ceil(width / kColumns), Math.ceil(height / kRows));
    if (factor !== scale) {
      scale = factor;
      canvas.width = kColumns * factor;
      canvas.height = kRows * factor;
      enlarge();
    }
  }

  function enlarge() {
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  function draw() {
    drawPending = false;
    sourceContext.putImageData(picture, 0, 0);
    enlarge();
    if (firstPictureMs === null) firstPictureMs = performance.now();
  }

  // The machine's time, in milliseconds: the browser's clock less the time spent
  // paused. While the show is paused it stands still, so that on resuming every wait
  // and the refresh grid go on where they were.
  let pausedAt = null;
  let pausedFor = 0;
  let resumeWaiters = [];
  function machineNow() {
    return (pausedAt === null ? performance.now() : pausedAt) - pausedFor;
  }

  function setPaused(pause) {
    if (pause === (pausedAt !== null) || (pause && !showRunning)) return;
    if (pause) {
      pausedAt = performance.now();
    } else {
      pausedFor += performance.now() - pausedAt;
      pausedAt = null;
      const waiters = resumeWaiters;
      resumeWaiters = [];
      for (const resume of waiters) resume();
    }
    pausedNote.hidden = !pause;
    pauseButton.textContent = pause ? 'Resume' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(pause));
    document.title = pause ? 'zeda (paused)' : 'zeda';
  }
  const togglePause = () => setPaused(pausedAt === null);

  function toggleHelp() {
    help.hidden = !help.hidden;
  }

  // A key for the show. While the show is paused a key ends the pause and is taken
  // by it, as in the window (its repeats change nothing).
  function queueKey(code, state, repeat = false) {
    if (!showRunning) return;
    if (pausedAt !== null) {
      if (!repeat) setPaused(false);
      return;
    }
    if (keys.length >= kQueuedKeys) return;
    keys.push({code, state});
  }

  function keyState(event) {
    return (event.shiftKey ? kShift : 0) | (event.ctrlKey ? kCtrl : 0) |
        (event.altKey ? kAlt : 0) |
        (event.getModifierState && event.getModifierState('CapsLock') ? kCapsLock : 0) |
        (event.getModifierState && event.getModifierState('NumLock') ? kNumLock : 0);
  }

  // Whether the browser is kept from acting on a key the show takes: it would scroll
  // or open its search. Shortcuts with Ctrl or Meta, reload, full screen, the
  // developer tools and Tab (which moves the focus to the page's buttons) keep their
  // meaning.
  function withheldFromBrowser(event) {
    if (event.ctrlKey || event.metaKey) return false;
    return !['F5', 'F11', 'F12', 'Tab'].includes(event.code);
  }

  // Enter and Space work a button that has the focus, as on any page.
  function worksFocusedButton(event) {
    return event.target instanceof HTMLButtonElement &&
        ['Enter', 'NumpadEnter', 'Space'].includes(event.code);
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  // Screenshots are numbered on in this browser; where the page may keep nothing,
  // within this visit. A number is given only to a screenshot that is being written.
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

  const shots = [];
  let shotsWritten = 0;
  let mostShotsWaiting = 0;
  let writingShots = false;
  // One canvas for every screenshot: a picture is enlarged and encoded at a time.
  let shotCanvas = null;
  let shotPixels = null;

  function saveScreenshot() {
    if (shots.length >= kShotsWaiting) {
      shots[shots.length - 1].rgba.set(picture.data);
      return;
    }
    shots.push({rgba: picture.data.slice()});
    mostShotsWaiting = Math.max(mostShotsWaiting, shots.length);
    if (!writingShots) writeShots();
  }

  function encodeShot(rgba) {
    if (!shotCanvas) {
      shotCanvas = document.createElement('canvas');
      shotCanvas.width = kShotWidth;
      shotCanvas.height = kShotHeight;
      shotPixels = shotCanvas.getContext('2d', {alpha: false}).createImageData(kShotWidth,
                                                                               kShotHeight);
    }
    const from = new Uint32Array(rgba.buffer);
    const to = new Uint32Array(shotPixels.data.buffer);
    const sx = kShotWidth / kColumns;
    const sy = kShotHeight / kRows;
    for (let y = 0; y < kShotHeight; ++y) {
      const row = Math.floor(y / sy) * kColumns;
      for (let x = 0; x < kShotWidth; ++x) to[y * kShotWidth + x] = from[row + Math.floor(x / sx)];
    }
    shotCanvas.getContext('2d', {alpha: false}).putImageData(shotPixels, 0, 0);
    return new Promise((resolve) => shotCanvas.toBlob(resolve, 'image/png'));
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // The screenshots one after another, each handed to the browser's downloads a
  // while after the one before: a browser cancels a download the page started when
  // the next one comes before it has taken hold.
  const kShotGapMs = 200;
  async function writeShots() {
    writingShots = true;
    while (shots.length > 0) {
      const shot = shots[0];
      const blob = await encodeShot(shot.rgba);
      if (blob) download(blob, nextShotName());
      shots.shift();
      ++shotsWritten;
      await new Promise((resolve) => setTimeout(resolve, kShotGapMs));
    }
    writingShots = false;
  }

  window.addEventListener('keydown', (event) => {
    if (event.code === 'Enter' && event.altKey) {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    // The page's own keys: the show never sees them.
    if (event.code === 'Pause' || event.code === 'F1') {
      event.preventDefault();
      if (event.repeat) return;
      if (event.code === 'Pause') {
        togglePause();
      } else {
        toggleHelp();
      }
      return;
    }
    // Once the show has ended the keys work the page's buttons.
    if (!showRunning || worksFocusedButton(event)) return;
    if (event.code === 'PrintScreen') return;
    if (withheldFromBrowser(event)) event.preventDefault();
    queueKey(event.code, keyState(event), event.repeat);
  });
  // Browsers that report PrintScreen at all report its release only.
  window.addEventListener('keyup', (event) => {
    if (event.code === 'PrintScreen') saveScreenshot();
  });

  const focus = () => canvas.focus({preventScroll: true});
  window.addEventListener('load', focus);
  canvas.addEventListener('click', focus);
  canvas.addEventListener('dblclick', toggleFullScreen);
  // A button worked by the mouse hands the keyboard back to the show; one worked
  // from the keyboard keeps the focus, so that Tab goes on from there.
  const fromButton = (action) => (event) => {
    action();
    if (event.detail > 0) focus();
  };
  document.getElementById('save').addEventListener('click', fromButton(saveScreenshot));
  pauseButton.addEventListener('click', fromButton(togglePause));
  document.getElementById('help-button').addEventListener('click', fromButton(toggleHelp));
  help.addEventListener('click', () => {
    help.hidden = true;
    focus();
  });
  document.getElementById('restart').addEventListener('click', () => {
    ended.hidden = true;
    showRunning = true;
    pauseButton.disabled = false;
    keys.length = 0;
    focus();
    if (restart) restart();
    restart = null;
  });

  // On a touch screen: a tap is Enter, a swipe left or right an arrow, and a double
  // tap toggles full screen, which a tap's Enter must then not follow: a tap counts
  // only once no second one has come soon after.
  let touch = null;
  let lastTap = null;
  function showTouchHint() {
    box.classList.add('touched');
  }
  canvas.addEventListener('touchstart', (event) => {
    showTouchHint();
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
    const at = touch;
    touch = null;
    event.preventDefault();
    if (Math.abs(dx) >= kSwipeMin && Math.abs(dx) > 2 * Math.abs(dy)) {
      queueKey(dx < 0 ? 'ArrowLeft' : 'ArrowRight', 0);
      return;
    }
    if (Math.hypot(dx, dy) >= kTapSlop) return;
    if (lastTap && Math.hypot(at.x - lastTap.x, at.y - lastTap.y) < kDoubleTapSlop) {
      clearTimeout(lastTap.timer);
      lastTap = null;
      toggleFullScreen();
      return;
    }
    if (lastTap) clearTimeout(lastTap.timer);
    lastTap = {
      x: at.x,
      y: at.y,
      timer: setTimeout(() => {
        lastTap = null;
        queueKey('Enter', 0);
      }, kDoubleTapMs),
    };
  }, {passive: false});

  // The hint lies over the foot of the page, fades once, and goes.
  setTimeout(() => hint.classList.add('faded'), kHintMs);
  setTimeout(() => { hint.hidden = true; }, kHintMs + kHintFadeMs);

  // The box is laid out again when the tab changes size and when the screen's
  // pixels do (a zoom, a move to another monitor).
  function watchPixelRatio() {
    const query = window.matchMedia?.(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query?.addEventListener?.('change', () => {
      layout();
      watchPixelRatio();
    }, {once: true});
  }
  new ResizeObserver(layout).observe(stage);
  watchPixelRatio();
  layout();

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
    // The machine's time in milliseconds, which stands still while paused.
    machineNow,
    paused() { return pausedAt !== null; },
    // Resolves when the show is not (or no longer) paused.
    resumed() {
      if (pausedAt === null) return Promise.resolve();
      return new Promise((resolve) => resumeWaiters.push(resolve));
    },
    // The show has ended; resolves when the user asks for a new one.
    ended() {
      showRunning = false;
      pauseButton.disabled = true;
      keys.length = 0;
      ended.hidden = false;
      document.getElementById('restart').focus();
      return new Promise((resolve) => { restart = resolve; });
    },
    // The show could not start or stopped: the first reason stays.
    failed(text) {
      if (!failed.hidden && !failed.classList.contains('waiting')) return;
      // A program that stopped, or never started, takes no keys, nor a pause.
      setPaused(false);
      showRunning = false;
      pauseButton.disabled = true;
      failed.classList.remove('waiting');
      failed.textContent = text;
      failed.hidden = false;
    },
    // A passing note (the program is still on its way), which a failure replaces
    // and the start removes.
    waiting(text) {
      if (!failed.hidden) return;
      failed.classList.add('waiting');
      failed.textContent = text;
      failed.hidden = false;
    },
    started() {
      if (failed.classList.contains('waiting')) failed.hidden = true;
    },
    // For tests and measurements: how many pictures arrived, when the first was
    // drawn (milliseconds since the page began to load), whether the show runs, the
    // enlargement of the canvas, and the screenshots written and the most that waited.
    stats() {
      return {pictures, firstPictureMs, running: showRunning, scale, shotsWritten,
              shotsWaiting: shots.length, mostShotsWaiting, paused: pausedAt !== null};
    },
    // The picture on the canvas at its own size, 320 x 200 RGBA.
    shownPicture() { return sourceContext.getImageData(0, 0, kColumns, kRows).data; },
  };
})();

// Loading the program. Each way it can fail is said in words, and the first reason
// stays: what comes after it is only its consequence.
const zedaLoad = (() => {
  // After this long without a start the page says that the program is still coming.
  const kSlowStartMs = 10000;
  let started = false;
  // zeda.js asks for zeda.wasm as it runs: a zeda.js that ran to its end without
  // asking was no whole program (cut short, or a page of text in its place).
  let programRan = false;
  const fromFile = location.protocol === 'file:';

  function fail(what) {
    zedaPage.failed((started ? 'zeda stopped: ' : 'zeda could not start: ') + what +
                    (fromFile && !started ? ' (browsers load it only from a web server)' : ''));
  }

  // The words of a stop reported by the program's runtime, without its notes for the
  // people who build it.
  function stopReason(what) {
    let text = String(what).replace(/\s*Build with -s ASSERTIONS=1[^.]*\.?/g, '')
                           .replace(/^Aborted\((.*)\)$/s, '$1').trim();
    if (/out of memory|Cannot enlarge memory/i.test(text)) {
      return 'the browser gave it no more memory';
    }
    if (/^RuntimeError/.test(text) || text === '') {
      return `an internal error (${text || 'abort'})`;
    }
    return text;
  }

  // Fetches and compiles zeda.wasm; rejects with the reason in a user's words.
  async function loadProgram(imports) {
    let response;
    try {
      response = await fetch('zeda.wasm', {credentials: 'same-origin'});
    } catch (e) {
      throw 'its program zeda.wasm could not be fetched (the connection failed)';
    }
    if (response.status === 404) throw 'its program zeda.wasm is missing from the server';
    if (!response.ok) {
      throw `the server refused its program zeda.wasm (HTTP ${response.status})`;
    }
    let bytes;
    try {
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      throw 'the download of its program zeda.wasm broke off';
    }
    const magic = [0x00, 0x61, 0x73, 0x6d];
    if (bytes.length < 8 || magic.some((b, i) => bytes[i] !== b)) {
      throw 'its program zeda.wasm is not WebAssembly ' +
          '(the server sent something else, or the file is corrupt)';
    }
    try {
      return await WebAssembly.instantiate(bytes, imports);
    } catch (e) {
      if (e instanceof WebAssembly.CompileError) {
        throw 'its program zeda.wasm is damaged or incomplete ' +
            '(the file on the server is corrupt or cut short)';
      }
      if (e instanceof WebAssembly.LinkError) {
        throw 'zeda.wasm and zeda.js on the server come from different builds';
      }
      throw `its program did not start (${e && e.message ? e.message : e})`;
    }
  }

  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    instantiateWasm(imports, receive) {
      programRan = true;
      loadProgram(imports).then(({instance, module}) => receive(instance, module), fail);
      return {};
    },
    onRuntimeInitialized: () => {
      started = true;
      zedaPage.started();
    },
    onAbort: (what) => fail(stopReason(what)),
  };

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('this browser runs no WebAssembly (it lacks it, or it is turned off)');
  } else {
    const script = document.createElement('script');
    script.src = 'zeda.js';
    script.addEventListener('error', () => fail('its program zeda.js could not be fetched'));
    script.addEventListener('load', () => {
      if (!programRan && !started) {
        fail('its program zeda.js is damaged or incomplete ' +
             '(the file on the server is cut short, or is not the program)');
      }
    });
    document.body.appendChild(script);
    setTimeout(() => {
      if (!started) zedaPage.waiting('zeda is still loading its program…');
    }, kSlowStartMs);
  }
  return {started: () => started};
})();
