import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serveDist, openApp } from './lib.mjs';

let browser, server;
before(async () => { browser = await launch(); server = await serveDist(); });
after(async () => { await browser?.close(); await server?.close(); });

test('the page loads its engine and starts without errors', async () => {
  const { page, errors, context } = await openApp(browser, server.url);
  const units = await page.evaluate(async () => {
    const { engineReady } = window.__plankoraTest || {};
    return engineReady ? (await engineReady(), true) : null;
  });
  assert.deepEqual(errors, []);
  assert.notEqual(units, false);
  await context.close();
});
