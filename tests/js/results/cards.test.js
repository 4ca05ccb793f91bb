// Pattern cards drawn with the real engine (the wasm module under node): what a slab that
// through cuts cannot separate shows, which free rectangles are drawn as storable offcuts, the
// waterjet's figures, and the header of a pattern cut on several slabs.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { S } from '../../../model/state.js';
import { initEngine, buildUnits, createOptimizer, cutPlan, metricsOf } from '../../../engine/web/engine.js';
import { slabHTML, slabMetrics } from '../../../ui/results/cards.js';
import { sawPlanOf } from '../../../ui/results/cutorder.js';
import { jobText } from '../engine/lib.js';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../../..');
const ST = { unit: 'سم', mode: 'saw', kerf: 0, trim: 0, allowRotation: true, minOffcutL: 120, minOffcutW: 60 };
const row = (id, w, h) => ({ id, label: id, w, h, qty: 1, orient: 'auto', shape: 'rect', notchW: 0, notchH: 0, group: '', veinEdge: 'w', veinAlign: 'start' });
let U;

before(async () => {
  await initEngine(createRequire(import.meta.url)(join(ROOT, 'build/wasm/engine/plankora_engine.js')));
  U = buildUnits([row('a', 200, 100), row('b', 100, 100)], ST);
  S.lang = 'en';
});

const slab = (w, h) => ({ id: 's#1', typeId: 's', no: 1, label: 's', w, h, cost: 0, defects: [] });
const figure = (html, label) => {
  const m = new RegExp(`<b>([^<]*)</b> ${label}<`).exec(html);
  return m && m[1];
};

test('a pinwheel no through cut separates: no lines, no list, the warning and the packer\'s figures', () => {
  S.settings = { ...ST };
  const pl = (x, y, w, h, rot) => ({ unit: U[0], x, y, w, h, rot });
  const L = {
    sheet: slab(300, 300),
    placements: [pl(0, 0, 200, 100, false), pl(200, 0, 100, 200, true), pl(100, 200, 200, 100, false), pl(0, 100, 100, 200, true)],
    free: [{ x: 100, y: 100, w: 100, h: 100 }],
    cuts: [{ x1: 0, y1: 100, x2: 200, y2: 100 }, { x1: 200, y1: 0, x2: 200, y2: 200 }],
    cfg: {},
  };
  const html = slabHTML(L, 0, [1]);
  assert.match(html, /<span class="stgtag warn">Not cuttable with through cuts — check the layout<\/span>/);
  assert.doesNotMatch(html, /cutln|cutplan/);
  assert.equal(figure(html, 'Number of cuts'), '2');
  assert.equal(figure(html, 'Cut path length'), '4.0 m');
  assert.equal(figure(html, 'Parts'), '4');
  assert.equal(figure(html, 'Utilization'), '88.9%');
  assert.equal((html.match(/<g class="pl">/g) || []).length, 4);
  // The turned parts are drawn turned: 100 wide and 200 high.
  assert.match(html, /<rect x="200" y="0" width="100" height="200"/);
});

test('storable offcuts are drawn by the engine\'s own test, its tolerance included', () => {
  S.settings = { ...ST };
  const free = [
    { x: 100, y: 0, w: 120, h: 60 },
    { x: 100, y: 60, w: 60 - 1e-10, h: 120 },
    { x: 220, y: 0, w: 119.9, h: 60 },
  ];
  const L = { sheet: slab(340, 160), placements: [{ unit: U[1], x: 0, y: 0, w: 100, h: 100, rot: false }], free, cuts: [], cfg: {} };
  const kinds = [...slabHTML(L, 0, [1]).matchAll(/<rect class="(off|waste)" x="([^"]+)"/g)].map((m) => `${m[1]}@${m[2]}`);
  assert.deepEqual(kinds, ['off@100', 'off@100', 'waste@220']);
  // With both minimums emptied every free rectangle is stock.
  S.settings = { ...ST, minOffcutL: '', minOffcutW: '' };
  const all = slabHTML(L, 0, [1]);
  assert.equal((all.match(/<rect class="off"/g) || []).length, 3);
  assert.equal(figure(all, 'Slab offcuts'), `3 · ${(((120 * 60) + (60 - 1e-10) * 120 + 119.9 * 60) / 1e4).toFixed(2)} m²`);
});

test('waterjet: no cut lines, figures from the packer\'s segments; a repeated pattern lists its slabs', () => {
  S.settings = { ...ST, mode: 'jet', kerf: 0.5, trim: 1 };
  const L = {
    sheet: slab(330, 160),
    placements: [{ unit: U[0], x: 1, y: 1, w: 200, h: 100, rot: false }],
    free: [],
    cuts: [{ x1: 201, y1: 1, x2: 201, y2: 101 }, { x1: 1, y1: 101, x2: 201, y2: 101 }],
    cfg: {},
  };
  const html = slabHTML(L, 1, [2, 5, 7]);
  assert.doesNotMatch(html, /cutln|cutplan|stgtag/);
  assert.equal(figure(html, 'Number of cuts'), '2');
  assert.equal(figure(html, 'Cut length'), '3.0 m');
  assert.match(html, /<span class="repbadge">× 3 slabs<\/span>/);
  assert.match(html, /<div>in stock: 2 · 5 · 7<\/div>/);
});

test('a card drawn again is the same markup under a new hatch id, and follows what it shows', () => {
  S.settings = { ...ST, kerf: 0.5, trim: 1 };
  const L = {
    sheet: slab(330, 160),
    placements: [{ unit: U[0], x: 1, y: 1, w: 200, h: 100, rot: false }],
    free: [{ x: 201.5, y: 1, w: 127.5, h: 158 }, { x: 1, y: 101.5, w: 200, h: 57.5 }],
    cuts: [],
    cfg: {},
  };
  const hatch = (html) => [...new Set(html.match(/hatch\d+/g))];
  const first = slabHTML(L, 0, [1]);
  const again = slabHTML(L, 0, [1]);
  assert.equal(hatch(first).length, 1);
  assert.notDeepEqual(hatch(again), hatch(first));
  assert.equal(again.replaceAll(hatch(again)[0], hatch(first)[0]), first);
  // Each thing the card shows, changed, draws it anew.
  const changes = [
    ['language', () => { S.lang = 'ar'; }, () => { S.lang = 'en'; }, (h) => h.includes('نمط')],
    ['trim', () => { S.settings = { ...S.settings, trim: 0 }; }, () => { S.settings = { ...S.settings, trim: 1 }; }, (h) => !h.includes('Trim the slab edges')],
    ['mode', () => { S.settings = { ...S.settings, mode: 'jet' }; }, () => { S.settings = { ...S.settings, mode: 'saw' }; }, (h) => h.includes('Cut length') && !h.includes('cutln')],
    ['printed plan', () => { S.settings = { ...S.settings, hidePlanPrint: false }; }, () => { delete S.settings.hidePlanPrint; }, (h) => h.includes('<details class="cutplan">')],
  ];
  const plain = (html) => html.replace(/hatch\d+/g, 'hatch');
  for (const [what, change, undo, shows] of changes) {
    change();
    const html = slabHTML(L, 0, [1]);
    undo();
    assert.notEqual(plain(html), plain(first), what);
    assert.ok(shows(html), what);
    assert.equal(plain(slabHTML(L, 0, [1])), plain(first), `${what} undone`);
  }
  assert.match(slabHTML(L, 2, [4, 9]), /Pattern 3\/\d+ .*× 2 slabs.*in stock: 4 · 9/);
});

// The cards hand the engine only the parts of a layout that a plan or a slab's figures read: what
// they get back must be what the whole layout gives.
test('a card\'s saw plan and figures are the engine\'s answers for the whole layout', () => {
  for (const name of ['kitchen.json', 'order50-defects.json']) {
    const job = JSON.parse(jobText(name));
    const o = createOptimizer(job.pieces, job.sheets, job.settings);
    while (!o.step(1000).done);
    const { layouts } = o.finalize();
    o.delete();
    for (const mins of [[120, 60], [30, 10]]) {
      S.settings = { ...job.settings, minOffcutL: mins[0], minOffcutW: mins[1] };
      for (const L of layouts) {
        assert.deepEqual(sawPlanOf(L), cutPlan(L, job.settings.kerf, job.settings.trim), name);
        assert.deepEqual(slabMetrics(L), metricsOf({ layouts: [L] }, { minOffcutL: mins[0], minOffcutW: mins[1] }), name);
      }
    }
  }
});
