// Layout, documents and accessibility as a user meets them in Chromium: the documents' direction,
// head cells over their columns, a phone's 390 × 844 screen, the footer, the defect editor's
// buttons, the settings selects, disabled fields, the turned vein line, accessible names and the
// dialog box's keyboard behaviour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser, openApp } from './lib.mjs';

const env = sharedBrowser();

const SETTINGS = { unit: 'سم', mode: 'saw', kerf: 0.5, trim: 1, allowRotation: true, cutDir: 'auto', minOffcutL: 120, minOffcutW: 60, remnantsFirst: true, defectsFirst: true, maxStages: 2 };
const row = (id, w, h, qty, o = {}) => ({ id, label: '', w, h, qty, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start', ...o });
const sheet = (id, w, h, qty, o = {}) => ({ id, label: '', w, h, qty, cost: 0, enabled: true, defects: [], ...o });
const QUOTE = {
  logo: '', org: 'Stone & Co', client: 'Mr. Haddad', no: 'Q-17', date: '2026-12-15', notes: '', discount: '5%',
  withResult: true, printWithReport: false, showBrand: true,
  rows: [{ d: 'Marble worktop', u: 'm²', q: '10.35', p: '120.50' }, { d: 'Edge polishing', u: 'lm', q: '24', p: '8.25' }],
};
/** A small order with every optional column: an L, a circle, a vein group, defects, a quotation. */
const ORDER = (lang) => ({
  project: 'Villa 7', lang, settings: { ...SETTINGS },
  pricing: { mode: 'auto', pricePerM2: 75, cutFee: 15, taxPct: 16, profit: 20, wasteOverride: '', printPrices: true },
  quote: QUOTE,
  pieces: [row('p1', 120, 60, 1, { shape: 'L', notchW: 40, notchH: 20 }), row('p2', 60, 60, 2, { shape: 'circle' }),
    row('p3', 100, 40, 1, { group: 'v1' }), row('p4', 100, 30, 1, { group: 'v1' }), row('p5', 80, 45, 3)],
  sheets: [sheet('s1', 330, 160, 3, { defects: [{ slabNo: 1, x: 40, y: 40, w: 10, h: 8 }] })],
});

const idle = (page) => page.waitForFunction(() => !document.getElementById('goBtn').classList.contains('stop'), null, { timeout: 120000 });
async function calculate(page) {
  await page.evaluate(() => window.__plankoraTest.engineReady());
  await page.click('#goBtn');
  await idle(page);
  await page.waitForSelector('#v-result .slab');
}
const tab = (page, t) => page.click(`nav .tab[data-t="${t}"]`);

/** Opens a standalone document in a page of its own and reads what a reader gets. */
async function readDoc(context, html) {
  const p = await context.newPage();
  await p.setContent(html);
  const r = await p.evaluate(() => ({ root: getComputedStyle(document.documentElement).direction, body: getComputedStyle(document.body).direction }));
  return { p, ...r };
}

/** Where the quotation date's year stands against its day, as drawn. */
const dateOrder = (p) => p.evaluate(() => {
  const el = [...document.querySelectorAll('.qmeta span span')].find((s) => /2026-12-15/.test(s.textContent));
  const node = el.firstChild;
  const at = (i) => { const r = document.createRange(); r.setStart(node, i); r.setEnd(node, i + 1); return r.getBoundingClientRect().left; };
  return at(0) < at(9) ? 'year first' : 'day first';
});

test('the report and the quotation document take the language\'s direction; the date reads left to right', async () => {
  for (const [lang, dir] of [['en', 'ltr'], ['ar', 'rtl']]) {
    const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: ORDER(lang) });
    try {
      const report = await readDoc(context, await page.evaluate(() => window.__plankoraTest.reportHtml()));
      assert.deepEqual([report.root, report.body], [dir, dir], `${lang} report`);

      await tab(page, 'quote');
      await page.evaluate(() => {
        window.Capacitor = { isNativePlatform: () => true };
        window.PlankoraPrint = { print: (doc) => { window.__doc = doc; } };
      });
      await page.click('#q-print');
      const quote = await readDoc(context, await page.evaluate(() => window.__doc));
      assert.deepEqual([quote.root, quote.body], [dir, dir], `${lang} quotation`);
      assert.equal(await dateOrder(quote.p), 'year first', `${lang} quotation date`);
      assert.deepEqual(errors, []);
    } finally { await context.close(); }
  }
});

/** For every table in view: the side each head cell is aligned to against its column's cells. */
const headSides = (page) => page.evaluate(() => {
  const side = (el) => {
    const cs = getComputedStyle(el);
    const a = cs.textAlign.replace('-webkit-', '');
    if (a === 'center') return 'center';
    if (a === 'left' || a === 'right') return a;
    const rtl = cs.direction === 'rtl';
    return (a === 'end') !== rtl ? 'right' : 'left';
  };
  const out = [];
  for (const t of document.querySelectorAll('table')) {
    if (!t.offsetParent || !t.tHead) continue;
    const heads = [...t.tHead.rows[0].cells];
    if (heads.some((h) => h.colSpan > 1 && h.textContent.trim())) continue;
    const body = [...t.tBodies[0].rows].find((r) => [...r.cells].every((c) => c.colSpan === 1) && r.cells.length === heads.length);
    if (!body) continue;
    heads.forEach((h, i) => {
      if (!h.textContent.trim() || getComputedStyle(h).display === 'none') return;
      out.push({ table: t.id || t.className || t.closest('.box')?.querySelector('h3')?.textContent, head: h.textContent.trim(), th: side(h), td: side(body.cells[i]) });
    });
  }
  return out;
});

test('head cells align to the same side as their column, on screen and in print, in both languages', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: ORDER('en') });
  try {
    await calculate(page);
    let seen = 0;
    for (const lang of ['en', 'ar']) {
      if (lang === 'ar') await page.click('#langBtn');
      for (const media of ['screen', 'print']) {
        await page.emulateMedia({ media });
        for (const t of ['pieces', 'sheets', 'quote', 'result']) {
          await page.evaluate((name) => window.__plankoraTest.showTab(name), t);
          const sides = await headSides(page);
          seen += sides.length;
          for (const s of sides) assert.equal(s.th, s.td, `${lang} ${media} ${t} ${s.table}: "${s.head}"`);
        }
      }
      await page.emulateMedia({ media: 'screen' });
    }
    assert.ok(seen > 80, `${seen} head cells checked`);
    assert.deepEqual(errors, []);
  } finally { await context.close(); }
});

const PHONE = { width: 390, height: 844 };

/** Boxes of the controls and drawings of the view in sight that stick out of the window. */
const outside = (page, sel) => page.evaluate((s) => [...document.querySelectorAll(s)]
  .filter((e) => e.offsetParent && getComputedStyle(e).visibility !== 'hidden')
  .map((e) => [e, e.getBoundingClientRect()])
  .filter(([, r]) => r.width > 0 && (r.left < -0.5 || r.right > innerWidth + 0.5))
  .map(([e, r]) => `${e.tagName}.${e.className}[${e.getAttribute('aria-label') || e.getAttribute('title') || ''}] ${Math.round(r.left)}..${Math.round(r.right)}`), sel);

const sideways = (page) => page.evaluate(() => [...document.querySelectorAll('.scroll')]
  .filter((e) => e.offsetParent && e.scrollWidth > e.clientWidth + 1).map((e) => `${e.querySelector('table')?.id || e.closest('.box')?.querySelector('h3')?.textContent}: ${e.scrollWidth} > ${e.clientWidth}`));

for (const touch of [false, true]) {
  test(`a phone (390 × 844${touch ? ', touch' : ''}): nothing to reach or read is cut off`, async () => {
    const context = await env.browser.newContext({ viewport: PHONE, hasTouch: touch, isMobile: touch, acceptDownloads: true });
    await context.addInitScript((v) => { if (!sessionStorage.getItem('__s')) { localStorage.setItem('plankora_v4', v); sessionStorage.setItem('__s', '1'); } }, JSON.stringify(ORDER('en')));
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    try {
      await page.goto(env.server.url);
      await page.waitForFunction(() => !document.getElementById('bootPanel'));
      assert.equal(await page.evaluate(() => innerWidth), 390);
      await calculate(page);
      for (const lang of ['en', 'ar']) {
        await page.emulateMedia({ media: 'screen' });
        if (lang === 'ar') await page.click('#langBtn');
        for (const t of ['pieces', 'sheets', 'pricing', 'quote', 'settings']) {
          await tab(page, t);
          assert.deepEqual(await outside(page, `#v-${t} button, #v-${t} input, #v-${t} select, #v-${t} textarea`), [], `${lang} ${t}`);
          assert.deepEqual(await sideways(page), [], `${lang} ${t}`);
        }
        // Every row's delete button of the parts table is on the screen and can be pressed.
        await tab(page, 'pieces');
        const dels = await page.$$('#pt [data-act="del"]');
        assert.ok(dels.length >= 5);
        for (const d of dels) {
          const b = await d.boundingBox();
          assert.ok(b.x >= 0 && b.x + b.width <= 390, JSON.stringify(b));
        }
        // Quotation fields show all that was typed.
        await tab(page, 'quote');
        const cut = await page.$$eval('#qt input', (els) => els.filter((e) => e.scrollWidth > e.clientWidth + 1 || e.clientWidth < 60).map((e) => `${e.getAttribute('aria-label')}: ${e.value} ${e.clientWidth}px`));
        assert.deepEqual(cut, [], lang);

        await tab(page, 'result');
        assert.deepEqual(await sideways(page), [], `${lang} result`);
        assert.deepEqual(await outside(page, '#v-result button, #v-result input, #v-result svg.sheet, #v-result table'), [], `${lang} result`);
        // Drawing texts on show are at least 9 px; the rest wait for the zoom, which brings them in.
        const texts = () => page.$$eval('#v-result svg.sheet text', (ts) => ts.map((t) => ({
          px: Number(t.getAttribute('font-size')) * t.getScreenCTM().a,
          shown: getComputedStyle(t).visibility !== 'hidden',
        })));
        const before = await texts();
        assert.ok(before.length > 10);
        assert.deepEqual(before.filter((t) => t.shown && t.px < 9), [], lang);
        const hidden = before.filter((t) => !t.shown).length;
        assert.ok(hidden > 0, 'some texts are too small at this size');
        const card = page.locator('#v-result .slab').first();
        const first = await card.locator('svg.sheet text').count();
        for (let i = 0; i < 8; i++) await card.locator('[data-z="in"]').click();
        await page.waitForTimeout(300);
        const zoomed = await card.locator('svg.sheet text').evaluateAll((ts) => ts.map((t) => ({
          px: Number(t.getAttribute('font-size')) * t.getScreenCTM().a,
          shown: getComputedStyle(t).visibility !== 'hidden',
        })));
        assert.deepEqual(zoomed.filter((t) => t.shown && t.px < 9), []);
        assert.ok(zoomed.filter((t) => t.shown).length > before.slice(0, first).filter((t) => t.shown).length, 'the zoom shows more texts');
        // The print shows every text whatever the screen hid.
        await page.emulateMedia({ media: 'print' });
        assert.equal(await page.$$eval('#v-result svg.sheet text', (ts) => ts.filter((t) => getComputedStyle(t).visibility === 'hidden').length), 0);
      }
      assert.deepEqual(errors, []);
    } finally { await context.close(); }
  });
}

test('the footer shows at the bottom of every tab; the defect editor keeps Apply and Cancel in view', async () => {
  const state = ORDER('en');
  state.sheets = [sheet('s1', 300, 300, 2, { defects: [1, 2, 3, 4, 5, 6].map((k) => ({ slabNo: 1, x: 20 * k, y: 30 * k, w: 6, h: 6 })) })];
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: state });
  try {
    await calculate(page);
    for (const viewport of [{ width: 1280, height: 860 }, PHONE]) {
      await page.setViewportSize(viewport);
      for (const t of ['pieces', 'sheets', 'pricing', 'quote', 'settings', 'result']) {
        await tab(page, t);
        const [view, foot] = await page.evaluate((name) => [document.getElementById(`v-${name}`), document.getElementById('appfoot')]
          .map((e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; }), t);
        assert.ok(foot.top >= view.bottom, `${t}: footer at ${foot.top}, view ends at ${view.bottom}`);
      }
      await tab(page, 'sheets');
      await page.click('#v-sheets [data-act="draw"]');
      await page.waitForSelector('#gOk');
      for (const id of ['gOk', 'gClr', 'gX']) {
        const seen = await page.evaluate((i) => {
          const b = document.getElementById(i).getBoundingClientRect();
          const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
          return b.bottom <= innerHeight && b.top >= 0 && !!hit && hit.closest(`#${i}`) !== null;
        }, id);
        assert.ok(seen, `${viewport.width}: ${id} in view and not covered`);
      }
      await page.click('#gX');
    }
    assert.deepEqual(errors, []);
  } finally { await context.close(); }
});

test('settings selects show their longest choice; disabled notch fields look disabled', async () => {
  for (const lang of ['en', 'ar']) {
    for (const viewport of [{ width: 1280, height: 860 }, PHONE, { width: 800, height: 860 }]) {
      const { context, page } = await openApp(env.browser, env.server.url, { storage: ORDER(lang), viewport });
      try {
        await tab(page, 'settings');
        const short = await page.$$eval('#v-settings select', (sels) => {
          const ctx = document.createElement('canvas').getContext('2d');
          const out = [];
          for (const s of sels) {
            const cs = getComputedStyle(s);
            ctx.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
            // The arrow of the select takes about 20 px beside the text and its spacing.
            const room = s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 20;
            for (const o of s.options) if (ctx.measureText(o.text).width > room) out.push(`${s.id}: "${o.text}" in ${Math.round(room)}px`);
          }
          return out;
        });
        assert.deepEqual(short, [], `${lang} ${viewport.width}`);
        await tab(page, 'pieces');
        if (viewport.width > 640) {
          const look = await page.$$eval('#pt tbody tr', (rows) => {
            const st = (e) => { const c = getComputedStyle(e); return [c.backgroundColor, c.borderTopStyle, c.color].join(' '); };
            return { on: st(rows[0].querySelector('[data-k="notchW"]')), off: st(rows[1].querySelector('[data-k="notchW"]')), offDisabled: rows[1].querySelector('[data-k="notchW"]').disabled };
          });
          assert.equal(look.offDisabled, true);
          assert.notEqual(look.off, look.on, 'a disabled notch field looks unlike an enabled one');
        }
      } finally { await context.close(); }
    }
  }
});

test('a turned vein-group block turns its vein line with it, across the joint', async () => {
  // Joined along their lengths the two parts make a 100 × 70 block, too long for a slab 90 long.
  const state = ORDER('en');
  state.pieces = [row('a', 100, 40, 1, { group: 'g' }), row('b', 100, 30, 1, { group: 'g' })];
  state.sheets = [sheet('s1', 90, 200, 1)];
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: state });
  try {
    await calculate(page);
    const p = await page.evaluate(() => window.__plankoraTest.RESULT.layouts[0].placements[0]);
    assert.equal(p.rot, true, 'the block lies turned');
    const lines = await page.$$eval('#v-result svg.sheet g.pl line[stroke-dasharray]', (ls) => ls.map((l) => ['x1', 'y1', 'x2', 'y2'].map((k) => Number(l.getAttribute(k)))));
    assert.equal(lines.length, 1);
    const [[x1, y1, x2, y2]] = lines;
    assert.equal(y1, y2, 'horizontal');
    assert.deepEqual([x1, x2], [p.x, p.x + p.w]);
    // The joint between the members is vertical: the line crosses it.
    const joint = await page.$$eval('#v-result svg.sheet g.pl rect', (rs) => rs.slice(0, 2).map((r) => Number(r.getAttribute('x'))));
    assert.notEqual(joint[0], joint[1]);
    assert.deepEqual(errors, []);
  } finally { await context.close(); }
});

/** Form controls the accessibility tree shows without a name. */
async function unnamed(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const roles = new Set(['textbox', 'spinbutton', 'combobox', 'checkbox', 'searchbox', 'slider', 'radio', 'button']);
  return nodes.filter((n) => !n.ignored && roles.has(n.role?.value) && !String(n.name?.value ?? '').trim()).map((n) => n.role.value);
}

test('every control has an accessible name, in every tab and dialog, in both languages', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: ORDER('en') });
  try {
    await calculate(page);
    for (const lang of ['en', 'ar']) {
      if (lang === 'ar') await page.click('#langBtn');
      for (const t of ['pieces', 'sheets', 'pricing', 'quote', 'settings', 'result']) {
        await tab(page, t);
        assert.deepEqual(await unnamed(page), [], `${lang} ${t}`);
      }
      await tab(page, 'pieces');
      const length1 = await page.getByRole('spinbutton', { name: lang === 'en' ? 'Length 1' : 'الطول 1', exact: true });
      assert.equal(await length1.inputValue(), '120');
      await page.click('#pt tbody tr:first-child [data-act="opts"]');
      assert.deepEqual(await unnamed(page), [], `${lang} options`);
      await page.keyboard.press('Escape');
      await page.click('#impBtn');
      assert.deepEqual(await unnamed(page), [], `${lang} import`);
      await page.keyboard.press('Escape');
      await tab(page, 'sheets');
      await page.click('#v-sheets [data-act="draw"]');
      assert.deepEqual(await unnamed(page), [], `${lang} defect editor`);
      await page.keyboard.press('Escape');
    }
    assert.deepEqual(errors, []);
  } finally { await context.close(); }
});

test('the dialog box is a modal dialog named by its heading; Escape closes it and the focus goes back', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: ORDER('en') });
  try {
    const before = JSON.stringify(await page.evaluate(() => window.__plankoraTest.S.pieces));
    const opener = page.locator('#pt tbody tr:nth-child(2) [data-act="opts"]');
    await opener.click();
    const dialog = page.getByRole('dialog', { name: /Part options/ });
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.equal(await page.evaluate(() => document.getElementById('modal').contains(document.activeElement)), true, 'the focus is in the dialog');
    await page.fill('#po-w', '999');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#modal.hide').count(), 1, 'closed');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-act') + ' ' + document.activeElement.closest('tr').dataset.id), 'opts p2');
    assert.equal(JSON.stringify(await page.evaluate(() => window.__plankoraTest.S.pieces)), before, 'Escape stores nothing, as the backdrop');

    // The defect editor and the import dialog, opened by keyboard, give the focus back the same way.
    await tab(page, 'sheets');
    await page.focus('#v-sheets [data-act="draw"]');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: /Defects on slab/ }).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#modal.hide').count(), 1);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-act')), 'draw');
    await tab(page, 'pieces');
    await page.click('#impBtn');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'impBtn');

    // The in-page question still answers no to Escape, and the focus goes back to what asked.
    await page.evaluate(() => { window.confirm = () => { throw new Error('refused'); }; });
    await page.click('#clrAll');
    await page.getByRole('dialog', { name: 'Confirm' }).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#modal.hide').count(), 1);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'clrAll');
    assert.equal(JSON.stringify(await page.evaluate(() => window.__plankoraTest.S.pieces)), before);
    assert.deepEqual(errors, []);
  } finally { await context.close(); }
});
