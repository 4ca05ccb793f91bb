// The pricing tab and the quotation, driven in Chromium as a user would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serveDist, openApp } from './lib.mjs';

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
  await context.close();
});
