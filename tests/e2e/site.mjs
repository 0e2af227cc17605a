// What the browser tests and the browser benchmark share: the site served on
// 127.0.0.1 by the test itself, Debian's Chromium started fresh, pictures
// compared by pixel.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8',
};

// Serves `root` (and `extra`, a folder for files made by the test, under
// /extra/) on a free port of 127.0.0.1. Resolves to { url, close }.
export function serve(root, extra) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let file = null;
    const name = decodeURIComponent(url.pathname);
    if (extra && name.startsWith('/extra/')) file = path.join(extra, path.basename(name));
    else file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, { 'content-type': 'text/plain' });
        response.end('not found');
        return;
      }
      response.writeHead(200, { 'content-type': kTypes[path.extname(file)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => {
          server.close();
          server.closeAllConnections(); // kept-alive ones too: the network is gone
        },
      });
    });
  });
}

// Chromium from FLYOVER_CHROMIUM, else the first chromium on PATH.
export function chromiumPath() {
  if (process.env.FLYOVER_CHROMIUM) return process.env.FLYOVER_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set FLYOVER_CHROMIUM)');
}

// A fresh headless Chromium with its own profile, removed when it closes.
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'flyover-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox'); // Chromium refuses root otherwise
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), args, headless: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Waits until the page's run is no longer loading or running.
export async function finished(page, timeout = 120000) {
  await page.waitForFunction(() => ['ended', 'failed'].includes(window.flyover?.state), { timeout, polling: 50 });
  return page.evaluate(() => ({ state: flyover.state, message: flyover.message, presentations: flyover.presentations }));
}

// The canvas as RGBA bytes.
export async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(binary);
  });
  return Buffer.from(base64, 'base64');
}

// The 6-bit DAC value widened to 8 bits, as the pictures do it.
export const expand6 = (v) => ((v << 2) | (v >> 4)) & 0xff;

// 320x200 palette indices through a 768-byte 6-bit palette, as RGBA.
export function throughPalette(indices, palette) {
  const out = Buffer.alloc(indices.length * 4);
  for (let i = 0; i < indices.length; ++i) {
    const c = indices[i];
    out[4 * i] = expand6(palette[3 * c]);
    out[4 * i + 1] = expand6(palette[3 * c + 1]);
    out[4 * i + 2] = expand6(palette[3 * c + 2]);
    out[4 * i + 3] = 255;
  }
  return out;
}

// The pixels of a PNG as RGBA (8-bit palette, grey or true colour, no interlace).
export function decodePng(file) {
  const data = fs.readFileSync(file);
  let offset = 8;
  let width = 0, height = 0, depth = 0, type = 0;
  let palette = null;
  let alpha = null;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const kind = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      type = body[9];
      if (depth !== 8 || body[12] !== 0) throw new Error(`${file}: unexpected PNG form`);
    } else if (kind === 'PLTE') palette = body;
    else if (kind === 'tRNS') alpha = body;
    else if (kind === 'IDAT') idat.push(body);
    offset += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 0xff;
    }
  }
  const out = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const px = rows.subarray(i * channels, (i + 1) * channels);
    let rgba;
    if (type === 3) rgba = [palette[3 * px[0]], palette[3 * px[0] + 1], palette[3 * px[0] + 2], alpha && px[0] < alpha.length ? alpha[px[0]] : 255];
    else if (type === 0) rgba = [px[0], px[0], px[0], 255];
    else if (type === 4) rgba = [px[0], px[0], px[0], px[1]];
    else if (type === 2) rgba = [px[0], px[1], px[2], 255];
    else rgba = [px[0], px[1], px[2], px[3]];
    out.set(rgba, 4 * i);
  }
  return { width, height, pixels: out };
}

// Runs flyover-headless; throws with its standard error when it fails.
export function headless(binary, args) {
  const run = spawnSync(binary, args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`flyover-headless ${args.join(' ')}: status ${run.status}\n${run.stderr}`);
  return run.stdout;
}

// The first pixel where two RGBA pictures differ, or null.
export function firstDifference(a, b) {
  if (a.length !== b.length) return `sizes ${a.length} and ${b.length}`;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== b[i]) {
      const p = i >> 2;
      return `pixel (${p % 320}, ${Math.floor(p / 320)}): ${[...a.subarray(4 * p, 4 * p + 4)]} vs ${[...b.subarray(4 * p, 4 * p + 4)]}`;
    }
  }
  return null;
}
