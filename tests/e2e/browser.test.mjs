// The page in Debian's Chromium, against flyover-headless of the release
// build: the same runs give the same pixels, live input through Chromium's
// own input gives a recording that replays to the same frames, and bad
// options and fatal errors are told on the page.
//
//   node --test tests/e2e/browser.test.mjs
//   (FLYOVER_SITE, FLYOVER_HEADLESS, FLYOVER_DATA override build/web/site,
//   build/release/app/flyover-headless and tests/data.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { KnownDevices } from 'puppeteer-core';
import { fileURLToPath } from 'node:url';
import { validateGltf } from './gltf.mjs';
import {
  canvasPixels, decodePng, finished, firstDifference, headless, launch, serve, throughPalette,
} from './site.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = process.env.FLYOVER_SITE || path.join(repo, 'build/web/site');
const flyoverHeadless = process.env.FLYOVER_HEADLESS || path.join(repo, 'build/release/app/flyover-headless');
const data = process.env.FLYOVER_DATA || path.join(repo, 'tests/data');

const kFrameBytes = 64000;
const kClock = '12:00:00.50';
// A run still running when a test looks at it: paced, 5,000 frames last over
// two minutes (unpaced they are over in about a tenth of a second).
const kRunning = 'fps=35&frames=5000';
const kTourFrames = 110;

let server;
let browser;
let work;

before(async () => {
  for (const need of [path.join(site, 'index.html'), flyoverHeadless]) assert.ok(fs.existsSync(need), `${need} is missing`);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'flyover-browser-'));
  fs.copyFileSync(path.join(data, 'tour.txt'), path.join(work, 'tour.txt'));
  server = await serve(site, work);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// A page that reports its errors. Watched, it keeps the canvas of the
// presentations asked for (as RGBA in base64) and a digest of every one;
// unwatched, the canvas is drawn only when it can be seen.
// `prepare(page)` runs before the page loads (to emulate a device, say).
async function openPage(query, { watch = false, keep = [], prepare = null } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (prepare) await prepare(page);
  if (watch) await page.evaluateOnNewDocument((wanted) => {
    const keep = new Set(wanted);
    window.flyover = {
      kept: {},
      digests: [],
      onpresent(n, canvas) {
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        // FNV-1a over the RGBA bytes: cheap enough for every presentation.
        let h = 0x811c9dc5;
        for (let i = 0; i < pixels.length; ++i) h = Math.imul(h ^ pixels[i], 0x01000193) >>> 0;
        window.flyover.digests.push(h);
        if (!keep.has(n)) return;
        let binary = '';
        for (let i = 0; i < pixels.length; i += 0x8000) binary += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
        window.flyover.kept[n] = btoa(binary);
      },
    };
  }, keep);
  await page.goto(server.url + (query ? '?' + query : ''));
  page.errors = errors;
  return page;
}

// The same digest as the page's.
function fnv(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return h;
}

// flyover-headless's run: final PNG, raw frames, palette, and its summary.
function headlessRun(name, args, tail) {
  const out = (ext) => path.join(work, `${name}.${ext}`);
  const stdout = headless(flyoverHeadless, [
    ...args, '--png', out('png'), '--raw', out('raw'), '--palette', out('pal'), '--', ...tail,
  ]);
  const raw = fs.readFileSync(out('raw'));
  const palette = fs.readFileSync(out('pal'));
  const frames = raw.length / kFrameBytes;
  const frame = (n) => throughPalette(raw.subarray((n - 1) * kFrameBytes, n * kFrameBytes), palette);
  return { stdout, png: decodePng(out('png')), frames, frame };
}

describe('the page runs as flyover-headless does', () => {
  for (const mode of [0, 1, 2]) {
    it(`draws the tour in mode ${mode} pixel for pixel, at the end and at presentations on the way`, async () => {
      const args = ['--clock', kClock, '--frame-cs', '3', '--frames', String(kTourFrames), '--input', path.join(work, 'tour.txt')];
      const expected = headlessRun(`tour${mode}`, args, [String(mode)]);
      // The first frame, a walk, the fire sequence's flight (one iteration, many presentations), the last.
      const keep = [1, 30, 70, 100, expected.frames];
      const page = await openPage(`mode=${mode}&clock=${kClock}&frame-cs=3&frames=${kTourFrames}&input=extra/tour.txt&fps=0`, { watch: true, keep });
      const result = await finished(page);
      assert.equal(result.state, 'ended', result.message);
      assert.deepEqual(page.errors, []);
      assert.equal(result.presentations, expected.frames);
      assert.equal(result.message.trim(), expected.stdout.split('\n')[0].trim());

      const final = await canvasPixels(page);
      assert.equal(expected.png.width, 320);
      assert.equal(firstDifference(final, expected.png.pixels), null, 'the final canvas against the PNG');
      const kept = await page.evaluate(() => window.flyover.kept);
      for (const n of keep) {
        assert.ok(kept[n], `presentation ${n} was kept`);
        const canvas = Buffer.from(kept[n], 'base64');
        assert.equal(firstDifference(canvas, expected.frame(n)), null, `presentation ${n} against its raw frame`);
      }
      await page.close();
    });
  }
});

// Unwatched, the canvas is drawn only when someone can see it: at the
// page's turns and while paused it shows the screen as it stood after the
// last presentation made (that frame, with the frame-rate figure printed over
// its first text row when a delivery came since), and at the end the closing
// screen. A sampler takes the canvas at the page's turns:
// its message, posted at the turn before, comes before the host's wake-up.
const sampleTurns = (p) => p.evaluateOnNewDocument(() => {
  const samples = [];
  window.turnSamples = samples;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const f = window.flyover;
    const n = f?.presentations || 0;
    if (f?.state === 'running' && n >= 1 && (samples.length === 0 || samples.at(-1).n !== n) && samples.length < 12 &&
        !f.paused && !/Press a key/.test(document.getElementById('message').textContent)) {
      const c = document.getElementById('screen');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let binary = '';
      for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
      samples.push({ n, pixels: btoa(binary) });
    }
    if (f?.state !== 'ended' && f?.state !== 'failed') channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
});

// The rows of 320 RGBA pixels in which two pictures differ.
function rowsDiffering(a, b) {
  const rows = [];
  for (let y = 0; y < 200; ++y) if (a.subarray(y * 1280, (y + 1) * 1280).compare(b.subarray(y * 1280, (y + 1) * 1280)) !== 0) rows.push(y);
  return rows;
}
const kFigureRows = 8; // the first text row, where the loop prints its frame-rate figure

describe('the canvas unwatched', () => {
  for (const { fps, frames, pausing } of [{ fps: 35, frames: kTourFrames, pausing: true }, { fps: 0, frames: 900, pausing: false }]) {
    it(`shows what stood on the screen at the page's turns${pausing ? ', while paused' : ''} and at the end (fps=${fps})`, async () => {
      const args = ['--clock', kClock, '--frame-cs', '3', '--frames', String(frames), '--input', path.join(work, 'tour.txt')];
      const expected = headlessRun(`turns${fps}`, args, ['2']);
      const page = await openPage(`mode=2&clock=${kClock}&frame-cs=3&frames=${frames}&input=extra/tour.txt&fps=${fps}`,
        { prepare: sampleTurns });
      if (pausing) {
        await page.waitForFunction(() => window.flyover.presentations > 40);
        await page.keyboard.press('KeyP');
        assert.equal(await page.evaluate(() => window.flyover.paused), true);
        await pause(300);
        const n = await page.evaluate(() => window.flyover.presentations);
        const canvas = await canvasPixels(page);
        const rows = rowsDiffering(canvas, expected.frame(n));
        assert.ok(rows.every((y) => y < kFigureRows), `paused after presentation ${n}: row ${rows.find((y) => y >= kFigureRows)} differs`);
        await page.keyboard.press('KeyP');
      }
      const result = await finished(page);
      assert.equal(result.state, 'ended', result.message);
      assert.deepEqual(page.errors, []);
      assert.equal(firstDifference(await canvasPixels(page), expected.png.pixels), null, 'the final canvas against the PNG');
      const samples = await page.evaluate(() => window.turnSamples);
      assert.ok(samples.length >= 3, `${samples.length} turns sampled`);
      let figures = 0;
      for (const { n, pixels } of samples) {
        const rows = rowsDiffering(Buffer.from(pixels, 'base64'), expected.frame(n));
        assert.ok(rows.every((y) => y < kFigureRows), `at a turn after presentation ${n}, row ${rows.find((y) => y >= kFigureRows)} is not its`);
        if (rows.length > 0) ++figures;
      }
      assert.ok(figures > 0, 'the frame-rate figure is on the canvas at some turn');
      await page.close();
    });
  }
});

describe('live input', () => {
  it('keys and the mouse sent through Chromium give a recording that flyover-headless replays to the same frames', async () => {
    const page = await openPage('mode=1&clock=10:30:00.00', { watch: true });
    await page.waitForFunction(() => window.flyover.state === 'running' && window.flyover.presentations > 5);
    const hold = async (key, ms) => {
      await page.keyboard.down(key);
      await new Promise((r) => setTimeout(r, ms));
      await page.keyboard.up(key);
      await new Promise((r) => setTimeout(r, 100));
    };
    // The first click on the picture takes the mouse and is not the program's.
    const box = await (await page.$('#screen')).boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.up();
    await hold('ArrowUp', 400);
    await hold('KeyM', 150);
    for (let i = 1; i <= 10; ++i) await page.mouse.move(cx + 12 * i, cy + 3 * i);
    await new Promise((r) => setTimeout(r, 150));
    await page.mouse.down({ button: 'right' });
    await new Promise((r) => setTimeout(r, 300));
    await page.mouse.up({ button: 'right' });
    await hold('ArrowLeft', 300);
    await hold('Space', 150);
    await hold('ControlLeft', 150);
    // The fire sequence runs inside one iteration: a tap of Esc meanwhile
    // waits for the iteration after it, and is not lost.
    await hold('Escape', 50);
    // The loop has ended on Esc; the final wait ends on a key.
    await page.waitForFunction(() => /^\d+ key esc down$/m.test(window.flyover.recording()));
    await hold('Enter', 100);
    const result = await finished(page, 30000);
    assert.equal(result.state, 'ended', result.message);
    assert.deepEqual(page.errors, []);

    const recording = await page.evaluate(() => window.flyover.recording());
    for (const line of [/^# flyover session recording$/m, /^# command line: 1$/m, /^# terrain clock 10:30:00\.00$/m,
      /^\d+ key up down$/m, /^\d+ key up up$/m, /^\d+ key m down$/m, /^\d+ mouse move -?\d+ -?\d+$/m,
      /^\d+ mouse right down$/m, /^\d+ mouse right up$/m, /^\d+ key ctrl down$/m, /^\d+ key esc down$/m]) {
      assert.match(recording, line);
    }
    const replay = recording.match(/^# replay: flyover-headless --clock 10:30:00\.00 --frames (\d+) --input (\S+) -- 1$/m);
    assert.ok(replay, `a replay line in\n${recording}`);
    const file = path.join(work, replay[2]);
    fs.writeFileSync(file, recording);
    const expected = headlessRun('live', ['--clock', '10:30:00.00', '--frames', replay[1], '--input', file], ['1']);

    const digests = await page.evaluate(() => window.flyover.digests);
    assert.equal(digests.length, expected.frames, 'as many presentations as the replay');
    for (let n = 1; n <= expected.frames; ++n) {
      assert.equal(digests[n - 1], fnv(expected.frame(n)), `presentation ${n} of ${expected.frames}`);
    }
    await page.close();
  });
});

describe('playing a file', () => {
  // Chosen with the file picker, or dropped on the page: played from the
  // page's memory, never through the address.
  const ways = {
    picker: async (page, file) => (await page.$('#play-file')).uploadFile(file),
    drop: (page, file) => page.evaluate((name, base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name, { type: 'text/plain' }));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, path.basename(file), fs.readFileSync(file).toString('base64')),
  };

  // The run the page plays next, once the one on screen has given way to it.
  async function played(page, open, file) {
    await page.evaluate(() => { window.flyover.before = window.flyover.clock; });
    await open(page, file);
    return finished(page);
  }

  it('plays a recording of 40 MiB (picker) to flyover-headless\'s final frame, the page responsive while it reads', async () => {
    // The tour, then events of no effect enough for hours of a recording.
    const file = path.join(work, 'big tour.txt');
    const filler = '45 mouse move 0 0\n'.repeat(2.4 * 1024 * 1024);
    fs.writeFileSync(file, fs.readFileSync(path.join(work, 'tour.txt'), 'utf8') + filler +
      `# replay: flyover-headless --clock ${kClock} --frames 90 --input 'big tour.txt' -- 0\n`);
    assert.ok(fs.statSync(file).size > 40 * 1024 * 1024);
    const expected = headlessRun('played-big', ['--clock', kClock, '--frames', '90', '--input', file], ['0']);
    const page = await openPage('fps=0');
    await page.waitForFunction(() => window.flyover.state === 'running');
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration)))
        .observe({ type: 'longtask' });
    });
    const result = await played(page, ways.picker, file);
    assert.equal(result.state, 'ended', result.message);
    assert.equal(result.presentations, expected.frames);
    assert.equal(firstDifference(await canvasPixels(page), expected.png.pixels), null);
    const longest = Math.max(0, ...await page.evaluate(() => window.longTasks));
    assert.ok(longest < 200, `a task of ${longest} ms`);
    // The address: the landscape played, not the file.
    const params = new URL(page.url()).searchParams;
    assert.deepEqual([...params].sort(), [['clock', kClock], ['fps', '0'], ['mode', '0']]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it('plays a recording (drop) the way its replay line says', async () => {
    const file = path.join(work, 'tour-drop.txt');
    fs.writeFileSync(file, fs.readFileSync(path.join(work, 'tour.txt'), 'utf8') +
      `# replay: flyover-headless --clock ${kClock} --frames 90 --input 'my tour.txt' -- 2\n`);
    const expected = headlessRun('played-drop', ['--clock', kClock, '--frames', '90', '--input', file], ['2']);
    const page = await openPage('fps=0');
    await page.waitForFunction(() => window.flyover.state === 'running');
    const result = await played(page, ways.drop, file);
    assert.equal(result.state, 'ended', result.message);
    assert.equal(result.presentations, expected.frames);
    assert.equal(firstDifference(await canvasPixels(page), expected.png.pixels), null);
    const params = new URL(page.url()).searchParams;
    assert.deepEqual([params.get('mode'), params.get('clock'), params.get('fps'), params.get('input')], ['2', kClock, '0', null]);
    await page.close();
  });

  it('refuses a file over 64 MiB at once, in one line, and the run goes on', async () => {
    const file = path.join(work, 'huge.txt');
    fs.writeFileSync(file, '');
    fs.truncateSync(file, 64 * 1024 * 1024 + 1);
    const page = await openPage('fps=0');
    await page.waitForFunction(() => window.flyover.state === 'running');
    await ways.picker(page, file);
    await page.waitForFunction(() => /^huge\.txt is/.test(document.getElementById('message').textContent), { timeout: 5000 });
    assert.equal(await page.$eval('#message', (e) => e.textContent),
      'huge.txt is 67108865 bytes, more than the 64 MiB the page plays: replay it with flyover-headless --input.');
    assert.equal(await page.evaluate(() => window.flyover.state), 'running');
    await page.close();
  });

  // Read as flyover-headless reads a file: its bytes as they are, a NUL
  // included, and its message word for word, the file named by its own name.
  const bad = [
    ['nul tour.txt', '0 key up down\n5 key up\0 up\n'],
    ['ends in nul.txt', '0 key up down\n5 key up down\0'],
    ['latin.txt', '0 key up down\n3 mouse move 1 \xe9\n'],
    [`${'a'.repeat(96)}.txt`, '0 key sideways down\n'],
  ];
  for (const [name, text] of bad) {
    it(`refuses ${JSON.stringify(name.length > 20 ? name.slice(0, 20) + '...' : name)} with flyover-headless's message`, async () => {
      const file = path.join(work, name);
      fs.writeFileSync(file, Buffer.from(text, 'latin1'));
      const run = spawnSync(flyoverHeadless, ['--frames', '3', '--input', name], { cwd: work, encoding: 'utf8' });
      assert.equal(run.status, 2);
      const line = run.stderr.trim();
      const page = await openPage('fps=0');
      await page.waitForFunction(() => window.flyover.state === 'running');
      const result = await played(page, ways.picker, file);
      assert.equal(result.state, 'failed');
      // The same line: the page names the file as flyover-headless does.
      assert.equal(result.message, line);
      await page.close();
    });
  }
});

describe('a script without a length', () => {
  it('plays without the page\'s keys, and its final wait takes one', async () => {
    const file = path.join(work, 'esc.txt');
    fs.writeFileSync(file, '0 key up down\n12 key up up\n20 key esc down\n');
    const expected = headlessRun('esc', ['--clock', kClock, '--input', file], ['1']);
    const page = await openPage(`mode=1&clock=${kClock}&frame-cs=3&input=extra/esc.txt`);
    await page.waitForFunction(() => window.flyover.state === 'running');
    await page.keyboard.down('ArrowLeft'); // set aside: the script is all the loop gets
    await page.waitForFunction(() => document.getElementById('message').textContent === 'Press a key to end the run.');
    await page.keyboard.up('ArrowLeft');
    assert.equal(await page.evaluate(() => window.flyover.state), 'running');
    await page.keyboard.press('Enter');
    const result = await finished(page, 10000);
    assert.equal(result.state, 'ended', result.message);
    assert.equal(result.presentations, expected.frames);
    assert.equal(firstDifference(await canvasPixels(page), expected.png.pixels), null);
    await page.close();
  });
});

describe('the page tells what went wrong, and runs nothing', () => {
  const cases = [
    ['mode=abc', /^mode: expected a number/],
    ['clock=25:00', /^clock: expected HH:MM, HH:MM:SS or HH:MM:SS\.CC, got "25:00"$/],
    ['frame-cs=0', /^frame-cs: expected hundredths per presentation, 1 or more, got "0"$/],
    ['frames=-1', /^frames: expected a frame-loop iteration/],
    ['fps=1001', /^fps: expected presentations per second, 0\.\.1000/],
    ['colour=red', /^unknown option "colour"/],
    ['mode=1&mode=2', /^mode is given twice$/],
    ['input=extra/nothing.txt', /^input: cannot read extra\/nothing\.txt: 404/],
    ['input=extra/bad.txt', /^extra\/bad\.txt:2: /],
  ];
  for (const [query, expected] of cases) {
    it(`?${query}`, async () => {
      fs.writeFileSync(path.join(work, 'bad.txt'), '0 key up down\n3 key sideways down\n');
      const page = await openPage(query);
      const result = await finished(page);
      assert.equal(result.state, 'failed');
      assert.match(result.message, expected);
      assert.equal(result.presentations, 0);
      const line = await page.$eval('#message', (e) => ({ text: e.textContent, failed: e.classList.contains('failed') }));
      assert.deepEqual(line, { text: result.message, failed: true });
      await page.close();
    });
  }

  it('a fatal error of the program (mode=99999) says what it means', async () => {
    const page = await openPage('mode=99999&clock=12:00:00.50');
    const result = await finished(page);
    assert.equal(result.state, 'failed');
    assert.equal(result.message, 'Overflow: the mode must be a number from -32768 to 32767');
    assert.equal(await page.$eval('#message', (e) => e.textContent), result.message);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the controls', () => {
  const query = (page) => [...new URL(page.url()).searchParams].sort();

  it('another ground mode keeps the landscape; a new landscape takes a new clock; the address is replaced', async () => {
    const page = await openPage(`mode=0&clock=${kClock}&${kRunning}`);
    await page.waitForFunction(() => window.flyover.state === 'running');
    const history = await page.evaluate(() => window.history.length);
    await page.select('#mode', '2');
    await page.waitForFunction(() => window.flyover.state === 'running' && new URLSearchParams(location.search).get('mode') === '2');
    assert.deepEqual(query(page), [['clock', kClock], ['fps', '35'], ['mode', '2']]);
    assert.equal(await page.$eval('#clock', (e) => e.textContent), kClock);
    await page.click('#new-landscape');
    await page.waitForFunction((old) => window.flyover.state === 'running' && window.flyover.clock !== old, {}, kClock);
    const clock = await page.evaluate(() => window.flyover.clock);
    assert.match(clock, /^\d\d:\d\d:\d\d\.\d\d$/);
    assert.deepEqual(query(page), [['clock', clock], ['fps', '35'], ['mode', '2']]);
    assert.equal(await page.evaluate(() => window.history.length), history, 'replaced, not pushed');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it('a fresh load puts its clock in the address, and that address gives the same landscape', async () => {
    const page = await openPage('frame-cs=3&frames=30&fps=0');
    const first = await finished(page);
    assert.equal(first.state, 'ended', first.message);
    const clock = await page.evaluate(() => window.flyover.clock);
    assert.deepEqual(query(page), [['clock', clock], ['fps', '0'], ['frame-cs', '3'], ['frames', '30'], ['mode', '0']]);
    const picture = await canvasPixels(page);
    const again = await openPage(new URL(page.url()).search.slice(1));
    assert.equal((await finished(again)).state, 'ended');
    assert.equal(await again.evaluate(() => window.flyover.clock), clock);
    assert.equal(firstDifference(await canvasPixels(again), picture), null);
    await page.close();
    await again.close();
  });

  it('Copy link puts the address on the clipboard', async () => {
    await browser.defaultBrowserContext().overridePermissions(server.url, ['clipboard-read', 'clipboard-sanitized-write']);
    const page = await openPage(`mode=1&clock=${kClock}&frames=5000`);
    await page.bringToFront(); // the clipboard is the focused page's
    await page.waitForFunction(() => window.flyover.state === 'running');
    await page.click('#copy-link');
    await page.waitForFunction(() => /clipboard/.test(document.getElementById('message').textContent));
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, page.url());
    assert.deepEqual([...new URL(copied).searchParams].sort(), [['clock', kClock], ['frames', '5000'], ['mode', '1']]);
    await page.close();
  });

  it('after Esc the page offers to fly again, over the same landscape', async () => {
    const page = await openPage(`mode=1&clock=${kClock}&fps=0`);
    await page.waitForFunction(() => window.flyover.state === 'running' && window.flyover.presentations > 3);
    assert.equal(await page.$eval('#fly-again', (b) => b.hidden), true);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('message').textContent === 'Press a key to end the run.');
    await page.keyboard.press('Enter');
    assert.equal((await finished(page)).state, 'ended');
    // Offered and focused: Enter takes it.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'fly-again');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.flyover.state === 'running');
    assert.equal(await page.evaluate(() => window.flyover.clock), kClock);
    assert.equal(await page.$eval('#fly-again', (b) => b.hidden), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the keys go to the new flight');
    await page.close();
  });
});

describe('keys and focus', () => {
  it('the picture has the keys at load; Tab goes through the controls, which take Enter and Space as buttons do', async () => {
    const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
    const page = await openPage(`mode=1&clock=${kClock}&frame-cs=3&fps=0`);
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.waitForFunction(() => window.flyover.state === 'running');
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    assert.equal(await focused(), 'screen');
    assert.match(await page.$eval('#screen', (c) => c.getAttribute('aria-label')), /^Flyover: /);
    assert.equal(await page.$eval('#play', (b) => b.tagName), 'BUTTON');
    const order = ['mode', 'new-landscape', 'pause', 'copy-link', 'fullscreen', 'screenshot', 'play', 'SUMMARY', 'save-video',
      'save-heightmap', 'save-model'];
    for (const id of order) {
      await page.keyboard.press('Tab');
      assert.equal(await focused(), id);
      // Focus is seen.
      assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none', id);
    }
    const backTab = async () => {
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
    };
    for (const id of [...order].reverse().slice(1)) {
      await backTab();
      assert.equal(await focused(), id);
    }
    await backTab();
    assert.equal(await focused(), 'screen');

    // Keys on a control are the control's: Space presses Pause, Enter takes a
    // screenshot; neither the arrows nor they reach the program or scroll.
    await page.focus('#pause');
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => window.flyover.paused), true);
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => window.flyover.paused), false);
    await page.focus('#screenshot');
    await page.keyboard.press('Enter');
    const files = () => fs.readdirSync(downloads).filter((f) => f.endsWith('.png'));
    for (let i = 0; i < 100 && files().length < 1; ++i) await new Promise((r) => setTimeout(r, 50));
    assert.equal(files().length, 1, 'Enter on Screenshot took one');
    for (const key of ['ArrowUp', 'PageDown', 'End', 'KeyM']) await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => [window.scrollX, window.scrollY, document.scrollingElement.scrollTop].join()), '0,0,0');

    // Back on the picture the keys are the program's again.
    await page.focus('#screen');
    await page.keyboard.down('ArrowLeft');
    await page.waitForFunction(() => /^\d+ key left down$/m.test(window.flyover.recording()));
    await page.keyboard.up('ArrowLeft');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('message').textContent === 'Press a key to end the run.');
    await page.keyboard.press('Enter');
    assert.equal((await finished(page)).state, 'ended');
    const recording = await page.evaluate(() => window.flyover.recording());
    const keys = recording.split('\n').filter((l) => / key /.test(l)).map((l) => l.replace(/^\d+ /, ''));
    assert.deepEqual(keys, ['key left down', 'key left up', 'key esc down', 'key esc up'].slice(0, keys.length));
    assert.ok(keys.length >= 3, recording);
    await page.close();
  });
});

describe('pause', () => {
  // The browser's clock (no frame-cs): the program's clock stands still
  // while paused, so the average it prints is that of the frames flown.
  it('P, and a hidden tab, pause the run; its clock stands still and the recording replays to as many frames', async () => {
    const page = await openPage(`mode=0&clock=${kClock}&fps=35&frames=120`, { watch: true });
    await page.waitForFunction(() => window.flyover.iteration >= 20);
    await page.keyboard.down('ArrowUp');
    await page.keyboard.press('KeyP');
    assert.equal(await page.evaluate(() => window.flyover.paused), true);
    const at = await page.evaluate(() => window.flyover.iteration);
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await page.evaluate(() => window.flyover.iteration), at, 'nothing runs while paused');
    await page.keyboard.press('KeyP');
    await page.waitForFunction((n) => window.flyover.iteration > n + 10, {}, at);
    await page.keyboard.up('ArrowUp');
    // Hidden, then shown again.
    const visibility = (state) => page.evaluate((s) => {
      Object.defineProperty(document, 'visibilityState', { value: s, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    await visibility('hidden');
    assert.equal(await page.evaluate(() => window.flyover.paused), true);
    const hiddenAt = await page.evaluate(() => window.flyover.iteration);
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await page.evaluate(() => window.flyover.iteration), hiddenAt);
    await visibility('visible');
    assert.equal(await page.evaluate(() => window.flyover.paused), false);
    const result = await finished(page);
    assert.equal(result.state, 'ended', result.message);
    // About 120 frames in 3.4 s of flight and 3 s of pauses: were the pauses
    // counted, the average would be under 20.
    const average = Number(result.message.match(/Average FPS: ([\d.]+)/)[1]);
    assert.ok(average > 25, `Average FPS ${average}`);

    const recording = await page.evaluate(() => window.flyover.recording());
    assert.doesNotMatch(recording, / key 25 /, 'P is the page\'s');
    const replay = recording.match(/^# replay: flyover-headless --clock (\S+) --frames (\d+) --input (\S+) -- 0$/m);
    assert.ok(replay, recording);
    const file = path.join(work, replay[3]);
    fs.writeFileSync(file, recording);
    // The browser's clock drove the live run's frame-rate figure, so only the count can be compared.
    const expected = headlessRun('paused', ['--clock', kClock, '--frames', replay[2], '--input', file], ['0']);
    const digests = await page.evaluate(() => window.flyover.digests);
    assert.equal(digests.length, expected.frames);
    await page.close();
  });
});

// A flight by other means than the keyboard, recorded live and replayed by
// flyover-headless to the same frames.
async function replaysLive(page, name, mode) {
  const result = await finished(page, 30000);
  assert.equal(result.state, 'ended', result.message);
  assert.deepEqual(page.errors, []);
  const recording = await page.evaluate(() => window.flyover.recording());
  const replay = recording.match(new RegExp(`^# replay: flyover-headless --clock (\\S+) --frames (\\d+) --input (\\S+) -- ${mode}$`, 'm'));
  assert.ok(replay, `a replay line in\n${recording}`);
  const file = path.join(work, replay[3]);
  fs.writeFileSync(file, recording);
  const expected = headlessRun(name, ['--clock', replay[1], '--frame-cs', '3', '--frames', replay[2], '--input', file], [String(mode)]);
  const digests = await page.evaluate(() => window.flyover.digests);
  assert.equal(digests.length, expected.frames, 'as many presentations as the replay');
  for (let n = 1; n <= expected.frames; ++n) assert.equal(digests[n - 1], fnv(expected.frame(n)), `presentation ${n} of ${expected.frames}`);
  return recording;
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

describe('gamepads', () => {
  it('a standard pad plugged in after load walks, turns, looks, jumps, fires, pauses and quits; its flight replays', async () => {
    // A pad the test holds: navigator.getGamepads() as a browser gives it.
    const fakePad = (p) => p.evaluateOnNewDocument(() => {
      const pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
      window.testPad = { plugged: false, pad };
      navigator.getGamepads = () => [window.testPad.plugged ? pad : null, null, null, null];
      window.press = (i, down) => { pad.buttons[i] = { pressed: down, value: down ? 1 : 0 }; };
    });
    const page = await openPage(`mode=1&clock=${kClock}&frame-cs=3&fps=35`, { watch: true, prepare: fakePad });
    await page.waitForFunction(() => window.flyover.state === 'running' && window.flyover.presentations > 5);
    const step = async (what, ms = 250) => {
      await page.evaluate(what);
      await pause(ms);
    };
    await step(() => { window.testPad.plugged = true; });
    await step(() => { window.testPad.pad.axes[1] = -1; }, 400);  // left stick up: walk
    await step(() => { window.testPad.pad.axes[1] = 0; window.press(15, true); }); // d-pad right: turn
    await step(() => { window.press(15, false); window.testPad.pad.axes[2] = 0.8; window.testPad.pad.axes[3] = 0.5; }); // right stick
    await step(() => { window.testPad.pad.axes[2] = 0; window.testPad.pad.axes[3] = 0; window.press(0, true); }, 150); // A: jump
    await step(() => window.press(0, false));
    await step(() => window.press(3, true), 150); // Y: the map
    await step(() => window.press(3, false));
    await step(() => window.press(8, true), 100); // Back: pause
    assert.equal(await page.evaluate(() => window.flyover.paused), true);
    await step(() => window.press(8, false), 200);
    await step(() => window.press(8, true), 100); // Back again: go on
    await step(() => window.press(8, false));
    assert.equal(await page.evaluate(() => window.flyover.paused), false);
    await step(() => { window.testPad.pad.buttons[7] = { pressed: true, value: 1 }; }, 150); // right trigger: fire
    await step(() => { window.testPad.pad.buttons[7] = { pressed: false, value: 0 }; });
    await step(() => window.press(9, true), 150); // Start: quit
    await step(() => window.press(9, false));
    await page.waitForFunction(() => document.getElementById('message').textContent === 'Press a key to end the run.');
    await step(() => window.press(0, true), 150); // and a button ends the final wait
    const recording = await replaysLive(page, 'pad', 1);
    for (const line of [/^\d+ key up down$/m, /^\d+ key right down$/m, /^\d+ mouse move [1-9]\d* [1-9]\d*$/m, /^\d+ key space down$/m,
      /^\d+ key m down$/m, /^\d+ key ctrl down$/m, /^\d+ key esc down$/m]) {
      assert.match(recording, line);
    }
    await page.close();
  });
});

describe('touch', () => {
  it('on a phone, a drag and the thumbs\' controls fly (several fingers at once), and the flight replays', async () => {
    const page = await openPage(`mode=2&clock=${kClock}&frame-cs=3&fps=35`,
      { watch: true, prepare: (p) => p.emulate(KnownDevices['iPhone 13']) });
    await page.waitForFunction(() => window.flyover.state === 'running' && window.flyover.presentations > 5);
    const keys = await page.$$eval('#touch [data-key]', (all) => all.map((b) => b.dataset.key).sort());
    assert.deepEqual(keys, ['ctrl', 'down', 'esc', 'left', 'm', 'right', 'space', 'up']);
    const centre = async (selector) => {
      const box = await (await page.$(selector)).boundingBox();
      assert.ok(box && box.width >= 40 && box.height >= 40, `${selector} is made for a thumb`);
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const up = await centre('[data-key="up"]');
    const right = await centre('[data-key="right"]');
    const picture = await centre('#screen');
    const session = await page.createCDPSession();
    const touch = (type, points) => session.send('Input.dispatchTouchEvent', {
      type, touchPoints: points.map(([id, p]) => ({ id, x: p.x, y: p.y, radiusX: 5, radiusY: 5, force: 1 })) });
    // Walk, and turn while walking: two thumbs.
    await touch('touchStart', [[1, up]]);
    await pause(300);
    await touch('touchStart', [[1, up], [2, right]]);
    await pause(300);
    await touch('touchEnd', [[1, up]]);
    await pause(100);
    await touch('touchEnd', []);
    await pause(200);
    // A drag on the picture turns and looks, as the mouse does.
    await touch('touchStart', [[3, picture]]);
    for (let i = 1; i <= 8; ++i) {
      await touch('touchMove', [[3, { x: picture.x + 6 * i, y: picture.y + 2 * i }]]);
      await pause(30);
    }
    await touch('touchEnd', []);
    await pause(200);
    assert.equal(await page.evaluate(() => [window.scrollX, window.scrollY, getSelection().toString()].join()), '0,0,');
    for (const key of ['space', 'm', 'ctrl', 'esc']) {
      const at = await centre(`[data-key="${key}"]`);
      await touch('touchStart', [[4, at]]);
      await pause(150);
      await touch('touchEnd', []);
      await pause(200);
    }
    await page.waitForFunction(() => document.getElementById('message').textContent === 'Press a key to end the run.');
    const quit = await centre('[data-key="esc"]');
    await touch('touchStart', [[5, quit]]);
    await touch('touchEnd', []);
    const recording = await replaysLive(page, 'touch', 2);
    const lines = recording.split('\n');
    const where = (re) => lines.findIndex((l) => re.test(l));
    // Up held while right went down and up.
    assert.ok(where(/ key up down$/) < where(/ key right down$/) && where(/ key right down$/) < where(/ key up up$/), recording);
    for (const line of [/^\d+ mouse move [1-9]\d* [1-9]\d*$/m, /^\d+ key space down$/m, /^\d+ key m down$/m,
      /^\d+ key ctrl down$/m, /^\d+ key esc down$/m]) {
      assert.match(recording, line);
    }
    assert.doesNotMatch(recording, /mouse left/, 'a touch is no click');
    await page.close();
  });

  it('on a phone held upright the picture is as large as fits, above the controls, and nothing scrolls', async () => {
    const page = await browser.newPage();
    await page.emulate(KnownDevices['iPhone 13']);
    await page.goto(server.url + `?clock=${kClock}&${kRunning}`);
    await page.waitForFunction(() => window.flyover.state === 'running');
    const layout = await page.evaluate(() => {
      const picture = document.getElementById('screen').getBoundingClientRect();
      const controls = [...document.querySelectorAll('#touch [data-key]')].map((b) => b.getBoundingClientRect());
      return {
        picture: [picture.width, picture.height],
        below: controls.every((c) => c.top >= picture.bottom && c.bottom <= innerHeight),
        scrolls: document.scrollingElement.scrollHeight > innerHeight,
        // The page's controls wrap to the phone's width.
        wide: document.querySelector('header').scrollWidth > innerWidth,
      };
    });
    // 390 CSS pixels at 3 device pixels each: 1170, room for 3 times 320.
    assert.deepEqual(layout, { picture: [320, 240], below: true, scrolls: false, wide: false });
    await page.close();
  });

  it('with a mouse and a keyboard the touch controls stay out of the way', async () => {
    const page = await openPage(`clock=${kClock}&${kRunning}`);
    await page.waitForFunction(() => window.flyover.state === 'running');
    assert.equal(await page.$eval('#touch', (e) => getComputedStyle(e).display), 'none');
    await page.close();
  });
});

describe('the site', () => {
  it('after one visit loads and flies with the network gone, and can be installed', async () => {
    // Its own address: a fresh origin, which no service worker knows yet.
    const own = await serve(site);
    const page = await browser.newPage();
    await page.goto(own.url + `?mode=1&clock=${kClock}&${kRunning}`);
    await page.waitForFunction(() => window.flyover.state === 'running');
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await (await fetch(own.url + 'manifest.webmanifest')).json();
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.name, 'Flyover');
    own.close();
    await assert.rejects(fetch(own.url));
    await page.goto(own.url + `?mode=2&clock=${kClock}&frame-cs=3&frames=20&fps=0`);
    const result = await finished(page);
    assert.equal(result.state, 'ended', result.message);
    assert.ok(result.presentations > 20);
    await page.close();
  });

  it('opened as a file, says in one line that it must be served, and how', async () => {
    const page = await browser.newPage();
    await page.goto('file://' + path.join(site, 'index.html'));
    const result = await finished(page, 10000);
    assert.equal(result.state, 'failed');
    assert.match(result.message, /^This page must be served, not opened as a file: run tools\/web\.sh, or python3 -m http\.server -d DIR/);
    assert.doesNotMatch(result.message, /\n/);
    await page.close();
  });

  it('without JavaScript, says that it needs it', async () => {
    const page = await browser.newPage();
    await page.setJavaScriptEnabled(false);
    await page.goto(server.url);
    const text = await page.evaluate(() => document.body.innerText);
    assert.match(text, /Flyover needs JavaScript/);
    assert.doesNotMatch(text, /Loading/);
    await page.close();
  });

  // A site whose wasm is missing or is not one, on a fresh profile (no cache).
  const broken = [
    ['missing', null, /^The program \(flyover\.wasm\) could not be fetched: 404 Not Found\.$/],
    ['not a wasm', 'not a program', /^The program \(flyover\.wasm\) could not be compiled in this browser: .*\.$/],
  ];
  for (const [what, content, expected] of broken) {
    it(`a wasm ${what} is one plain sentence`, async () => {
      const copy = fs.mkdtempSync(path.join(work, 'site-'));
      for (const f of fs.readdirSync(site)) if (f !== 'flyover.wasm' && f !== 'sw.js') fs.cpSync(path.join(site, f), path.join(copy, f), { recursive: true });
      if (content) fs.writeFileSync(path.join(copy, 'flyover.wasm'), content);
      const own = await serve(copy);
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(own.url);
      const result = await finished(page, 10000);
      assert.equal(result.state, 'failed');
      assert.match(result.message, expected);
      assert.doesNotMatch(result.message, /ASSERTIONS|\n/);
      assert.deepEqual(errors, []);
      await context.close();
      own.close();
    });
  }

  it('a browser without WebAssembly SIMD is told so in one line', async () => {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      const validate = WebAssembly.validate;
      // A browser that knows no vector instructions (prefix 0xFD).
      WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(0xfd) && validate(bytes);
    });
    await page.goto(server.url);
    const result = await finished(page, 10000);
    assert.equal(result.state, 'failed');
    assert.match(result.message, /^This browser has no WebAssembly SIMD, which Flyover needs/);
    await page.close();
  });
});

describe('the picture', () => {
  it('is shown at whole multiples of the 4:3 shape, on the page and in fullscreen', async () => {
    const page = await openPage(`clock=${kClock}&${kRunning}`);
    const size = () => page.$eval('#screen', (c) => [c.width, c.height, c.clientWidth, c.clientHeight]);
    // The largest whole multiple (of device pixels) that fits beside or above the controls.
    const cases = [
      [{ width: 1280, height: 800 }, [320, 200, 960, 720]],
      [{ width: 1280, height: 1000 }, [320, 200, 960, 720]],
      [{ width: 800, height: 600 }, [320, 200, 320, 240]],
      [{ width: 1400, height: 1400 }, [320, 200, 1280, 960]],
      [{ width: 1920, height: 1080 }, [320, 200, 1280, 960]],
      [{ width: 1024, height: 768, deviceScaleFactor: 1.5 }, [320, 200, 853.3333, 640]],
    ];
    await page.waitForFunction(() => window.flyover.state === 'running');
    for (const [viewport, expected] of cases) {
      await page.setViewport(viewport);
      await page.waitForFunction((w) => Math.abs(document.getElementById('screen').getBoundingClientRect().width - w) < 0.01, {}, expected[2]);
      const [w, h, cw, ch] = await page.$eval('#screen', (c) => [c.width, c.height, c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
      assert.deepEqual([w, h, Math.round(cw), Math.round(ch)], expected.map(Math.round), JSON.stringify(viewport));
      const fits = await page.evaluate(() => {
        const stage = document.getElementById('stage');
        const ratio = window.devicePixelRatio;
        const k = Math.round(document.getElementById('screen').getBoundingClientRect().width * ratio / 320);
        return { k, larger: (k + 1) * 320 <= stage.clientWidth * ratio && (k + 1) * 240 <= stage.clientHeight * ratio };
      });
      assert.equal(fits.larger, false, `${JSON.stringify(viewport)}: ${fits.k + 1} times would fit`);
    }
    // At 1280x800 nothing scrolls and every control is in reach.
    await page.setViewport({ width: 1280, height: 800 });
    await page.waitForFunction(() => document.getElementById('screen').clientWidth === 960);
    const reach = await page.evaluate(() => ({
      scrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
      out: [...document.querySelectorAll('nav button, nav select')].filter((e) => {
        const r = e.getBoundingClientRect();
        return r.bottom > innerHeight || r.right > innerWidth || r.width === 0;
      }).map((e) => e.id),
    }));
    assert.deepEqual(reach, { scrolls: false, out: [] });
    await page.setViewport({ width: 1280, height: 1000 });
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement && document.getElementById('screen').clientWidth === 1280);
    assert.deepEqual(await size(), [320, 200, 1280, 960]);
    assert.equal(await page.$eval('#screen', (c) => getComputedStyle(c).imageRendering), 'pixelated');
    await page.close();
  });
});

describe('downloads', () => {
  it('the screenshot is the canvas as a PNG and the saved recording is the recording', async () => {
    const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
    const page = await openPage(`mode=2&clock=${kClock}&frame-cs=3&frames=20&fps=0`);
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    assert.equal((await finished(page)).state, 'ended');
    const canvas = await canvasPixels(page);
    await page.click('#screenshot');
    await page.click('#save-recording');
    const files = () => fs.readdirSync(downloads).filter((f) => !f.endsWith('.crdownload'));
    for (let i = 0; i < 100 && files().length < 2; ++i) await new Promise((r) => setTimeout(r, 50));
    const png = files().find((f) => /^flyover-\d{8}-\d{6}\.png$/.test(f));
    const txt = files().find((f) => /^flyover-\d{8}-\d{6}\.txt$/.test(f));
    assert.ok(png && txt, `downloads: ${files()}`);
    const picture = decodePng(path.join(downloads, png));
    assert.equal(firstDifference(picture.pixels, canvas), null);
    const recording = await page.evaluate(() => window.flyover.recording());
    assert.equal(fs.readFileSync(path.join(downloads, txt), 'utf8'), recording);
    assert.match(recording, new RegExp(`^# replay: flyover-headless --clock ${kClock} --frames 20 --input ${txt} -- 2$`, 'm'));
    await page.close();
  });
});

describe('the landscape as files', () => {
  it('flyover-headless\'s glTF model passes the Khronos validator without an error or a warning', async () => {
    const glb = path.join(work, 'land.glb');
    headless(flyoverHeadless, ['--clock', kClock, '--frames', '0', '--mesh', glb]);
    const report = await validateGltf(fs.readFileSync(glb));
    assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages));
    assert.equal(report.issues.numWarnings, 0, JSON.stringify(report.issues.messages));
    assert.equal(report.info.totalTriangleCount, 128 * 128 * 2);
  });

  it('the page saves the height map, the model and a video of the flight, named by the clock, and each opens', async () => {
    const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
    const page = await openPage(`mode=2&clock=${kClock}`);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.waitForFunction(() => window.flyover?.state === 'running' && window.flyover.presentations > 10,
      { timeout: 60000, polling: 50 });
    // A downloaded file, once Chromium has finished it.
    const downloaded = async (name) => {
      const file = path.join(downloads, name);
      for (let waited = 0; waited < 30000; waited += 100) {
        if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) return file;
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.fail(`${name} did not come down: ${fs.readdirSync(downloads).join(', ')}`);
    };
    const name = `flyover-${kClock.replace(/:/g, '.')}`;

    await page.click('#save-heightmap');
    const png = await downloaded(`${name}.png`);
    const map = path.join(work, 'start.map');
    headless(flyoverHeadless, ['--clock', kClock, '--frames', '0', '--heightmap', map]);
    const heights = fs.readFileSync(map);
    const picture = decodePng(png);
    assert.equal(picture.width, 128);
    assert.equal(picture.height, 128);
    for (let i = 0; i < heights.length; ++i) {
      const grey = picture.pixels.subarray(4 * i, 4 * i + 3);
      assert.ok(grey.every((v) => v === heights[i]), `height ${i}: ${heights[i]} against ${[...grey]}`);
    }
    assert.ok(fs.readFileSync(png).includes(Buffer.from(`tEXtTerrain clock\0${kClock}`)), 'the clock in a text chunk');

    await page.click('#save-model');
    const report = await validateGltf(fs.readFileSync(await downloaded(`${name}.glb`)));
    assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages));
    assert.equal(report.info.totalTriangleCount, 128 * 128 * 2);

    await page.click('#save-video');
    await new Promise((r) => setTimeout(r, 2000));
    await page.click('#save-video');
    for (let waited = 0; waited < 30000 && !fs.readdirSync(downloads).some((f) => f.endsWith('.webm')); waited += 100) {
      await new Promise((r) => setTimeout(r, 100));
    }
    const webm = fs.readdirSync(downloads).find((f) => f.endsWith('.webm'));
    assert.match(webm || '', new RegExp(`^${name.replace(/\./g, '\\.')}-\\d{8}-\\d{6}\\.webm$`));
    const bytes = fs.readFileSync(await downloaded(webm));
    const shown = await page.evaluate(async (base64) => {
      const video = document.createElement('video');
      video.muted = true;
      video.src = `data:video/webm;base64,${base64}`;
      await new Promise((ok, bad) => {
        video.onloadeddata = ok;
        video.onerror = () => bad(new Error(`the video does not open: ${video.error?.message}`));
      });
      return { width: video.videoWidth, height: video.videoHeight };
    }, bytes.toString('base64'));
    assert.deepEqual(shown, { width: 1280, height: 960 });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
