// Storage in a real page: saving on leaving, a full storage that still gives back the saved work,
// and a corrupt stored value that starts from the defaults.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser, openApp } from './lib.mjs';

const env = sharedBrowser();

const bootDone = (page) => page.waitForFunction(() => !document.getElementById('bootPanel'), null, { timeout: 15000 });
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4') || 'null'));

test('leaving, hiding or blurring the window saves what was not yet saved', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url);
  try {
    // Changed behind the editors' backs, as a field does before it reports its change.
    const events = [
      ['blur', () => window.dispatchEvent(new Event('blur'))],
      ['pagehide', () => window.dispatchEvent(new Event('pagehide'))],
      ['beforeunload', () => window.dispatchEvent(new Event('beforeunload'))],
      ['visibilitychange', () => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      }],
    ];
    for (const [name, fire] of events) {
      await page.evaluate((n) => { window.__plankoraTest.S.quote.notes = `typed before ${n}`; }, name);
      await page.evaluate(fire);
      assert.equal((await stored(page)).quote.notes, `typed before ${name}`, name);
    }
    await page.reload();
    await bootDone(page);
    assert.equal(await page.evaluate(() => window.__plankoraTest.S.quote.notes), 'typed before visibilitychange');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('storage full at start: the saved project is loaded, typed work stays, the user is told once', async () => {
  const context = await env.browser.newContext();
  const project = { project: 'kept kitchen', lang: 'en', pieces: [{ id: 'p1_aaaa', w: 60, h: 40, qty: 2 }], sheets: [{ id: 's1_bbbb', w: 330, h: 160, qty: 3 }], settings: { unit: 'سم', mode: 'saw' } };
  await context.addInitScript((text) => {
    localStorage.setItem('plankora_v4', text);
    // From here on every write is refused, as a full storage refuses it; reading still works.
    Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };
  }, JSON.stringify(project));
  const page = await context.newPage();
  const errors = [];
  const alerts = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('dialog', (d) => { alerts.push(d.message()); d.dismiss().catch(() => {}); });
  try {
    await page.goto(env.server.url);
    await bootDone(page);
    assert.equal(await page.inputValue('#projName'), 'kept kitchen');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    await page.fill('#projName', 'typed while full');
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal(await page.evaluate(() => window.__plankoraTest.S.project), 'typed while full');
    await page.waitForFunction(() => !document.getElementById('bannerStrip').classList.contains('hide'));
    await page.waitForTimeout(600);
    assert.deepEqual(alerts, ['Data could not be saved — storage is full. Save the project to a file, and try a smaller logo in the quotation.']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a corrupt stored value starts from the defaults without an error', async () => {
  for (const bad of ['{"pieces":', '{"pieces":[null],"sheets":[{}],"settings":{}}', '{"pieces":5,"sheets":5,"settings":5}']) {
    const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: bad });
    try {
      assert.equal(await page.evaluate(() => !!document.getElementById('bootPanel')), false, bad);
      const S = await page.evaluate(() => window.__plankoraTest.S);
      assert.equal(S.pieces.length, 10, bad);
      assert.equal(S.sheets[0].w, 330, bad);
      assert.deepEqual(errors, [], bad);
    } finally {
      await context.close();
    }
  }
});
