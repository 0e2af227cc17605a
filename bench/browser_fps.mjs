// Frames per second in the browser, unpaced, per mode, beside
// flyover-headless's on the same run: the scripted tour at 12:00:00.50, then
// standing, for 6,000 iterations (or ITERATIONS). Shorter runs measure the
// start more than the frames: in 600 iterations of boxes (13 ms natively,
// about 25 in the browser) the first 150 presentations take 150 µs each,
// before the browser's optimised code of the render arrives, against about
// 20 µs later. A benchmark, not a test: it prints figures.
//
//   node bench/browser_fps.mjs [RUNS [ITERATIONS]]   (after tools/web.sh's
//   build, the release build, and npm ci in tests/e2e)
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { finished, launch, serve } from '../tests/e2e/site.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const site = process.env.FLYOVER_SITE || path.join(repo, 'build/web/site');
const flyoverHeadless = process.env.FLYOVER_HEADLESS || path.join(repo, 'build/release/app/flyover-headless');
const tour = path.join(repo, 'tests/data/tour.txt');
const runs = Number(process.argv[2] || 3);
const kFrames = Number(process.argv[3] || 6000);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function headlessFps(mode) {
  const run = spawnSync(flyoverHeadless, ['--clock', '12:00:00.50', '--frames', String(kFrames), '--input', tour, '--', String(mode)], { encoding: 'utf8' });
  const m = run.stdout.match(/\(([\d.]+) frames\/s\)/);
  if (!m) throw new Error(`flyover-headless: ${run.stderr}`);
  return Number(m[1]);
}

const server = await serve(site, path.dirname(tour));
const browser = await launch();

async function browserFps(mode) {
  const page = await browser.newPage();
  await page.goto(`${server.url}?mode=${mode}&clock=12:00:00.50&frame-cs=3&frames=${kFrames}&input=extra/tour.txt&fps=0`);
  const result = await finished(page);
  if (result.state !== 'ended') throw new Error(result.message);
  // From the first presentation to the end (the last presentation, and the
  // shutdown text), about as flyover-headless counts its host time.
  const { first, end } = await page.evaluate(() => window.flyover.timing);
  await page.close();
  return (result.presentations - 1) / ((end - first) / 1000);
}

console.log(`mode  browser frames/s  flyover-headless frames/s  (median of ${runs}, ${kFrames} iterations)`);
for (const mode of [0, 1, 2]) {
  const inBrowser = [];
  const native = [];
  for (let i = 0; i < runs; ++i) {
    inBrowser.push(await browserFps(mode));
    native.push(headlessFps(mode));
  }
  const b = median(inBrowser);
  const h = median(native);
  console.log(`${mode}     ${b.toFixed(0).padStart(8)}          ${h.toFixed(0).padStart(8)}                   (${(b / h * 100).toFixed(0)}%)`);
}
await browser.close();
server.close();
