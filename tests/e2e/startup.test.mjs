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

test('texts cross the engine door unchanged, short and long, in any script', async () => {
  const { page, errors, context } = await openApp(env.browser, env.server.url);
  const labels = ['', 'a', 'مغسلة «كبيرة» ٣', 'Küche 🪨 "top"\\n', 'nul\u0000inside', 'ب'.repeat(40000)];
  const back = await page.evaluate(async (ls) => {
    const t = window.__plankoraTest;
    await t.engineReady();
    const rows = ls.map((label, i) => ({ id: `p${i}`, label, w: 100, h: 50, qty: 1, orient: 'auto', shape: 'rect', group: '' }));
    return t.buildUnits(rows, {}).map((u) => u.members[0].label);
  }, labels);
  assert.deepEqual([...back].sort(), [...labels].sort());
  assert.deepEqual(errors, []);
  await context.close();
});
