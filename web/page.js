// Flyover's page: the canvas and its controls, the address options handed to
// the program, and the page's half of the browser host (Module.page): it
// draws what the host gives it, queues the keyboard and the mouse as they
// happen for the host to take at its next delivery, and gives the host its
// turns to wait.
'use strict';

(function () {
  const kWidth = 320;
  const kHeight = 200;
  const kLongestUrl = 1500000; // a played file travels in the address

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(kWidth, kHeight);
  const stage = document.getElementById('stage');
  const messageLine = document.getElementById('message');
  const fpsFigure = document.getElementById('fps');
  const clockText = document.getElementById('clock');
  const options = new URLSearchParams(location.search);
  const playing = options.has('input');

  // For tests and tools. A test may set onpresent before the page loads.
  const flyover = Object.assign({ onpresent: null }, window.flyover || {}, {
    state: 'loading',
    message: '',
    presentations: 0,
    iteration: 0,
    clock: '',
    timing: { first: 0, end: 0 }, // performance.now() at the first presentation and at the end
    recording: () => recordingText(),
  });
  window.flyover = flyover;

  function show(text, failed) {
    messageLine.textContent = text;
    messageLine.classList.toggle('failed', Boolean(failed));
  }

  function fail(text) {
    flyover.state = 'failed';
    flyover.message = text;
    show(text, true);
    document.exitPointerLock();
  }

  // ---- the recording ----

  let recordingPath = '';

  function recordingText() {
    if (!recordingPath) return '';
    try {
      return Module.FS.readFile(recordingPath, { encoding: 'utf8' });
    } catch (e) {
      return '';
    }
  }

  // ---- keyboard and mouse, queued until the host takes them ----

  const queue = [];
  const heldKeys = new Set();
  const heldButtons = new Set();
  const pageButtons = new Set(); // the click that took the mouse is the page's, and its release
  let mouseTaken = false;
  let lockRefused = false;
  let finalWait = false;

  const kKey = 1;
  const kMotion = 2;
  const kButton = 3;

  // A script being played is all the loop gets; its final wait takes a key.
  function acceptingInput() {
    return flyover.state === 'running' && (!playing || finalWait);
  }

  function isControl(target) {
    return target instanceof HTMLSelectElement || target instanceof HTMLInputElement;
  }

  function onKey(e, down) {
    if (isControl(e.target) || e.metaKey) return;
    // Function keys stay the browser's: reload, fullscreen, its tools.
    if (/^F\d+$/.test(e.code)) return;
    // The program's keys do not scroll the page or type into it; the
    // browser's shortcuts (Ctrl or Alt with a letter or digit) stay its own,
    // though the program sees the keys too.
    const shortcut = (e.ctrlKey || e.altKey) && /^(Key|Digit)/.test(e.code);
    if (!shortcut) e.preventDefault();
    if (!acceptingInput()) return;
    if (down) {
      heldKeys.add(e.code);
    } else if (!heldKeys.delete(e.code)) {
      return; // its press came before the page had the keyboard
    }
    queue.push({ kind: kKey, code: e.code, down, repeat: e.repeat });
  }

  function releaseButtons() {
    for (const b of heldButtons) queue.push({ kind: kButton, down: false, button: b });
    heldButtons.clear();
  }

  // Keys and buttons held when the page loses the keyboard go up, so that
  // the camera does not walk on alone.
  function releaseAll() {
    for (const code of heldKeys) queue.push({ kind: kKey, code, down: false, repeat: false });
    heldKeys.clear();
    releaseButtons();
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

  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('blur', () => {
    releaseAll();
    if (lockRefused) mouseTaken = false;
  });
  document.addEventListener('pointerlockchange', () => {
    if (document.pointerLockElement !== canvas && mouseTaken && !lockRefused) giveUpMouse();
  });
  document.addEventListener('pointerlockerror', () => { lockRefused = true; });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('mousedown', (e) => {
    e.preventDefault();
    if (!acceptingInput() || finalWait) return;
    if (!mouseTaken) {
      // A click on the picture takes the mouse; the click itself is the page's.
      pageButtons.add(e.button);
      takeMouse();
      return;
    }
    const b = driverButton(e);
    if (b < 0 || heldButtons.has(b)) return;
    heldButtons.add(b);
    queue.push({ kind: kButton, down: true, button: b });
  });
  document.addEventListener('mouseup', (e) => {
    if (pageButtons.delete(e.button)) return;
    const b = driverButton(e);
    if (!heldButtons.delete(b)) return;
    queue.push({ kind: kButton, down: false, button: b });
  });
  document.addEventListener('mousemove', (e) => {
    if (!mouseTaken || !acceptingInput() || finalWait) return;
    // Where pointer lock cannot be had, the visible pointer's motion serves.
    queue.push({
      kind: kMotion, dx: e.movementX, dy: e.movementY, width: canvas.clientWidth, height: canvas.clientHeight,
    });
  });

  // ---- the picture's size: whole multiples of the 4:3 shape ----

  let fitResult = 0;

  function fit() {
    if (!fitResult) return;
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const width = full ? window.innerWidth : stage.clientWidth;
    const height = full ? window.innerHeight : Math.max(240, window.innerHeight - 200);
    Module._flyover_fit_picture(Math.floor(width * ratio), Math.floor(height * ratio), fitResult);
    const r = Module.HEAP32.subarray(fitResult >> 2, (fitResult >> 2) + 4);
    canvas.style.width = r[2] / ratio + 'px';
    canvas.style.height = r[3] / ratio + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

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

  // The page again with these options; the run is started afresh.
  function reload(params) {
    const url = '?' + params.toString();
    if (url.length > kLongestUrl) {
      show('That file is too long to play here; replay it with flyover-headless --input.', true);
      return;
    }
    location.search = url;
  }

  // A new run keeps the pace asked for; a script and its length are for one run only.
  function nextRun() {
    const params = new URLSearchParams();
    if (options.has('fps')) params.set('fps', options.get('fps'));
    return params;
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
  // clock step.
  function playOptions(text) {
    const params = nextRun();
    const replay = text.match(/^# replay: flyover-headless (.*)$/m);
    const terrain = text.match(/^# terrain clock (\d\d:\d\d:\d\d\.\d\d)$/m);
    let clock = terrain ? terrain[1] : null;
    let frames = '300';
    let frameCs = '3';
    let mode = null;
    if (replay) {
      const words = shellWords(replay[1]);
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
    const bytes = new TextEncoder().encode(text);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    params.set('input', 'data:text/plain;base64,' + btoa(binary));
    return params;
  }

  async function play(file) {
    if (!file) return;
    reload(playOptions(await file.text()));
  }

  const modeSelect = document.getElementById('mode');
  const mode = options.get('mode');
  if (mode !== null && [...modeSelect.options].some((o) => o.value === mode)) modeSelect.value = mode;
  modeSelect.addEventListener('change', () => {
    // The same landscape, drawn the other way.
    const params = nextRun();
    params.set('mode', modeSelect.value);
    if (flyover.clock) params.set('clock', flyover.clock);
    reload(params);
  });
  document.getElementById('new-landscape').addEventListener('click', () => {
    const params = nextRun();
    params.set('mode', modeSelect.value);
    reload(params);
  });
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch((e) => show('No fullscreen: ' + e.message, true));
  });
  document.getElementById('screenshot').addEventListener('click', () => {
    canvas.toBlob((blob) => download(`flyover-${stamp()}.png`, blob), 'image/png');
  });
  const saveRecording = document.getElementById('save-recording');
  saveRecording.addEventListener('click', () => {
    const name = recordingPath.replace(/^.*\//, '') || `flyover-${stamp()}.txt`;
    download(name, new Blob([recordingText()], { type: 'text/plain' }));
  });
  const playInput = document.getElementById('play');
  playInput.addEventListener('change', () => play(playInput.files[0]));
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
  // A button keeps no focus: Space and Enter are the program's keys.
  for (const button of document.querySelectorAll('button')) {
    button.addEventListener('click', () => button.blur());
  }
  modeSelect.addEventListener('change', () => modeSelect.blur());

  // ---- the frame-rate figure ----

  let fpsSince = performance.now();
  let fpsCount = 0;

  function countPresentation() {
    ++fpsCount;
    const now = performance.now();
    if (now - fpsSince >= 1000) {
      fpsFigure.textContent = `${(fpsCount * 1000 / (now - fpsSince)).toFixed(1)} frames/s`;
      fpsSince = now;
      fpsCount = 0;
    }
  }

  // ---- the host's side ----

  const channel = new MessageChannel();
  let wake = null;
  channel.port1.onmessage = () => {
    const w = wake;
    wake = null;
    if (w) w();
  };

  const page = {
    // The host's pixels, RGBA in its memory.
    draw(pixels, bytes) {
      image.data.set(Module.HEAPU8.subarray(pixels, pixels + bytes));
      context.putImageData(image, 0, 0);
    },
    // A test watching the presentations has each on the canvas.
    watching() {
      return Boolean(flyover.onpresent);
    },
    presented(n) {
      flyover.presentations = n;
      if (n === 1) flyover.timing.first = performance.now();
      countPresentation();
      if (flyover.onpresent) flyover.onpresent(n, canvas);
    },
    delivered(iteration, recording) {
      flyover.iteration = iteration;
      recordingPath = recording;
    },
    clockRead(text) {
      flyover.clock = text;
      clockText.textContent = text;
    },
    nextEvent() {
      return queue.shift();
    },
    yieldNow(wakeUp) {
      wake = wakeUp;
      channel.port2.postMessage(0);
    },
    async fetchText(url) {
      try {
        const response = await fetch(new URL(url, location.href));
        if (!response.ok) return { ok: false, text: `${response.status} ${response.statusText}`.trim() };
        return { ok: true, text: await response.text() };
      } catch (e) {
        return { ok: false, text: e.message };
      }
    },
    running() {
      flyover.state = 'running';
      show(playing ? 'Playing a script.' : 'Click the picture to take the mouse; Esc quits.');
    },
    finalWait() {
      finalWait = true;
      giveUpMouse();
      if (!options.has('frames')) show('Press a key to end the run.');
    },
    failed(text) {
      fail(text);
    },
    ended(closingWords, recording) {
      flyover.timing.end = performance.now();
      recordingPath = recording;
      flyover.state = 'ended';
      flyover.message = closingWords;
      show(closingWords.trim());
      saveRecording.disabled = playing || !recording;
    },
  };

  window.Module = {
    arguments: [...options].map(([name, value]) => `${name}=${value}`),
    page,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() {
      fitResult = Module._malloc(16);
      fit();
    },
    onAbort(what) {
      fail(`The program stopped: ${what}`);
    },
  };
})();
