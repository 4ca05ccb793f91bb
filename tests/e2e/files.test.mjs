// Project files, saving routes and the in-page question, in Chromium against dist/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { sharedBrowser, openApp } from './lib.mjs';

const env = sharedBrowser();

const state = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__plankoraTest.S)));

/** Collects the page's plain alerts and answers them. */
function alerts(page) {
  const seen = [];
  page.on('dialog', (d) => {
    seen.push(d.message());
    d.accept().catch(() => {});
  });
  return seen;
}

async function until(cond) {
  for (let i = 0; i < 200 && !cond(); i++) await new Promise((ok) => setTimeout(ok, 25));
}

async function settingsTab(page) {
  await page.click('.tab[data-t="settings"]');
  await page.waitForSelector('#saveProj');
}

const PROJECT = {
  project: 'Villa, "north" / 2',
  lang: 'en',
  settings: { unit: 'سم', mode: 'saw', kerf: '0.4', trim: 1, allowRotation: true, cutDir: 'auto', minOffcutL: 100, minOffcutW: 50, remnantsFirst: true, defectsFirst: true, maxStages: 2 },
  pricing: { mode: 'auto', pricePerM2: '80', cutFee: 15, taxPct: 16, profit: 20, wasteOverride: '', rawInclTax: false, printPrices: true, slabPrice: '' },
  pieces: [
    { id: 'p1_abcd', label: 'مغسلة, "كبيرة"', w: 120, h: 60, qty: 2, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start' },
    { id: 'p2_efgh', label: 'Top', w: '240', h: '60', qty: '1', orient: 'h', shape: 'L', notchW: '60', notchH: '20', group: 'V', veinEdge: 'w', veinAlign: 'start' },
  ],
  sheets: [{ id: 's1_ijkl', label: '', w: 330, h: 160, qty: 5, cost: 0, enabled: true, defects: [{ slabNo: 1, x: 10, y: 10, w: 5, h: 5 }] }],
};

test('a project saved by download opens in a fresh page with the same state', async () => {
  const a = await openApp(env.browser, env.server.url, { storage: PROJECT });
  await settingsTab(a.page);
  const saved = await state(a.page);
  assert.equal(saved.project, PROJECT.project);
  const [dl] = await Promise.all([a.page.waitForEvent('download'), a.page.click('#saveProj')]);
  assert.match(dl.suggestedFilename(), /^Villa, -north- - 2-\d{4}-\d{2}-\d{2}\.plnk$/);
  const text = await readFile(await dl.path(), 'utf8');
  assert.ok(text.startsWith('PLNK1\n') && !text.includes('Villa'));
  await a.context.close();

  const b = await openApp(env.browser, env.server.url);
  const said = alerts(b.page);
  await settingsTab(b.page);
  await b.page.setInputFiles('#fileIn', { name: 'x.plnk', mimeType: 'application/octet-stream', buffer: Buffer.from(text) });
  await b.page.waitForFunction(() => window.__plankoraTest.S.project !== '');
  await until(() => said.length > 0);
  const opened = await state(b.page);
  assert.deepEqual({ ...opened, lang: saved.lang }, saved);
  assert.equal(opened.lang, 'ar', 'the language stays the one in use');
  assert.deepEqual(said, ['تم فتح المشروع.']);
  const stored = await b.page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4')));
  assert.deepEqual(stored, opened);
  assert.deepEqual(b.errors, []);
  await b.context.close();
});

test('refused files: the message says why and the open project stays', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: { ...PROJECT, lang: 'en' } });
  const said = alerts(page);
  await settingsTab(page);
  const before = await state(page);
  const cases = [
    ['garbage.json', 'not a project', 'The file could not be read.'],
    ['damaged.plnk', 'PLNK1\nAAAAAAAAAAAAAAAA', 'The project file is damaged — it could not be opened.'],
    ['short.plnk', 'PLNK1', 'The project file is damaged — it could not be opened.'],
    ['list.json', '[1,2,3]', 'This file is not a Plankora project.'],
    ['nosettings.json', JSON.stringify({ pieces: [], sheets: [] }), 'This file is not a Plankora project.'],
    // The next start would throw such a project away, so it never opens.
    ['villa7.json', JSON.stringify({ project: 'Villa 7', pieces: [{ id: 'a', w: 100, h: 50, qty: 2 }, null], sheets: PROJECT.sheets, settings: {} }),
      'This file is not a Plankora project.'],
  ];
  for (const [name, body, message] of cases) {
    said.length = 0;
    await page.setInputFiles('#fileIn', { name, mimeType: 'text/plain', buffer: Buffer.from(body) });
    await until(() => said.length > 0);
    assert.deepEqual(said, [message], name);
    assert.deepEqual(await state(page), before, name);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('an opened project is what the next start shows, every row with an id of its own', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: { ...PROJECT, lang: 'en' } });
  const said = alerts(page);
  await settingsTab(page);
  const row = (id, w) => ({ id, label: '', w, h: 50, qty: 2, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start' });
  const file = { ...PROJECT, project: 'Villa 7', pieces: [row('x', 200), row('x', 50), row('x', 60)] };
  await page.setInputFiles('#fileIn', { name: 'villa7.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) });
  await until(() => said.length > 0);
  assert.deepEqual(said, ['Project opened.']);
  // An edit, then the next start.
  await page.click('.tab[data-t="pieces"]');
  await page.fill('#v-pieces tr[data-id] [data-k="qty"] >> nth=2', '7');
  await page.reload();
  await page.waitForFunction(() => !document.getElementById('bootPanel'));
  const after = await state(page);
  assert.equal(after.project, 'Villa 7');
  assert.deepEqual(after.pieces.map((r) => [r.w, String(r.qty)]), [[200, '2'], [50, '2'], [60, '7']]);
  const ids = after.pieces.map((r) => r.id);
  assert.equal(ids[0], 'x', 'the first row keeps its id');
  assert.equal(new Set(ids).size, 3, ids.join());
  assert.equal(await page.locator('#v-pieces tr[data-id]').count() >= 3, true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('when the browser cannot download, the copy box holds the whole text and Copy all copies it', async () => {
  const { context, page } = await openApp(env.browser, env.server.url, { storage: { ...PROJECT, lang: 'en' } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.server.url });
  await settingsTab(page);
  await page.evaluate(() => { URL.createObjectURL = () => { throw new Error('downloads are blocked'); }; });
  await page.click('#saveProj');
  await page.waitForSelector('#modal:not(.hide) #dlBox');
  const note = await page.textContent('#modalBody .note');
  assert.match(note, /^downloads are blocked/);
  assert.match(note, /Copy the text below and save it yourself as Villa/);
  const boxed = await page.inputValue('#dlBox');
  assert.ok(boxed.startsWith('PLNK1\n'));
  await page.click('#dlCopy');
  await page.waitForFunction(() => document.getElementById('dlCopy').textContent === 'Copied ✓');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), boxed);
  await page.click('#dlX');
  assert.equal(await page.locator('#modal.hide').count(), 1);
  await context.close();
});

test('a confirm the host refuses falls back to the in-page question; only Yes answers yes', async () => {
  const { context, page } = await openApp(env.browser, env.server.url, { storage: { ...PROJECT, lang: 'en' } });
  alerts(page);
  await settingsTab(page);
  await page.evaluate(() => { window.confirm = () => Promise.reject(new Error('not granted')); });
  const ways = [
    ['backdrop', () => page.mouse.click(5, 5)],
    ['Escape', () => page.keyboard.press('Escape')],
    ['Cancel', () => page.click('#ciNo')],
  ];
  for (const [how, act] of ways) {
    await page.click('#resetAll');
    await page.waitForSelector('#modal:not(.hide) #ciOk');
    assert.equal(await page.textContent('#modalBody h3'), 'Confirm');
    await act();
    await page.waitForSelector('#modal.hide', { state: 'attached' });
    await page.waitForTimeout(50);
    assert.equal((await state(page)).project, PROJECT.project, `${how} answers no`);
  }
  await page.click('#resetAll');
  await page.waitForSelector('#modal:not(.hide) #ciOk');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__plankoraTest.S.project === '');
  await context.close();
});
