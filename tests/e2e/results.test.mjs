// The result page in Chromium: its figures are the engine's, its cards draw every placement,
// the offcut minimums re-measure in place, the zoom steps, and the print holds the cards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdtempSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launch, serveDist, openApp, ROOT } from './lib.mjs';
import * as engine from '../../engine/web/engine.js';
import { colorFor } from '../../model/util.js';

const hexOf = (rgb) => '#' + rgb.match(/\d+/g).slice(0, 3).map((n) => Number(n).toString(16).padStart(2, '0').toUpperCase()).join('');

const job = (name) => JSON.parse(readFileSync(join(ROOT, 'engine/bench/jobs', `${name}.json`), 'utf8'));

/** A stored project holding a job's parts, slab types and settings. */
export function stateOf(j, over = {}) {
  return {
    project: 'Job', lang: 'en', brand: { app: 'Plankora', org: 'Stone & Co' },
    settings: { ...j.settings, ...(over.settings || {}) },
    pricing: { mode: 'auto', pricePerM2: 75, cutFee: 15, taxPct: 16, profit: 20, wasteOverride: '', printPrices: true, ...(over.pricing || {}) },
    quote: over.quote || { withResult: false, printWithReport: false, rows: [] },
    pieces: j.pieces, sheets: j.sheets,
  };
}

/** Opens the page on a state, runs Optimize and waits for the drawn result. */
export async function runJob(browser, url, state, viewport) {
  const app = await openApp(browser, url, { storage: state, viewport });
  await app.page.click('#goBtn');
  await app.page.waitForFunction(() => {
    const t = window.__plankoraTest;
    return t && t.RESULT && document.querySelector('#v-result .stats, #v-result .warn');
  }, null, { timeout: 120000 });
  return app;
}

const fx = (v, d) => (Number(v) || 0).toFixed(d);

let browser;
let server;
before(async () => {
  browser = await launch();
  server = await serveDist();
  await engine.initEngine(createRequire(import.meta.url)(join(ROOT, 'build/wasm/engine/plankora_engine.js')));
});
after(async () => { await browser?.close(); await server?.close(); });

/** Runs the optimizer in node to the end. */
function runEngine(pieces, sheets, st) {
  const opt = engine.createOptimizer(pieces, sheets, st);
  try {
    for (let i = 0; i < 100000; i++) if (opt.step(1000).done) break;
    return opt.finalize();
  } finally {
    opt.delete();
  }
}

/** The cut figures of a slab as the cutter makes them: the saw plan's, else the packer's segments. */
function expectedCuts(L, st) {
  if (st.mode !== 'jet') {
    const P = engine.cutPlan(L, st.kerf, st.trim);
    if (P.cuts.length) return { n: P.cuts.length, len: P.cuts.reduce((a, c) => a + c.b - c.a, 0) };
  }
  const rc = engine.realCuts(L);
  return { n: rc.count, len: rc.length };
}

const statTexts = (page) => page.$$eval('#v-result .stats .stat', (els) => els.map((e) => [e.lastElementChild.textContent, e.firstElementChild.textContent]));

for (const [name, mode] of [['kitchen', 'saw'], ['order50-defects', 'saw'], ['kitchen', 'jet']]) {
  test(`${name} (${mode}): the page shows the engine's figures and draws every placement`, async () => {
    const j = job(name);
    const { page, errors, context } = await runJob(browser, server.url, stateOf(j, { settings: { mode } }));
    try {
      const res = await page.evaluate(() => JSON.parse(JSON.stringify(window.__plankoraTest.RESULT)));
      assert.equal(res.error, undefined, res.error);
      // The same job through the engine gives the layouts the page holds.
      const mine = runEngine(j.pieces, j.sheets, res.st);
      assert.deepEqual(mine.layouts, res.layouts);

      const m = engine.metricsOf({ layouts: res.layouts }, res.st);
      const cuts = res.layouts.map((L) => expectedCuts(L, res.st));
      const n = cuts.reduce((a, c) => a + c.n, 0);
      const len = cuts.reduce((a, c) => a + c.len, 0);
      const stats = Object.fromEntries(await statTexts(page));
      assert.equal(stats['Slabs used'], String(m.sheets));
      assert.equal(stats.Utilization, `${fx(m.util * 100, 1)}%`);
      assert.equal(stats['Waste ratio'], `${fx(m.wasteRatio * 100, 1)}%`);
      assert.equal(stats['Number of cuts'], String(n));
      assert.equal(stats[mode === 'jet' ? 'Cut length' : 'Cut path length'], `${fx(len / 100, 0)} m`);
      if (m.defSheets > 0) assert.equal(stats['Clean + defective'], `${m.cleanSheets} + ${m.defSheets}`);
      const sum = await page.$$eval('#v-result .sumtab tr', (rows) => Object.fromEntries(rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent])));
      assert.equal(sum['Number of cuts'], String(n));
      assert.equal(sum[mode === 'jet' ? 'Cut length' : 'Cut path length'], `${fx(len / 100, 1)} m`);
      assert.match(sum['Actual waste'], new RegExp(`^${fx(m.dead / 1e4, 2)} m² = ${fx(m.wasteRatio * 100, 1)}%$`));

      // One card per distinct pattern: each draws one shape per placement of its layout, its slab
      // numbers together cover every slab, and its own cut figures times its slabs add up.
      const cards = await page.$$eval('#v-result .slab', (els) => els.map((c) => ({
        shapes: c.querySelectorAll('svg.sheet g.pl').length,
        lines: c.querySelectorAll('svg.sheet .cutln').length,
        lists: c.querySelectorAll('details.cutplan').length,
        rep: c.querySelector('.repbadge') ? Number(c.querySelector('.repbadge').textContent.replace(/\D+/g, ' ').trim().split(' ')[0]) : 1,
        cutN: Number([...c.querySelectorAll('.slabstats .sstat')].find((s) => s.textContent.includes('Number of cuts')).querySelector('b').textContent),
        parts: Number([...c.querySelectorAll('.slabstats .sstat')].find((s) => s.textContent.includes('Parts')).querySelector('b').textContent),
      })));
      assert.ok(cards.length >= 1 && cards.length <= res.layouts.length);
      assert.equal(cards.reduce((a, c) => a + c.rep, 0), res.layouts.length);
      assert.equal(cards.reduce((a, c) => a + c.rep * c.cutN, 0), n);
      for (const c of cards) assert.equal(c.shapes, c.parts);
      assert.equal(cards.reduce((a, c) => a + c.rep * c.shapes, 0), res.layouts.reduce((a, L) => a + L.placements.length, 0));
      // Every part's size label lies within its part, in the bold face as drawn.
      const spill = await page.$$eval('#v-result svg.sheet g.pl text', (ts) => ts.map((t) => {
        const b = t.previousElementSibling.getBBox();
        const tb = t.getBBox();
        return { t: t.textContent, left: tb.x - b.x, right: b.x + b.width - tb.x - tb.width };
      }).filter((o) => o.left < -0.01 || o.right < -0.01));
      assert.deepEqual(spill, []);
      if (mode === 'jet') for (const c of cards) assert.deepEqual([c.lines, c.lists], [0, 0]);
      else assert.ok(cards.some((c) => c.lines > 0 && c.lists === 1));
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test('typing an offcut minimum re-measures at once, redraws after a pause and keeps the field', async () => {
  const j = job('order50-defects');
  const { page, errors, context } = await runJob(browser, server.url, stateOf(j));
  try {
    await page.evaluate(() => window.__plankoraTest.showTab('result'));
    const before = await page.evaluate(() => window.__plankoraTest.RESULT.m.usableCount);
    await page.click('#rs-ol');
    await page.fill('#rs-ol', '');
    await page.type('#rs-ol', '1', { delay: 20 });
    // Measured before any redraw: the minimum 1 × 60 keeps at least every offcut 120 × 60 kept.
    const now = await page.evaluate(() => [window.__plankoraTest.RESULT.m.usableCount, window.__plankoraTest.S.settings.minOffcutL]);
    assert.equal(now[1], '1');
    assert.ok(now[0] >= before);
    await page.type('#rs-ol', '00', { delay: 20 });
    await page.waitForTimeout(800);
    const after = await page.evaluate(() => {
      const el = document.getElementById('rs-ol');
      const t = window.__plankoraTest;
      const m = t.RESULT.m;
      return {
        focused: document.activeElement === el, value: el.value,
        stored: t.S.settings.minOffcutL, shown: document.querySelector('.stat.s-off b').textContent, count: m.usableCount,
        twin: document.getElementById('st-ol').value,
      };
    });
    assert.equal(after.focused, true);
    assert.equal(after.value, '100');
    assert.equal(after.stored, '100');
    assert.equal(after.twin, '100');
    assert.equal(after.shown, String(after.count));
    // The page's count is the engine's under the typed minimums.
    const res = await page.evaluate(() => JSON.parse(JSON.stringify(window.__plankoraTest.RESULT)));
    const m = engine.metricsOf({ layouts: res.layouts }, { minOffcutL: 100, minOffcutW: 60 });
    assert.equal(after.count, m.usableCount);
    // Moving on to the other field before the redraw: the focus stays where the user went.
    await page.type('#rs-ol', '5');
    await page.click('#rs-ow');
    await page.waitForTimeout(800);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'rs-ow');
    assert.equal(await page.inputValue('#rs-ol'), '1005');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the drawing zoom steps, holds its limits and resets', async () => {
  const { page, context } = await runJob(browser, server.url, stateOf(job('kitchen')));
  try {
    const wrap = page.locator('#v-result .sheetwrap').first();
    const seq = [];
    const click = async (z) => { await wrap.locator(`[data-z="${z}"]`).click(); seq.push(await wrap.getAttribute('data-zoom')); };
    for (let i = 0; i < 6; i++) await click('in');
    await click('out');
    await click('out');
    assert.deepEqual(seq, ['1.25', '1.5', '1.75', '2', '2.5', '3', '2.5', '2']);
    assert.equal(await wrap.locator('.zval').textContent(), '200%');
    assert.equal(await wrap.locator('.sheetview').evaluate((e) => e.classList.contains('zoomed')), true);
    await click('reset');
    assert.equal(seq.at(-1), '1');
    assert.equal(await wrap.locator('.sheetview').evaluate((e) => e.classList.contains('zoomed')), false);
    for (let i = 0; i < 3; i++) await click('out');
    assert.equal(seq.at(-1), '1');
    // Ctrl + wheel moves by a quarter without rounding; the plain wheel leaves the zoom alone.
    for (let i = 0; i < 4; i++) await click('in');
    await wrap.locator('.sheetview').scrollIntoViewIfNeeded();
    const box = await wrap.locator('.sheetview').boundingBox();
    await page.mouse.move(box.x + 60, Math.max(box.y, 0) + 60);
    await page.keyboard.down('Control');
    const wheel = async (dy) => { await page.mouse.wheel(0, dy); await page.waitForTimeout(50); return wrap.getAttribute('data-zoom'); };
    assert.equal(await wheel(-100), '2.25');
    assert.equal(await wheel(100), '2');
    await page.keyboard.up('Control');
    assert.equal(await wheel(-100), '2');
  } finally {
    await context.close();
  }
});

test('cards far below the window hide the same small drawing texts as once they are laid out', async () => {
  // A phone and a large order: most cards start far from the window.
  const { page, context, errors } = await runJob(browser, server.url, stateOf(job('large')), { width: 390, height: 844 });
  try {
    const marks = () => page.$$eval('#v-result svg.sheet', (svgs) => svgs.map((s) => [...s.querySelectorAll('text')].map((t) => (t.classList.contains('tiny') ? 1 : 0)).join('')));
    await page.waitForTimeout(200);
    const first = await marks();
    assert.ok(first.length > 10 && first.every((m) => m.includes('1')), 'every drawing has texts too small at this width');
    const n = await page.locator('#v-result .slab').count();
    for (let i = 0; i < n; i++) {
      await page.locator('#v-result .slab').nth(i).scrollIntoViewIfNeeded();
      await page.waitForTimeout(30);
    }
    assert.deepEqual(await marks(), first);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the A4 print holds the lists and the cards two to a page, and the cut order when asked for', async () => {
  const j = job('order50-defects');
  const state = stateOf(j, { quote: { withResult: false, printWithReport: true, org: 'Quote Org', rows: [{ d: 'Worktop', u: 'm²', q: '2', p: '100' }] } });
  const { page, context } = await runJob(browser, server.url, state);
  const dir = mkdtempSync(join(tmpdir(), 'plk-print-'));
  const printed = async (name) => {
    const pdf = join(dir, `${name}.pdf`);
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    await page.pdf({ path: pdf, format: 'A4', printBackground: true });
    execFileSync('pdftoppm', ['-r', '40', '-png', pdf, join(dir, name)]);
    return execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f').filter((p) => p.trim() !== '');
  };
  try {
    const cards = await page.locator('#v-result .slab').count();
    let pages = await printed('plain');
    const pageOf = (s) => pages.findIndex((p) => p.includes(s));
    assert.ok(pageOf('Order and cost summary') >= 0);
    assert.ok(pageOf('Full parts list') > pageOf('Order and cost summary'));
    // Card 1 opens a page after the lists; cards 1-2, 3-4 ... share a page.
    for (let i = 1; i <= cards; i++) {
      const at = pageOf(`Pattern ${i}/${cards}`);
      assert.ok(at >= 0, `card ${i} printed`);
      if (i % 2 === 0) assert.equal(at, pageOf(`Pattern ${i - 1}/${cards}`), `card ${i} beside card ${i - 1}`);
      else if (i > 1) assert.equal(at, pageOf(`Pattern ${i - 2}/${cards}`) + 1, `card ${i} on a new page`);
    }
    assert.ok(pageOf('Pattern 1/') > pageOf('Full parts list'));
    // Screen-only parts are not printed, nor is the cut order by default; the quotation is, last.
    for (const s of ['Export DXF', 'Min length', 'Cut order', 'distinct patterns']) assert.equal(pageOf(s), -1, s);
    assert.ok(pageOf('Quote Org') > pageOf(`Pattern ${cards}/${cards}`));
    assert.ok(readdirSync(dir).filter((f) => f.startsWith('plain') && f.endsWith('.png')).length >= 3);

    await page.evaluate(() => { window.__plankoraTest.S.settings.hidePlanPrint = false; window.__plankoraTest.showTab('result'); });
    assert.equal(await page.$$eval('details.cutplan', (d) => d.length > 0 && d.every((x) => !x.open)), true);
    pages = await printed('plans');
    assert.equal(await page.$$eval('details.cutplan', (d) => d.every((x) => x.open)), true);
    assert.ok(pageOf('Trim the slab edges') > pageOf('Full parts list'));
  } finally {
    await context.close();
  }
});

test('before a run the result page asks for one', async () => {
  const { page, context } = await openApp(browser, server.url, { storage: stateOf(job('kitchen')) });
  try {
    await page.evaluate(() => window.__plankoraTest.showTab('result'));
    assert.equal((await page.locator('#v-result').textContent()).trim(), 'Press "Optimize".');
  } finally {
    await context.close();
  }
});

test('warnings: oversize parts with their locked orientation, unplaced parts, rows left out, all as text', async () => {
  const row = (id, label, w, h, qty, more = {}) => ({ id, label, w, h, qty, orient: 'auto', shape: 'rect', notchW: 0, notchH: 0, group: '', veinEdge: 'w', veinAlign: 'start', ...more });
  const j = {
    settings: { ...job('kitchen').settings, trim: '1<b>x</b>' },
    pieces: [
      row('p1', 'Big <i>', 400, 50, 5, { orient: 'h' }),
      row('p2', 'top', 300, 150, 3),
      row('p3', 'empty', 50, 50, 0),
      row('p4', 'off', 60, 60, 1, { off: true }),
      row('p5', 'dup', 20, 20, 1),
      row('p6', 'dup', 25, 5, 1),
      row('g1', 'G1', 400, 50, 1, { group: 'G' }),
      row('g2', 'G2', 400, 50, 1, { group: 'G' }),
    ],
    sheets: [{ id: 's1', label: '330×160', w: 330, h: 160, qty: 1, cost: 0, enabled: true, defects: [] }],
  };
  const { page, errors, context } = await runJob(browser, server.url, stateOf(j));
  try {
    const warn = await page.$$eval('#v-result .warn', (els) => els.map((e) => e.textContent));
    const over = warn.find((t) => t.includes('Parts that fit no slab'));
    assert.ok(over, 'oversize warning');
    // Five copies give one name and one note; the markup in a label and in the trim is text.
    assert.match(over, /not placedBig <i> \(400×50\) · G1\+G2 \(400×100\.5\)Orientation/);
    // A vein-group block that can turn is not called locked.
    assert.match(over, /Orientation locked: Big <i> — fixed horizontal\. Set it to/);
    assert.doesNotMatch(over, /vein group/);
    assert.match(over, /After trimming \(1<b>x<\/b> cm each side\)/);
    const out = warn.find((t) => t.includes('Ran out of slabs'));
    assert.match(out, /2 parts not placed/);
    assert.equal((await page.locator('#v-result .warn .restbox').textContent()).trim(), '2 × top');
    const lines = await page.$$eval('#v-result .runinfo', (els) => els.map((e) => e.textContent));
    assert.deepEqual(lines, [
      '1 rows have valid sizes but zero quantity — they were not included. Set a quantity or delete the row.',
      '6 of 7 part types included · 1 off',
    ]);
    assert.equal(await page.locator('#v-result .patline').textContent(), '1 distinct patterns across 1 slabs — the cards are patterns, not slabs.');
    // One name used by two rows of different colours: one legend entry, the first row's colour.
    const legend = await page.$$eval('#v-result .legend > span', (els) => els.map((e) => [e.textContent, e.querySelector('i').style.background]));
    const dup = legend.filter(([t]) => t.startsWith('dup'));
    assert.equal(dup.length, 1);
    assert.equal(dup[0][0], 'dup × 2');
    const res = await page.evaluate(() => JSON.parse(JSON.stringify(window.__plankoraTest.RESULT)));
    const first = res.layouts[0].placements.find((pl) => pl.unit.members[0].label === 'dup');
    assert.notEqual(colorFor('p5'), colorFor('p6'));
    assert.equal(hexOf(dup[0][1]), colorFor(first.unit.members[0].srcId));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('an oversize vein-group block with one way to lie is named locked; fixed parts are not while nothing turns', async () => {
  const row = (id, label, w, h, more = {}) => ({ id, label, w, h, qty: 1, orient: 'auto', shape: 'rect', notchW: 0, notchH: 0, group: '', veinEdge: 'w', veinAlign: 'start', ...more });
  const j = {
    settings: { ...job('kitchen').settings, allowRotation: false },
    pieces: [row('g1', 'G1', 400, 50, { group: 'G' }), row('g2', 'G2', 400, 50, { group: 'G' }), row('p1', 'Long', 400, 40, { orient: 'h' }), row('p2', 'ok', 100, 50)],
    sheets: [{ id: 's1', label: '330×160', w: 330, h: 160, qty: 1, cost: 0, enabled: true, defects: [] }],
  };
  const { page, context } = await runJob(browser, server.url, stateOf(j));
  try {
    const over = await page.locator('#v-result .warn', { hasText: 'Parts that fit no slab' }).textContent();
    assert.match(over, /Orientation locked: G1\+G2 — vein group, never rotated\. Set it to/);
    assert.doesNotMatch(over, /fixed/);
  } finally {
    await context.close();
  }
});

test('all parts oversize: no cards, figures at 0, the warning and a sound safety line; a failed run shows only its error', async () => {
  const row = (id, label, w, h) => ({ id, label, w, h, qty: 2, orient: 'auto', shape: 'rect', notchW: 0, notchH: 0, group: '', veinEdge: 'w', veinAlign: 'start' });
  const j = {
    settings: job('kitchen').settings,
    pieces: [row('p1', 'Long', 500, 50), row('p2', 'Wide', 170, 340)],
    sheets: [{ id: 's1', label: '330×160', w: 330, h: 160, qty: 2, cost: 0, enabled: true, defects: [] }],
  };
  const { page, errors, context } = await runJob(browser, server.url, stateOf(j));
  try {
    assert.equal(await page.locator('#v-result .slab').count(), 0);
    assert.equal(await page.locator('#v-result .patline').textContent(), '0 distinct patterns across 0 slabs — the cards are patterns, not slabs.');
    assert.deepEqual(await statTexts(page), [
      ['Slabs used', '0'], ['Utilization', '0.0%'], ['Waste ratio', '0.0%'], ['Usable offcuts', '0'],
      ['Total perimeter', '0 m'], ['Number of cuts', '0'], ['Cut path length', '0 m'],
    ]);
    assert.match(await page.locator('#v-result .warn').first().textContent(), /Parts that fit no slab — not placedLong \(500×50\) · Wide \(170×340\)After trimming/);
    assert.equal(await page.locator('#v-result .ok').textContent(), 'Safety check: no overlaps · within bounds · no part over a defect');

    await page.evaluate(() => { window.__plankoraTest.setResult({ error: 'bad <img src=x> input' }); window.__plankoraTest.showTab('result'); });
    assert.equal(await page.locator('#v-result').innerHTML().then((h) => h.includes('<img')), false);
    assert.equal((await page.locator('#v-result').textContent()).trim(), 'An error occurred: bad <img src=x> input');
    assert.equal(await page.locator('#v-result > *').count(), 1);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
