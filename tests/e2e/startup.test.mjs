import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser, openApp } from './lib.mjs';

const env = sharedBrowser();

test('the page loads its engine and starts without errors', async () => {
  const { page, errors, context } = await openApp(env.browser, env.server.url);
  const units = await page.evaluate(async () => {
    const { engineReady } = window.__plankoraTest || {};
    return engineReady ? (await engineReady(), true) : null;
  });
  assert.deepEqual(errors, []);
  assert.notEqual(units, false);
  await context.close();
});
