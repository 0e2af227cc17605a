// Flyover's page: the canvas and its controls, the address options handed to
// the program, and the page's half of the browser host (Module.page): it
// draws what the host gives it, queues the keyboard, the mouse, touch and
// gamepads as they happen for the host to take at its next delivery, holds
// the host while paused, hands it a played file from memory, and gives the
// host its turns to wait. Every run is a fresh instance of the program.
'use strict';

(function () {
  const kWidth = 320;
  const kHeight = 200;
  const kLargestScript = 64 * 1024 * 1024; // hours of flight
  const kHeadAndTail = 128 * 1024; // where a recording keeps its clock and its replay line

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(kWidth, kHeight);
  const stage = document.getElementById('stage');
  const messageLine = document.getElementById('message');
  const fpsFigure = document.getElementById('fps');
  const clockText = document.getElementById('clock');
  const flyAgain = document.getElementById('fly-again');
  const pauseButton = document.getElementById('pause');
  const saveRecording = document.getElementById('save-recording');
  const modeSelect = document.getElementById('mode');

  // For tests and tools. A test may set onpresent before the page loads.
  const flyover = Object.assign({ onpresent: null }, window.flyover || {}, {
    state: 'loading',
    message: '',
    presentations: 0,
    iteration: 0,
    clock: '',
    paused: false,
    timing: { first: 0, end: 0 }, // performance.now() at the first presentation and at the end
    recording: () => recordingText(),
  });
  window.flyover = flyover;
  // Whether someone watches every presentation is also the host's to know.
  let onpresent = flyover.onpresent;
  Object.defineProperty(flyover, 'onpresent', {
    enumerable: true,
    get: () => onpresent,
    set: (f) => {
      onpresent = f;
      tellHost(kWatchingWord, f ? 1 : 0);
    },
  });

  function show(text, failed) {
    messageLine.textContent = text;
    messageLine.classList.toggle('failed', Boolean(failed));
  }

  function fail(text) {
    flyover.state = 'failed';
    flyover.message = text;
    show(text, true);
    if (document.pointerLockElement) document.exitPointerLock();
  }

  // ---- what this page cannot run on ----

  if (location.protocol === 'file:') {
    fail('This page must be served, not opened as a file: run tools/web.sh, or ' +
      'python3 -m http.server -d DIR (DIR the folder of this page) and open the address it prints.');
    return;
  }
  // The smallest module with a vector instruction: a function giving v128.const 0.
  const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20,
    0, 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]);
  if (typeof WebAssembly !== 'object') {
    fail('This browser has no WebAssembly, which Flyover needs: try a current Chromium, Firefox or Safari.');
    return;
  }
  if (!WebAssembly.validate(kSimdProbe)) {
    fail('This browser has no WebAssembly SIMD, which Flyover needs: try a current Chromium, Firefox or Safari.');
    return;
  }

  // Kept for offline use, and installable; where it cannot be had the page works the same.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});

  // ---- the run on screen ----

  // The options of the run on screen, and the file it plays (from memory).
  let run = null;

  // The words the page and the host share in the module's memory (the
  // host's Shared, in its order) while the host is there: the page writes
  // the first four whenever they change, and reads the last two when it has
  // its turn, so that neither asks the other at every iteration.
  const kPausedWord = 0;
  const kWatchingWord = 1;
  const kQueuedWord = 2;
  const kPadsWord = 3;
  const kPresentationsWord = 4;
  const kIterationWord = 5;

  function tellHost(word, value) {
    if (run && run.shared !== null) run.module.HEAP32[run.shared + word] = value;
  }

  function askHost(word) {
    return run && run.shared !== null ? run.module.HEAP32[run.shared + word] : 0;
  }

  function recordingText() {
    if (!run || !run.recordingPath || !run.module.FS) return '';
    try {
      return run.module.FS.readFile(run.recordingPath, { encoding: 'utf8' });
    } catch (e) {
      return '';
    }
  }

  // ---- keyboard, mouse, touch and pads, queued until the host takes them ----

  const queue = [];

  function enqueue(e) {
    queue.push(e);
    tellHost(kQueuedWord, queue.length);
  }

  const heldKeys = new Set();
  const heldButtons = new Set();
  const pageButtons = new Set(); // the click that took the mouse is the page's, and its release
  let mouseTaken = false;
  let lockRefused = false;

  const kKey = 1;
  const kMotion = 2;
  const kButton = 3;
  const kPadButton = 4;
  const kPadAxis = 5;
  const kPadGone = 6;

  const running = () => run && flyover.state === 'running';
  // A script being played is all the loop gets; its final wait takes a key.
  const acceptingInput = () => running() && (!run.playing || run.finalWait);
  const inLoop = () => running() && !run.finalWait;

  // The keys are the program's while the picture has the focus or the mouse.
  const pictureHasKeys = () => document.activeElement === canvas || mouseTaken;

  function keyEvent(code, down, repeat) {
    if (down) {
      heldKeys.add(code);
    } else if (!heldKeys.delete(code)) {
      return; // its press came before the page had the keyboard
    }
    enqueue({ kind: kKey, code, down, repeat });
  }

  function onKey(e, down) {
    if (e.metaKey || !pictureHasKeys()) return;
    // Function keys stay the browser's: reload, fullscreen, its tools; Tab
    // moves through the page's controls.
    if (/^F\d+$/.test(e.code) || e.code === 'Tab') return;
    // The program's keys do not scroll the page or type into it; the
    // browser's shortcuts (Ctrl or Alt with a letter or digit) stay its own,
    // though the program sees the keys too.
    const shortcut = (e.ctrlKey || e.altKey) && /^(Key|Digit)/.test(e.code);
    if (!shortcut) e.preventDefault();
    // Pause is always the page's, P while the loop runs; the program never sees them.
    if (e.code === 'Pause' || (e.code === 'KeyP' && inLoop())) {
      if (down && !e.repeat) setPaused(!paused);
      return;
    }
    if (!acceptingInput()) return;
    keyEvent(e.code, down, e.repeat);
  }

  function releaseButtons() {
    for (const b of heldButtons) enqueue({ kind: kButton, down: false, button: b });
    heldButtons.clear();
  }

  // Keys and buttons held when the page loses the keyboard go up, so that
  // the camera does not walk on alone.
  function releaseAll() {
    for (const code of heldKeys) enqueue({ kind: kKey, code, down: false, repeat: false });
    heldKeys.clear();
    releaseButtons();
    for (const held of touchHeld.values()) held.clear();
    for (const control of touchControls) control.classList.remove('held');
  }

  function takeMouse() {
    mouseTaken = true;
    if (lockRefused) return;
    try {
      const promise = canvas.requestPointerLock();
      if (promise && promise.catch) promise.catch(() => { lockRefused = true; });
    } catch (e) {
      lockRefused = true;
    }
  }

  function giveUpMouse() {
    mouseTaken = false;
    releaseButtons();
    if (document.pointerLockElement === canvas) document.exitPointerLock();
  }

  // The driver's two buttons: 0 left, 1 right.
  function driverButton(e) {
    return e.button === 0 ? 0 : e.button === 2 ? 1 : -1;
  }

  function motion(dx, dy) {
    enqueue({ kind: kMotion, dx, dy, width: canvas.clientWidth, height: canvas.clientHeight });
  }

  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('blur', () => {
    releaseAll();
    if (lockRefused) mouseTaken = false;
  });
  canvas.addEventListener('blur', () => {
    if (!mouseTaken) releaseAll();
  });
  document.addEventListener('pointerlockchange', () => {
    if (document.pointerLockElement !== canvas && mouseTaken && !lockRefused) giveUpMouse();
  });
  document.addEventListener('pointerlockerror', () => { lockRefused = true; });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('mousedown', (e) => {
    e.preventDefault();
    canvas.focus({ preventScroll: true });
    if (!acceptingInput() || run.finalWait) return;
    if (!mouseTaken) {
      // A click on the picture takes the mouse; the click itself is the page's.
      pageButtons.add(e.button);
      takeMouse();
      return;
    }
    const b = driverButton(e);
    if (b < 0 || heldButtons.has(b)) return;
    heldButtons.add(b);
    enqueue({ kind: kButton, down: true, button: b });
  });
  document.addEventListener('mouseup', (e) => {
    if (pageButtons.delete(e.button)) return;
    const b = driverButton(e);
    if (!heldButtons.delete(b)) return;
    enqueue({ kind: kButton, down: false, button: b });
  });
  document.addEventListener('mousemove', (e) => {
    if (!mouseTaken || !acceptingInput() || run.finalWait) return;
    // Where pointer lock cannot be had, the visible pointer's motion serves.
    motion(e.movementX, e.movementY);
  });

  // Touch: a finger dragged on the picture is the mouse's motion; the
  // on-screen controls are their keys, down while a finger holds them.
  const kTouchCodes = {
    up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight',
    space: 'Space', ctrl: 'ControlLeft', m: 'KeyM', esc: 'Escape',
  };
  const drags = new Map(); // pointer id: where it was
  const touchControls = [...document.querySelectorAll('#touch [data-key]')];
  const touchHeld = new Map(touchControls.map((c) => [c, new Set()])); // the fingers on each

  function touching() {
    if (!document.body.classList.contains('touch')) {
      document.body.classList.add('touch');
      fit();
    }
  }

  canvas.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse') return;
    e.preventDefault();
    touching();
    canvas.focus({ preventScroll: true });
    canvas.setPointerCapture(e.pointerId);
    drags.set(e.pointerId, { x: e.clientX, y: e.clientY });
  });
  canvas.addEventListener('pointermove', (e) => {
    const last = drags.get(e.pointerId);
    if (!last) return;
    e.preventDefault();
    const dx = e.clientX - last.x;
    const dy = e.clientY - last.y;
    last.x = e.clientX;
    last.y = e.clientY;
    if ((dx || dy) && acceptingInput() && !run.finalWait) motion(dx, dy);
  });
  for (const type of ['pointerup', 'pointercancel']) canvas.addEventListener(type, (e) => drags.delete(e.pointerId));

  for (const control of touchControls) {
    const code = kTouchCodes[control.dataset.key];
    const fingers = touchHeld.get(control);
    control.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      touching();
      control.setPointerCapture(e.pointerId);
      fingers.add(e.pointerId);
      control.classList.add('held');
      if (fingers.size === 1 && acceptingInput()) keyEvent(code, true, false);
    });
    const lift = (e) => {
      if (!fingers.delete(e.pointerId) || fingers.size > 0) return;
      control.classList.remove('held');
      keyEvent(code, false, false);
    };
    control.addEventListener('pointerup', lift);
    control.addEventListener('pointercancel', lift);
    control.addEventListener('contextmenu', (e) => e.preventDefault());
  }
  document.getElementById('touch').addEventListener('touchstart', (e) => e.preventDefault(), { passive: false });
  stage.addEventListener('touchmove', (e) => e.preventDefault(), { passive: false });

  // Gamepads of the standard mapping, read at every presentation and
  // delivery, their changes queued as the window's pad events are: buttons
  // and axes numbered as the window's are.
  const kPadButtons = [0, 1, 2, 3, 9, 10, -1, -1, -2, 6, 7, 8, 11, 12, 13, 14, 5]; // -2: Back, the pause
  const kTriggerLeft = 4;
  const kTriggerRight = 5;
  const pads = new Map(); // index: { buttons, axes } as last queued

  const axisValue = (v) => Math.max(-32768, Math.min(32767, Math.round(v * 32767)));

  // The browser refreshes what a pad holds about once a frame: reading it more
  // often than this would only slow an unpaced run.
  const kPadReadMs = 4;
  let padsReadAt = -Infinity;

  function readPads(queueChanges, now = performance.now()) {
    if (!navigator.getGamepads) return;
    if (now - padsReadAt < kPadReadMs) return;
    padsReadAt = now;
    const seen = new Set();
    for (const pad of navigator.getGamepads()) {
      if (!pad || !pad.connected || pad.mapping !== 'standard') continue;
      seen.add(pad.index);
      let last = pads.get(pad.index);
      if (!last) {
        last = { buttons: [], axes: [0, 0, 0, 0, 0, 0] };
        pads.set(pad.index, last);
      }
      pad.buttons.forEach((button, i) => {
        const down = Boolean(button && button.pressed);
        if (Boolean(last.buttons[i]) === down) return;
        last.buttons[i] = down;
        const control = kPadButtons[i];
        if (control === -2) {
          if (down) setPaused(!paused);
        } else if (control >= 0 && queueChanges) {
          enqueue({ kind: kPadButton, control, down });
        }
      });
      const axes = [...pad.axes.slice(0, 4).map(axisValue), 0, 0];
      if (pad.buttons[6]) axes[kTriggerLeft] = axisValue(pad.buttons[6].value);
      if (pad.buttons[7]) axes[kTriggerRight] = axisValue(pad.buttons[7].value);
      axes.forEach((value, control) => {
        if (last.axes[control] === value) return;
        last.axes[control] = value;
        if (queueChanges) enqueue({ kind: kPadAxis, control, value });
      });
    }
    for (const index of [...pads.keys()]) {
      if (seen.has(index)) continue;
      pads.delete(index);
      enqueue({ kind: kPadGone });
    }
    // While one is plugged in, the host has it read at every presentation and delivery too.
    tellHost(kPadsWord, pads.size > 0 ? 1 : 0);
  }

  // ---- pause ----

  let paused = false;
  let pausedByHiding = false;
  let holding = null; // the host's wake-up while it is held
  let padWatch = 0;

  function setPaused(on, byHiding = false) {
    if (on === paused || (on && !inLoop())) return;
    paused = on;
    flyover.paused = on;
    tellHost(kPausedWord, on ? 1 : 0);
    pausedByHiding = on && byHiding;
    pauseButton.setAttribute('aria-pressed', String(on));
    pauseButton.textContent = on ? 'Go on' : 'Pause';
    if (on) {
      releaseAll();
      show('Paused: Go on, P or Pause goes on.');
      // The host takes no input meanwhile; a pad's Back still goes on.
      padWatch = setInterval(() => readPads(false), 100);
    } else {
      clearInterval(padWatch);
      showRunning();
      const wake = holding;
      holding = null;
      if (wake) wake();
    }
  }
  pauseButton.addEventListener('click', () => setPaused(!paused));
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') setPaused(true, true);
    else if (pausedByHiding) setPaused(false);
  });

  // ---- the picture's size: whole multiples of the 4:3 shape ----

  function fitIn(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const module = run && run.module;
    if (!module || !module.fitResult) return null;
    module._flyover_fit_picture(Math.floor(width * ratio), Math.floor(height * ratio), module.fitResult);
    const r = module.HEAP32.subarray(module.fitResult >> 2, (module.fitResult >> 2) + 4);
    return { width: r[2] / ratio, height: r[3] / ratio };
  }

  // The room the picture has in the stage: on a touch screen held upright,
  // the thumbs' controls below it.
  function room() {
    const portrait = window.innerHeight > window.innerWidth;
    document.body.classList.toggle('portrait', portrait);
    const touch = document.body.classList.contains('touch') && document.fullscreenElement !== stage;
    const below = touch && portrait ? document.getElementById('touch').firstElementChild.offsetHeight + 24 : 0;
    return [stage.clientWidth, Math.max(1, stage.clientHeight - below)];
  }

  function fit() {
    let best = null;
    if (document.fullscreenElement === stage) {
      best = fitIn(window.innerWidth, window.innerHeight);
    } else {
      // The layout (controls beside or above) that gives the larger picture.
      for (const layout of ['side', 'top']) {
        document.body.classList.remove('side', 'top');
        document.body.classList.add(layout);
        const size = fitIn(...room());
        if (!size) return;
        if (!best || size.width > best.width) best = { ...size, layout };
      }
      document.body.classList.remove('side', 'top');
      document.body.classList.add(best.layout);
    }
    if (!best) return;
    canvas.style.width = best.width + 'px';
    canvas.style.height = best.height + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) document.body.classList.add('touch');

  // ---- the address: the landscape on screen ----

  const given = new URLSearchParams(location.search);

  // The address of the run on screen: its options with its clock and mode,
  // without a played file (which is in this page's memory only).
  function landscapeAddress() {
    const params = new URLSearchParams(run.file ? '' : run.params);
    if (run.file) {
      for (const name of ['fps']) if (run.params.has(name)) params.set(name, run.params.get(name));
    }
    params.set('mode', run.params.get('mode') || '0');
    if (flyover.clock) params.set('clock', flyover.clock);
    // A clock reads better with its colons as they are.
    return '?' + params.toString().replace(/%3A/gi, ':');
  }

  function showAddress() {
    history.replaceState(null, '', landscapeAddress());
  }

  // A new run keeps the pace asked for; a script and its length are for one run only.
  function nextRun() {
    const params = new URLSearchParams();
    if (run && run.params.has('fps')) params.set('fps', run.params.get('fps'));
    params.set('mode', modeSelect.value);
    return params;
  }

  // ---- the controls ----

  function stamp() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-` +
      `${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  }

  function download(name, blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // flyover-headless's options, from a recording's last line; the words are
  // as a shell would read them (a recording quotes names with single quotes).
  function shellWords(text) {
    const words = [];
    const pattern = /'([^']*)'|(\\.)|(\S)|(\s+)/g;
    let word = null;
    for (const m of text.matchAll(pattern)) {
      if (m[4] !== undefined) {
        if (word !== null) words.push(word);
        word = null;
      } else {
        word = (word || '') + (m[1] !== undefined ? m[1] : m[2] !== undefined ? m[2].slice(1) : m[3]);
      }
    }
    if (word !== null) words.push(word);
    return words;
  }

  // The options that replay a script the way flyover-headless does: those of
  // its replay line; without one, its terrain clock, the default length and
  // clock step. `text` is where a recording keeps them: its start and its end.
  function playOptions(text) {
    const params = new URLSearchParams();
    if (run && run.params.has('fps')) params.set('fps', run.params.get('fps'));
    const replays = [...text.matchAll(/^# replay: flyover-headless (.*)$/mg)];
    const terrain = text.match(/^# terrain clock (\d\d:\d\d:\d\d\.\d\d)$/m);
    let clock = terrain ? terrain[1] : null;
    let frames = '300';
    let frameCs = '3';
    let mode = null;
    if (replays.length) {
      const words = shellWords(replays[replays.length - 1][1]);
      for (let i = 0; i < words.length; ++i) {
        const w = words[i];
        if (w === '--') {
          mode = words.slice(i + 1).join(' ');
          break;
        }
        if (w === '--clock') clock = words[++i];
        else if (w === '--frames') frames = words[++i];
        else if (w === '--frame-cs') frameCs = words[++i];
        else if (w === '--input') ++i;
      }
    }
    if (mode) params.set('mode', mode);
    if (clock) params.set('clock', clock);
    params.set('frame-cs', frameCs);
    params.set('frames', frames);
    return params;
  }

  const mib = (bytes) => (bytes / (1024 * 1024)).toFixed(1);

  // A chosen or dropped file, played from memory: its start and end are read
  // here for its options, the rest by the program as it plays.
  async function play(file) {
    if (!file) return;
    if (file.size > kLargestScript) {
      show(`${file.name} is ${file.size} bytes, more than the 64 MiB the page plays: ` +
        'replay it with flyover-headless --input.', true);
      return;
    }
    let text;
    try {
      const head = await file.slice(0, kHeadAndTail).text();
      const tail = file.size > kHeadAndTail ? await file.slice(Math.max(kHeadAndTail, file.size - kHeadAndTail)).text() : '';
      text = head + '\n' + tail;
    } catch (e) {
      show(`${file.name} cannot be read: ${e.message}`, true);
      return;
    }
    start(playOptions(text), file);
  }

  const initialMode = given.get('mode');
  if (initialMode !== null && [...modeSelect.options].some((o) => o.value === initialMode)) modeSelect.value = initialMode;
  modeSelect.addEventListener('change', () => {
    // The same landscape, drawn the other way.
    const params = nextRun();
    if (flyover.clock) params.set('clock', flyover.clock);
    start(params);
  });
  document.getElementById('new-landscape').addEventListener('click', () => start(nextRun()));
  flyAgain.addEventListener('click', () => {
    const params = nextRun();
    if (flyover.clock) params.set('clock', flyover.clock);
    start(params);
  });
  document.getElementById('copy-link').addEventListener('click', async () => {
    const link = location.href;
    try {
      await navigator.clipboard.writeText(link);
    } catch (e) {
      // Where the clipboard's API is refused, the browser's own copy of a selection.
      const field = document.createElement('textarea');
      field.value = link;
      document.body.appendChild(field);
      field.select();
      const copied = document.execCommand('copy');
      field.remove();
      if (!copied) {
        show(`No clipboard here: the link is ${link}`, true);
        return;
      }
    }
    show('The link to this landscape is on the clipboard.');
  });
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch((e) => show('No fullscreen: ' + e.message, true));
  });
  document.getElementById('screenshot').addEventListener('click', () => {
    canvas.toBlob((blob) => download(`flyover-${stamp()}.png`, blob), 'image/png');
  });
  // ---- the landscape and the flight as files ----

  // A name that carries the terrain clock: flyover-12.00.00.50.glb.
  function landscapeName(ending) {
    return `flyover-${(flyover.clock || stamp()).replace(/:/g, '.')}${ending}`;
  }

  function hundredths(clock) {
    const m = /^(\d\d):(\d\d):(\d\d)\.(\d\d)$/.exec(clock || '');
    return m ? ((+m[1] * 60 + +m[2]) * 60 + +m[3]) * 100 + +m[4] : 0;
  }

  // PNG's chunk check value.
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // A tEXt chunk put right after the PNG's header chunk.
  function withText(png, key, text) {
    const data = new TextEncoder().encode(`${key}\0${text}`);
    const chunk = new Uint8Array(12 + data.length);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, data.length);
    chunk.set(new TextEncoder().encode('tEXt'), 4);
    chunk.set(data, 8);
    view.setUint32(8 + data.length, crc32(chunk.subarray(4, 8 + data.length)));
    const headerEnd = 8 + 25;
    const out = new Uint8Array(png.length + chunk.length);
    out.set(png.subarray(0, headerEnd));
    out.set(chunk, headerEnd);
    out.set(png.subarray(headerEnd), headerEnd + chunk.length);
    return out;
  }

  function heightMap() {
    const module = run && run.module;
    const at = module && module._flyover_height_map ? module._flyover_height_map() : 0;
    return at ? module.HEAPU8.slice(at, at + 128 * 128) : null;
  }

  document.getElementById('save-heightmap').addEventListener('click', () => {
    const heights = heightMap();
    if (!heights) {
      show('There is no landscape yet to save.', true);
      return;
    }
    const map = document.createElement('canvas');
    map.width = map.height = 128;
    const context = map.getContext('2d');
    const image = context.createImageData(128, 128);
    heights.forEach((h, i) => image.data.set([h, h, h, 255], i * 4));
    context.putImageData(image, 0, 0);
    map.toBlob(async (blob) => {
      const png = withText(new Uint8Array(await blob.arrayBuffer()), 'Terrain clock', flyover.clock);
      download(landscapeName('.png'), new Blob([png], { type: 'image/png' }));
    }, 'image/png');
  });

  document.getElementById('save-model').addEventListener('click', () => {
    const module = run && run.module;
    const path = '/landscape.glb';
    const name = new TextEncoder().encode(path + '\0');
    const at = module && module._malloc ? module._malloc(name.length) : 0;
    if (!at) {
      show('There is no landscape yet to save.', true);
      return;
    }
    module.HEAPU8.set(name, at);
    const written = module._flyover_write_model(at, hundredths(flyover.clock));
    module._free(at);
    if (!written) {
      show('There is no landscape yet to save.', true);
      return;
    }
    const bytes = module.FS.readFile(path);
    module.FS.unlink(path);
    download(landscapeName('.glb'), new Blob([bytes], { type: 'model/gltf-binary' }));
  });

  // The video: the picture drawn sharp at four times its width (the 4:3
  // shape, 1280x960) on a canvas of its own at every display frame, which
  // the browser's MediaRecorder codes as it comes.
  const saveVideo = document.getElementById('save-video');
  let recordingVideo = null;
  saveVideo.addEventListener('click', () => {
    if (recordingVideo) {
      recordingVideo.stop();
      return;
    }
    if (typeof MediaRecorder === 'undefined') {
      show('This browser cannot record video.', true);
      return;
    }
    const big = document.createElement('canvas');
    big.width = 1280;
    big.height = 960;
    const context = big.getContext('2d');
    context.imageSmoothingEnabled = false;
    let drawing = true;
    const draw = () => {
      if (!drawing) return;
      context.drawImage(canvas, 0, 0, big.width, big.height);
      requestAnimationFrame(draw);
    };
    draw();
    const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find((t) =>
      MediaRecorder.isTypeSupported(t));
    const recorder = new MediaRecorder(big.captureStream(35), { mimeType: type, videoBitsPerSecond: 16e6 });
    const pieces = [];
    const name = landscapeName(`-${stamp()}.webm`);
    recorder.ondataavailable = (e) => { if (e.data.size > 0) pieces.push(e.data); };
    recorder.onstop = () => {
      drawing = false;
      recordingVideo = null;
      saveVideo.textContent = 'Save video';
      saveVideo.setAttribute('aria-pressed', 'false');
      download(name, new Blob(pieces, { type: 'video/webm' }));
    };
    recorder.start(1000);
    recordingVideo = recorder;
    saveVideo.textContent = 'Stop video';
    saveVideo.setAttribute('aria-pressed', 'true');
  });

  saveRecording.addEventListener('click', () => {
    const name = run.recordingPath.replace(/^.*\//, '') || `flyover-${stamp()}.txt`;
    download(name, new Blob([recordingText()], { type: 'text/plain' }));
  });
  const playFile = document.getElementById('play-file');
  document.getElementById('play').addEventListener('click', () => playFile.click());
  playFile.addEventListener('change', () => {
    const file = playFile.files[0];
    playFile.value = '';
    play(file);
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    play(e.dataTransfer.files[0]);
  });

  // ---- the frame-rate figure ----

  let fpsSince = performance.now();
  let fpsCount = 0;
  let fpsSeen = 0; // the presentations of the run on screen counted so far

  function countPresentations(n, now) {
    fpsCount += n >= fpsSeen ? n - fpsSeen : n; // fewer: a fresh run
    fpsSeen = n;
    if (now - fpsSince >= 1000) {
      fpsFigure.textContent = `${(fpsCount * 1000 / (now - fpsSince)).toFixed(1)} frames/s`;
      fpsSince = now;
      fpsCount = 0;
    }
  }

  function showRunning() {
    if (!running()) return;
    if (run.playing && !run.finalWait) show(`Playing ${run.file ? run.file.name : 'a script'}.`);
    else if (run.finalWait) show(run.params.has('frames') ? '' : 'Press a key to end the run.');
    else if ('ontouchstart' in window && document.body.classList.contains('touch')) show('Drag on the picture to turn and look; Esc or quit ends the run.');
    else show('Click the picture to take the mouse; Esc quits.');
  }

  // ---- the host's side, one for every run ----

  const channel = new MessageChannel();
  let wakeNext = null;
  channel.port1.onmessage = () => {
    const w = wakeNext;
    wakeNext = null;
    if (w) w();
  };

  const never = () => new Promise(() => {});

  function takeCounts() {
    flyover.presentations = askHost(kPresentationsWord);
    flyover.iteration = askHost(kIterationWord);
  }

  // The page runs only at its turns and when the host calls it: then it
  // takes up what the host counted meanwhile, the frame-rate figure, and
  // the gamepads (a pad plugged in is found so).
  function catchUp() {
    const now = performance.now();
    takeCounts();
    countPresentations(flyover.presentations, now);
    readPads(acceptingInput(), now);
  }

  // The script the run reads: the played file, or the text at the address given.
  async function openScript(r, url) {
    if (r.file) {
      r.source = r.file;
      r.offset = 0;
      return { ok: true, text: r.file.name };
    }
    if (!url) return { none: true };
    try {
      const response = await fetch(new URL(url, location.href));
      if (!response.ok) return { ok: false, text: `${response.status} ${response.statusText}`.trim() };
      const blob = await response.blob();
      if (blob.size > kLargestScript) return { ok: false, text: `${mib(blob.size)} MiB, over the page's 64 MiB` };
      r.source = blob;
      r.offset = 0;
      return { ok: true, text: url };
    } catch (e) {
      return { ok: false, text: e.message };
    }
  }

  function makePage(r) {
    // A run given up (another started) is never woken again.
    const live = () => run === r;
    return {
      // The words shared with the host, at `at` in its memory: the page's
      // side written at once.
      share(at) {
        if (!live()) return;
        r.shared = at >> 2;
        tellHost(kPausedWord, paused ? 1 : 0);
        tellHost(kWatchingWord, flyover.onpresent ? 1 : 0);
        tellHost(kQueuedWord, queue.length);
        tellHost(kPadsWord, pads.size > 0 ? 1 : 0);
      },
      // The host's pixels, RGBA in its memory.
      draw(pixels, bytes) {
        if (!live()) return;
        image.data.set(r.module.HEAPU8.subarray(pixels, pixels + bytes));
        context.putImageData(image, 0, 0);
      },
      // The first presentation, and each while a test watches them (each is
      // on the canvas then) or a pad is plugged in.
      presented(n) {
        if (!live()) return;
        flyover.presentations = n;
        flyover.iteration = askHost(kIterationWord);
        if (n === 1) flyover.timing.first = performance.now();
        // A pad's tap shorter than an iteration (the fire sequence's flight) is queued, not missed.
        readPads(acceptingInput());
        if (flyover.onpresent) flyover.onpresent(n, canvas);
      },
      // Where the recording is, when that changes.
      recordingAt(recording) {
        if (live()) r.recordingPath = recording;
      },
      clockRead(text) {
        if (!live()) return;
        flyover.clock = text;
        clockText.textContent = text;
        showAddress();
      },
      poll() {
        if (live()) readPads(acceptingInput());
      },
      nextEvent() {
        if (!live()) return undefined;
        const e = queue.shift();
        tellHost(kQueuedWord, queue.length);
        return e;
      },
      yieldNow(wakeUp) {
        if (!live()) return;
        catchUp();
        wakeNext = wakeUp;
        channel.port2.postMessage(0);
      },
      sleep(ms, wakeUp) {
        if (live()) catchUp();
        setTimeout(() => { if (live()) wakeUp(); }, ms);
      },
      hold(wakeUp) {
        if (!live()) return;
        catchUp();
        if (paused) holding = wakeUp;
        else wakeUp();
      },
      async openScript(url) {
        const result = await openScript(r, url);
        return live() ? result : never();
      },
      async readScript(size) {
        if (!live()) return never();
        try {
          const bytes = new Uint8Array(await r.source.slice(r.offset, r.offset + size).arrayBuffer());
          r.offset += bytes.length;
          return live() ? { bytes } : never();
        } catch (e) {
          return live() ? { text: e.message } : never();
        }
      },
      running() {
        if (!live()) return;
        flyover.state = 'running';
        showRunning();
      },
      finalWait() {
        if (!live()) return;
        catchUp();
        setPaused(false);
        r.finalWait = true;
        giveUpMouse();
        showRunning();
      },
      failed(text) {
        if (!live()) return;
        takeCounts();
        r.shared = null; // the host is going
        fail(text);
      },
      ended(closingWords, recording) {
        if (!live()) return;
        takeCounts();
        r.shared = null; // the host is going
        flyover.timing.end = performance.now();
        r.recordingPath = recording;
        flyover.state = 'ended';
        flyover.message = closingWords;
        show(closingWords.trim());
        saveRecording.disabled = r.playing || !recording;
        flyAgain.hidden = false;
        if (document.activeElement === canvas || document.activeElement === document.body) flyAgain.focus();
      },
    };
  }

  // ---- loading the program: once, then an instance for every run ----

  let compiled = null; // the wasm, compiled once

  function loadFailed(text) {
    fail(text);
    return new Promise(() => {});
  }

  async function compile() {
    if (compiled) return compiled;
    let response;
    try {
      response = await fetch('flyover.wasm');
    } catch (e) {
      return loadFailed(`The program (flyover.wasm) could not be fetched: ${e.message}.`);
    }
    if (!response.ok) {
      return loadFailed(`The program (flyover.wasm) could not be fetched: ${response.status} ${response.statusText}`.trim() + '.');
    }
    try {
      compiled = await WebAssembly.compile(await response.arrayBuffer());
    } catch (e) {
      return loadFailed(`The program (flyover.wasm) could not be compiled in this browser: ${e.message}.`);
    }
    return compiled;
  }

  let programLoaded = null;

  function loadProgram() {
    if (!programLoaded) {
      programLoaded = new Promise((resolve) => {
        const script = document.createElement('script');
        script.src = 'flyover.js';
        script.onload = () => resolve(window.FlyoverProgram);
        script.onerror = () => loadFailed('The program (flyover.js) could not be fetched.');
        document.body.appendChild(script);
      });
    }
    return programLoaded;
  }

  // A fresh run with these options (and a file to play), the one before given up.
  async function start(params, file = null) {
    holding = null; // the run held is given up, not woken
    if (paused) setPaused(false);
    releaseAll();
    giveUpMouse();
    queue.length = 0;
    const r = {
      params, file, playing: Boolean(file) || params.has('input'), finalWait: false, recordingPath: '',
      module: null, shared: null, source: null, offset: 0,
    };
    run = r;
    flyover.state = 'loading';
    flyover.message = '';
    flyover.presentations = 0;
    flyover.iteration = 0;
    flyover.clock = '';
    flyover.timing = { first: 0, end: 0 };
    flyAgain.hidden = true;
    saveRecording.disabled = true;
    clockText.textContent = '\u2013';
    const mode = params.get('mode');
    if (mode !== null && [...modeSelect.options].some((o) => o.value === mode)) modeSelect.value = mode;
    show('Loading\u2026');
    const [factory, wasm] = await Promise.all([loadProgram(), compile()]);
    if (run !== r) return;
    r.module = {
      arguments: [...params].map(([name, value]) => `${name}=${value}`),
      page: makePage(r),
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm),
          (e) => loadFailed(`The program (flyover.wasm) could not be started: ${e.message}.`));
        return {};
      },
      onRuntimeInitialized() {
        r.module.fitResult = r.module._malloc(16);
        fit();
      },
      onAbort(what) {
        if (run === r) fail(`The program stopped: ${what}`);
      },
    };
    factory(r.module);
    if (document.activeElement === document.body || document.activeElement === flyAgain) canvas.focus({ preventScroll: true });
  }

  canvas.focus({ preventScroll: true });
  start(given);
})();
