// The web-app files beside the page: manifest, icons, the self-removing service worker and the
// standalone copy, in Chromium against dist/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join, extname, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { sharedBrowser, openApp, DIST } from './lib.mjs';

const env = sharedBrowser();

// Size and colour type from a PNG's header chunk.
function pngInfo(buf) {
  assert.deepEqual([...buf.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'PNG signature');
  assert.equal(buf.toString('latin1', 12, 16), 'IHDR');
  return { w: buf.readUInt32BE(16), h: buf.readUInt32BE(20), depth: buf[24], colour: buf[25] };
}

test('manifest and icons are served, linked from the page and valid', async () => {
  const { context, page } = await openApp(env.browser, env.server.url);
  const manifestUrl = await page.evaluate(() => document.querySelector('link[rel="manifest"]').href);
  const res = await page.request.get(manifestUrl);
  assert.equal(res.status(), 200);
  const m = JSON.parse(await res.text());
  assert.deepEqual(Object.keys(m), ['name', 'short_name', 'description', 'lang', 'dir', 'start_url', 'scope', 'display', 'orientation', 'background_color', 'theme_color', 'icons']);
  assert.equal(m.name, 'Plankora — محسّن قص الألواح');
  assert.equal(m.theme_color, '#B45309');
  assert.deepEqual(m.icons.map((i) => [i.src, i.sizes, i.type, i.purpose]), [
    ['icon-192.png', '192x192', 'image/png', undefined],
    ['icon-512.png', '512x512', 'image/png', undefined],
    ['icon-maskable-512.png', '512x512', 'image/png', 'maskable'],
  ]);

  const touch = await page.evaluate(() => document.querySelector('link[rel="apple-touch-icon"]').href);
  const icons = [...m.icons.map((i) => [new URL(i.src, manifestUrl).href, Number(i.sizes.split('x')[0])]), [touch, 180]];
  for (const [url, size] of icons) {
    const r = await page.request.get(url);
    assert.equal(r.status(), 200, url);
    const info = pngInfo(await r.body());
    assert.deepEqual(info, { w: size, h: size, depth: 8, colour: 6 }, url);
  }
  // Pixels: the rounded icon has transparent corners, the maskable and touch icons are dark to
  // the edges, and the green part of the mark shows.
  const px = await page.evaluate(async (list) => {
    const out = {};
    for (const name of list) {
      const img = new Image();
      img.src = name;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const at = (x, y) => [...g.getImageData(x, y, 1, 1).data];
      out[name] = { corner: at(0, 0), green: at(Math.round(img.width * 0.35), Math.round(img.width * 0.39)) };
    }
    return out;
  }, ['icon-192.png', 'icon-512.png', 'icon-maskable-512.png', 'apple-touch-icon.png']);
  assert.equal(px['icon-192.png'].corner[3], 0);
  assert.equal(px['icon-512.png'].corner[3], 0);
  assert.deepEqual(px['icon-maskable-512.png'].corner, [0x1E, 0x29, 0x3B, 255]);
  assert.deepEqual(px['apple-touch-icon.png'].corner, [0x1E, 0x29, 0x3B, 255]);
  assert.deepEqual(px['icon-512.png'].green, [0x10, 0xB9, 0x81, 255]);

  // The favicon: three PNG images of 16, 32 and 48 px, 32 bits per pixel.
  const ico = await (await page.request.get(`${env.server.url}favicon.ico`)).body();
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)], [0, 1, 3]);
  const sizes = [];
  for (let i = 0; i < 3; i++) {
    const e = 6 + 16 * i;
    assert.equal(ico.readUInt16LE(e + 6), 32);
    const data = ico.subarray(ico.readUInt32LE(e + 12), ico.readUInt32LE(e + 12) + ico.readUInt32LE(e + 8));
    const info = pngInfo(data);
    assert.equal(info.w, ico[e]);
    sizes.push(info.w);
  }
  assert.deepEqual(sizes, [16, 32, 48]);
  await context.close();
});

// dist/ plus a caching worker of the kind an earlier release registered.
const OLD_SW = `self.addEventListener('install', (e) => e.waitUntil(caches.open('old-pages').then((c) => c.put('/cached', new Response('old page')))));
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', () => {});`;
async function serveWithOldWorker() {
  const srv = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/old-sw.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end(OLD_SW);
      return;
    }
    const file = resolve(DIST, `.${path.endsWith('/') ? `${path}index.html` : path}`);
    if (!file.startsWith(DIST + sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const type = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript' }[extname(file)] || 'application/octet-stream';
    res.writeHead(200, { 'content-type': type }).end(await readFile(file));
  });
  await new Promise((ok) => srv.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${srv.address().port}/`, close: () => new Promise((ok) => srv.close(ok)) };
}

const leftovers = (page) => page.evaluate(async () => ({
  workers: (await navigator.serviceWorker.getRegistrations()).length,
  caches: await caches.keys(),
}));

async function waitClean(page) {
  let left;
  for (let i = 0; i < 100; i++) {
    try {
      left = await leftovers(page);
      if (left.workers === 0 && left.caches.length === 0) return left;
    } catch { /* the page may be reloading */ }
    await page.waitForTimeout(50);
  }
  return left;
}

test('a worker and caches left by an older page are removed when the page starts', async () => {
  const srv = await serveWithOldWorker();
  try {
    const { context, page } = await openApp(env.browser, srv.url);
    await page.evaluate(async () => {
      await navigator.serviceWorker.register('/old-sw.js');
      await navigator.serviceWorker.ready;
      await (await caches.open('old-assets')).put('/x', new Response('x'));
    });
    const planted = await leftovers(page);
    assert.equal(planted.workers, 1);
    assert.deepEqual(planted.caches.sort(), ['old-assets', 'old-pages']);
    await page.reload();
    assert.deepEqual(await waitClean(page), { workers: 0, caches: [] });
    await context.close();
  } finally {
    await srv.close();
  }
});

test('the served sw.js clears every cache, unregisters itself and reloads the windows', async () => {
  const { context, page } = await openApp(env.browser, env.server.url);
  const sw = await (await page.request.get(`${env.server.url}sw.js`)).text();
  assert.match(sw, /const V = "1\.2\.13-\d{4}-\d{2}-\d{2}";/);
  assert.doesNotMatch(sw, /addEventListener\('fetch'/);
  await page.evaluate(() => { window.__marker = 1; });
  await page.evaluate(async () => {
    await (await caches.open('stale')).put('/y', new Response('y'));
    await navigator.serviceWorker.register('sw.js');
  });
  await page.waitForFunction(() => window.__marker !== 1, null, { timeout: 10000 });
  assert.deepEqual(await waitClean(page), { workers: 0, caches: [] });
  await context.close();
});

test('the standalone copy runs from a file, without web-app links, with the same version', async () => {
  const html = await readFile(join(DIST, 'plankora-standalone.html'), 'utf8');
  const index = await readFile(join(DIST, 'index.html'), 'utf8');
  // The start page with three differences and nothing else.
  const stamp = '<script>window.APP_VERSION = "1.2.13";</script>';
  const purgeAt = index.lastIndexOf('<script>');
  assert.ok(index.slice(purgeAt).includes('serviceWorker'), 'the start page ends with its purge script');
  const expected = index.slice(0, purgeAt)
    .replace('<link rel="manifest" href="manifest.webmanifest">\n', '')
    .replace('<link rel="apple-touch-icon" href="apple-touch-icon.png">\n', '') + stamp;
  assert.ok(html === expected, 'standalone copy differs from the start page in more than the three places');
  const { context, page, errors } = await openApp(env.browser, pathToFileURL(join(DIST, 'plankora-standalone.html')).href);
  assert.equal(await page.locator('#bootPanel').count(), 0, 'start-up completed');
  assert.equal(await page.evaluate(() => window.APP_VERSION), '1.2.13');
  assert.match(await page.textContent('#appfoot'), /1\.2\.13/);
  assert.deepEqual(errors, []);
  await context.close();
});
