// Shared browser-test helpers: Debian's Chromium driven by playwright-core against the test page.
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join, extname, resolve, dirname, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// The test page (make test-page): the shipped page in dist/ has no window.__plankoraTest.
export const DIST = resolve(process.env.PLANKORA_PAGE || join(ROOT, 'build/page-test'));
export const INDEX_FILE_URL = pathToFileURL(join(DIST, 'index.html')).href;

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml', '.css': 'text/css',
};

/** Serves dist/ on 127.0.0.1 at a free port. */
export async function serveDist() {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = resolve(DIST, '.' + (path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(DIST + sep) || !existsSync(file)) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream' });
    res.end(await readFile(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

/** One Chromium and one dist/ server for a test file: started before its tests, closed after. */
export function sharedBrowser() {
  const env = { browser: null, server: null };
  before(async () => {
    env.browser = await launch();
    env.server = await serveDist();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

/**
 * Opens the page in a fresh context and waits until start-up finished.
 * Collects page errors in `errors` so tests can assert none happened.
 */
export async function openApp(browser, url, { viewport = { width: 1280, height: 860 }, storage } = {}) {
  const context = await browser.newContext({ viewport, acceptDownloads: true });
  if (storage !== undefined) {
    await context.addInitScript((v) => {
      if (!sessionStorage.getItem('__seeded')) {
        localStorage.setItem('plankora_v4', v);
        sessionStorage.setItem('__seeded', '1');
      }
    }, typeof storage === 'string' ? storage : JSON.stringify(storage));
  }
  const page = await context.newPage();
  const errors = [];
  const consoleErrors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  await page.goto(url);
  await page.waitForFunction(() => !document.getElementById('bootPanel'), null, { timeout: 15000 }).catch(() => {});
  return { context, page, errors, consoleErrors };
}
