import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser, openApp } from './lib.mjs';

const env = sharedBrowser();

test('the page loads its engine and starts without errors', async () => {
  const { page, errors, context } = await openApp(env.browser, env.server.url);
  // The test door must be there and the engine must come up and answer.
  const got = await page.evaluate(async () => {
    const door = window.__plankoraTest;
    if (!door || typeof door.engineReady !== 'function') return 'no door';
    await door.engineReady();
    const units = door.buildUnits([{ id: 'p1', w: 100, h: 50, qty: 2, shape: 'rect', orient: 'auto', group: '' }], { allowRotation: true });
    return Array.isArray(units) ? units.length : units;
  });
  assert.deepEqual(errors, []);
  assert.equal(got, 2, 'two units from a row of quantity 2');
  await context.close();
});

test('texts cross the engine door unchanged, short and long, in any script', async () => {
  const { page, errors, context } = await openApp(env.browser, env.server.url);
  const labels = ['a', 'مغسلة «كبيرة» ٣', 'Küche 🪨 "top"\\n', 'nul\u0000inside', 'ب'.repeat(5000)];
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
