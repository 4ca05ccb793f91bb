// The pricing tab and the quotation, driven in Chromium as a user would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, serveDist, openApp, ROOT } from './lib.mjs';

let browser, server;
before(async () => { browser = await launch(); server = await serveDist(); });
after(async () => { await browser?.close(); await server?.close(); });

async function open(state = { lang: 'en' }) {
  const app = await openApp(browser, server.url, { storage: { pieces: [], sheets: [], settings: {}, ...state } });
  app.dialogs = [];
  app.page.on('dialog', async (d) => { app.dialogs.push(d.message()); await d.accept(); });
  return app;
}
const rows = (page) => page.$$eval('#prOut .prow', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
const storedPricing = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4')).pricing);

test('the price panel prices only what it can, and names every clamped value', async () => {
  const { page, context, errors } = await open();
  await page.click('nav .tab[data-t="pricing"]');
  const order = await page.$$eval('#v-pricing [id]', (els) => els.map((e) => e.id));
  assert.deepEqual(order, ['pr-mode', 'pr-raw', 'pr-incl', 'pr-print', 'pr-cut', 'pr-tax', 'pr-pro', 'pr-wo', 'prOut']);
  // No run and no typed waste: a hint, never an assumed price, in both methods.
  assert.equal((await rows(page)).length, 1);
  assert.match((await rows(page))[0], /Run the optimizer first/);
  await page.selectOption('#pr-mode', 'slab');
  assert.match((await rows(page)).join('|'), /Run the optimizer first/);
  assert.ok(await page.$('#pr-slab'));
  assert.equal(await page.$('#pr-wo'), null);
  await page.selectOption('#pr-mode', 'auto');

  await page.fill('#pr-wo', '5');
  let r = await rows(page);
  assert.ok(r.some((t) => /Applied waste ratio.*5\.0%.*manual/.test(t)), r.join('|'));
  assert.ok(r.some((t) => /Price per m².*130\.77/.test(t)), r.join('|'));
  assert.ok(!r.some((t) => /Order total/.test(t)), 'no order total without a run');

  await page.fill('#pr-tax', '150');
  r = await rows(page);
  assert.ok(r.some((t) => t.includes('Value not accepted — priced as 100: Tax')), r.join('|'));
  await page.fill('#pr-wo', '95');
  r = await rows(page);
  assert.ok(r.some((t) => t.includes('priced as 90: Waste')), r.join('|'));

  assert.ok(!(await rows(page)).some((t) => /Raw net of tax/.test(t)));
  await page.check('#pr-incl');
  assert.ok((await rows(page)).some((t) => /Raw net of tax/.test(t)));

  // What was typed is stored as typed; switching the method keeps both fields' values.
  await page.selectOption('#pr-mode', 'slab');
  await page.fill('#pr-slab', '500');
  await page.selectOption('#pr-mode', 'auto');
  assert.equal(await page.inputValue('#pr-wo'), '95');
  const p = await storedPricing(page);
  assert.deepEqual([p.taxPct, p.wasteOverride, p.slabPrice, p.rawInclTax, p.mode], ['150', '95', '500', true, 'auto']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the quotation adds up, keeps one row, and prints typed markup as text', async () => {
  const { page, context, errors } = await open({ lang: 'en', quote: { rows: [{ d: '', u: '', q: '', p: '' }], discount: '', showBrand: true } });
  await page.click('nav .tab[data-t="quote"]');
  const line = (i, k) => page.locator(`#qt tr[data-i="${i}"] [data-k="${k}"]`);
  await line(0, 'd').fill('<img src=x onerror="window.__pwned=1">Worktop');
  await line(0, 'q').fill('2.5');
  await line(0, 'p').fill('100');
  await page.click('#q-add');
  await line(1, 'q').fill('-2');
  await line(1, 'p').fill('10');
  await page.fill('#q-disc', '10%');
  assert.equal(await page.textContent('#q-sub'), '250.00');
  assert.equal(await page.textContent('#q-dval'), '25.00');
  assert.equal(await page.textContent('#q-tot'), '225.00');
  assert.equal(await page.textContent('#qt tr[data-i="1"] .qline'), '0.00');

  const sheet = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = window.__plankoraTest.quoteHTML();
    return { rows: box.querySelectorAll('.qtab tbody tr').length, text: box.textContent, imgs: box.querySelectorAll('.qtab img').length };
  });
  assert.equal(sheet.rows, 2);
  assert.ok(sheet.text.includes('<img src=x'), 'the markup shows as text');
  assert.equal(sheet.imgs, 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // Deleting every row leaves one empty row.
  await page.click('#qt tr[data-i="1"] [data-act="qdel"]');
  await page.click('#qt tr[data-i="0"] [data-act="qdel"]');
  assert.equal(await page.locator('#qt tbody tr').count(), 1);
  assert.equal(await line(0, 'd').inputValue(), '');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a logo is scaled to 400 pixels wide; a file that is not an image is refused', async () => {
  const { page, context, dialogs } = await open();
  await page.click('nav .tab[data-t="quote"]');
  const png = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 1200; c.height = 600;
    c.getContext('2d').fillRect(0, 0, 600, 300);
    return c.toDataURL('image/png').split(',')[1];
  });
  await page.setInputFiles('#q-file', { name: 'logo.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
  await page.waitForSelector('.qlogo img.qlogo-img');
  const size = await page.evaluate(() => new Promise((ok) => {
    const img = new Image();
    img.onload = () => ok([img.width, img.height]);
    img.src = JSON.parse(localStorage.getItem('plankora_v4')).quote.logo;
  }));
  assert.deepEqual(size, [400, 200]);

  const before = await page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4')).quote.logo);
  await page.setInputFiles('#q-file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not an image') });
  await page.waitForFunction(() => true);
  await page.waitForTimeout(300);
  assert.ok(dialogs.includes('The image could not be read.'), dialogs.join('|'));
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4')).quote.logo), before);
  await context.close();
});

test('a stored logo that is an address is never loaded', async () => {
  const requests = [];
  const { page, context } = await open({ lang: 'en', quote: { logo: 'http://127.0.0.1:9/logo.png', rows: [] } });
  page.on('request', (r) => requests.push(r.url()));
  await page.click('nav .tab[data-t="quote"]');
  assert.equal(await page.$('.qlogo img'), null);
  assert.ok(!requests.some((u) => u.includes(':9/')));
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4')).quote.logo), 'http://127.0.0.1:9/logo.png');
  // The stored value is not drawn, but it can still be removed.
  await page.click('#q-clr');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4')).quote.logo), '');
  assert.equal(await page.$('#q-clr'), null);
  await context.close();
});

test('with a run the panel prices the result; only the slab price redraws the result page', async () => {
  const j = JSON.parse(readFileSync(join(ROOT, 'engine/bench/jobs/kitchen.json'), 'utf8'));
  const { page, context, errors } = await open({ lang: 'en', settings: j.settings, pieces: j.pieces, sheets: j.sheets });
  await page.click('#goBtn');
  await page.waitForFunction(() => window.__plankoraTest.RESULT && document.querySelector('#v-result .pricepart'), null, { timeout: 120000 });
  const m = await page.evaluate(() => window.__plankoraTest.RESULT.m);
  // The formula written out once more: dead area over the stone consumed, offcuts excluded.
  const wr = m.dead / (m.total - (m.usable || 0));
  const perM2 = (75 / (1 - wr) + 15) * (1 + 0.2) * (1 + 0.16);
  const sold = m.used / 10000;

  await page.click('nav .tab[data-t="pricing"]');
  let r = await rows(page);
  assert.ok(r.some((t) => t.includes(`Applied waste ratio${(wr * 100).toFixed(1)}%`) && t.includes('from this run')), r.join('|'));
  assert.ok(r.includes(`Price per m²${perM2.toFixed(2)}`), r.join('|'));
  // The total is the product of the two figures printed beside it, so a client can check it.
  const total = (Number(perM2.toFixed(2)) * Number(sold.toFixed(2))).toFixed(2);
  assert.ok(r.includes(`Order total · ${sold.toFixed(2)} m²${total}`), r.join('|'));

  const block = () => page.textContent('#v-result .pricepart');
  const shown = await block();
  await page.fill('#pr-raw', '100');
  assert.ok(!(await rows(page)).includes(`Price per m²${perM2.toFixed(2)}`), 'the panel follows the typed price');
  assert.equal(await block(), shown, 'the result page waits until it is drawn again');

  await page.selectOption('#pr-mode', 'slab');
  r = await rows(page);
  assert.ok(r.includes(`Slabs consumed${m.sheets}`), r.join('|'));
  const slabShown = await block();
  await page.fill('#pr-slab', '500');
  assert.notEqual(await block(), slabShown, 'a typed slab price redraws the result page');

  await page.uncheck('#pr-print');
  assert.ok(await page.$('#v-result .pricepart.noprint'), 'on screen, out of the print');
  assert.deepEqual(errors, []);
  await context.close();
});

test('printing the quotation prints the sheet alone and puts the page back afterwards', async () => {
  const { page, context, errors } = await open({ lang: 'en', quote: { org: 'Stone & Co', rows: [{ d: 'Worktop', u: 'm²', q: '2', p: '50' }], showBrand: true } });
  await page.click('nav .tab[data-t="quote"]');
  const before = await page.evaluate(() => document.body.innerHTML);
  await page.evaluate(() => {
    window.__printed = [];
    window.addEventListener('beforeprint', () => window.__printed.push(document.querySelector('#qprint .qsheet')?.textContent || ''));
  });
  await page.click('#q-print');
  await page.waitForFunction(() => window.__printed.length > 0);
  assert.match(await page.evaluate(() => window.__printed[0]), /Stone & Co[\s\S]*Worktop[\s\S]*100\.00/);
  await page.emulateMedia({ media: 'print' });
  const shown = await page.evaluate(() => [...document.body.children].filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.id || e.className));
  assert.ok(shown.includes('qprint') && !shown.some((s) => /\bwrap\b/.test(s)), shown.join('|'));
  await page.emulateMedia({ media: 'screen' });
  // The web view reports the end of printing; the page is then as it was.
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  assert.equal(await page.evaluate(() => document.body.className), '');
  assert.equal(await page.evaluate(() => document.body.innerHTML), before);
  assert.deepEqual(errors, []);
  await context.close();
});

test('in a mobile shell the quotation goes to its print bridge, and is saved as a file when that fails', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const state = { lang: 'en', project: 'Villa: A/B', pieces: [], sheets: [], settings: {}, quote: { org: 'Stone <&> Co', rows: [{ d: 'Top', u: '', q: '1', p: '5' }] } };
  await context.addInitScript((text) => {
    if (!localStorage.getItem('plankora_v4')) localStorage.setItem('plankora_v4', text);
    window.Capacitor = { isNativePlatform: () => true };
  }, JSON.stringify(state));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  try {
    await page.goto(server.url);
    await page.waitForFunction(() => !document.getElementById('bootPanel'));
    await page.click('nav .tab[data-t="quote"]');
    await page.evaluate(() => { window.PlankoraPrint = { print: (doc, word) => { window.__got = [doc, word]; } }; });
    await page.click('#q-print');
    const [doc, word] = await page.evaluate(() => window.__got);
    assert.equal(word, 'quotation');
    assert.match(doc, /^<!DOCTYPE html><html dir="ltr" lang="en">/);
    assert.match(doc, /<title>Stone &lt;&amp;&gt; Co<\/title>/);
    assert.match(doc, /<body class="quoteonly" dir="ltr"><div class="wrap"><div class="qsheet">/);
    assert.equal(await page.$('#qprint'), null, 'the page itself is not printed');

    await page.evaluate(() => { window.PlankoraPrint = { print: () => Promise.reject(new Error('no printer')) }; });
    const [file] = await Promise.all([page.waitForEvent('download'), page.click('#q-print')]);
    assert.equal(file.suggestedFilename(), 'quotation.html', 'the file word alone, whatever the project is called');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
