// The native runner and the wasm module give byte-identical answers, however the job is sliced.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { KINDS } from '../../../engine/bench/seeded-jobs.mjs';
import { jobNames, jobText, loadWasm, nativeCall, nativeRun, wasmRun } from './lib.js';

const mod = await loadWasm();

for (const name of jobNames()) {
  test(`job ${name}: native and wasm agree byte for byte`, () => {
    const text = jobText(name);
    const job = JSON.parse(text);
    const native = nativeRun(text);
    const res = JSON.parse(native);
    assert.equal(res.error, undefined, res.error);
    assert.deepEqual(Object.keys(res).sort(), ['issues', 'layouts', 'm', 'oversize', 'st', 'unplaced']);
    assert.deepEqual(res.issues, []);
    assert.equal(wasmRun(mod, job, 70), native);
  });
}

// Generated orders of every kind, with seeds of their own: the module's compile options (SIMD,
// link-time optimisation) must not move a single double on jobs no fixture pins.
test('generated jobs of every kind agree byte for byte natively and in wasm', () => {
  for (const [kind, count] of [['kitchen', 8], ['order50', 3], ['holes200', 2], ['large', 2]])
    for (let i = 0; i < count; i++) {
      const job = KINDS[kind](7000 + 100 * i);
      const native = nativeRun(JSON.stringify(job));
      assert.equal(JSON.parse(native).error, undefined, `${kind} ${i}: ${native}`);
      assert.equal(wasmRun(mod, job, 70), native, `${kind} ${i}`);
    }
});

// One module runs job after job on the page. The module keeps freed small blocks for reuse: a
// block handed out while still in use would change a later answer, and blocks never handed out
// again would grow the memory round after round.
test('one module gives the same answers round after round, in memory that stops growing', { timeout: 120_000 }, async () => {
  const own = await loadWasm();
  const jobs = jobNames().map((n) => JSON.parse(jobText(n)));
  const first = jobs.map((job) => wasmRun(own, job, 70));
  let settled = 0;
  for (let round = 1; round <= 6; round++) {
    jobs.forEach((job, i) => assert.equal(wasmRun(own, job, 70), first[i], `round ${round}, job ${i}`));
    if (round === 2) settled = own.HEAP8.buffer.byteLength;
  }
  assert.equal(own.HEAP8.buffer.byteLength, settled);
});

// The optimizer's own report writes the runner's answer from the record; bad settings are refused
// before the run is finalised, so the result is still there for good ones.
test("the optimizer's report is the runner's answer, and bad settings lose nothing", () => {
  for (const name of jobNames()) {
    const job = JSON.parse(jobText(name));
    const settings = JSON.stringify(job.settings);
    const o = mod.createOptimizer(JSON.stringify(job.pieces), JSON.stringify(job.sheets), settings);
    try {
      while (!JSON.parse(o.step(70)).done);
      for (const bad of ['{', '[]', '{"kerf": -1}'])
        assert.ok(JSON.parse(o.report(bad)).error, `${name}: ${bad}`);
      assert.equal(o.report(settings), nativeRun(jobText(name)), name);
      assert.match(JSON.parse(o.report(settings)).error, /already finalised/);
      assert.match(JSON.parse(o.finalize()).error, /already finalised/);
    } finally {
      o.delete();
    }
  }
});

test('slicing does not change the result, natively or in wasm', () => {
  const text = jobText('kitchen.json');
  const job = JSON.parse(text);
  const whole = nativeRun(text, 1e9);
  assert.equal(nativeRun(text, 1), whole);
  assert.equal(wasmRun(mod, job, 1), whole);
  assert.equal(wasmRun(mod, job, 1e9), whole);
});

test('every unit is accounted for and the metrics agree with the layouts', () => {
  for (const name of jobNames()) {
    const job = JSON.parse(jobText(name));
    const res = JSON.parse(nativeRun(jobText(name)));
    const ids = [];
    let used = 0;
    for (const L of res.layouts)
      for (const p of L.placements) {
        ids.push(p.unit.id);
        used += JSON.parse(mod.callJson('placedArea', JSON.stringify([p])));
      }
    for (const u of [...res.unplaced, ...res.oversize]) ids.push(u.id);
    const units = JSON.parse(mod.callJson('buildUnits', JSON.stringify([job.pieces, job.settings])));
    assert.deepEqual([...ids].sort(), units.map((u) => u.id).sort(), name);
    assert.equal(res.m.sheets, res.layouts.length, name);
    assert.equal(res.m.defSheets, res.layouts.filter((L) => L.sheet.defects.length > 0).length, name);
    assert.ok(Math.abs(res.m.used - used) < 1e-6, name);
  }
});

// Seeded slabs with mixed units through packSheet on both builds.
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296);
}

test('packSheet agrees on generated slabs', () => {
  const r = rng(99);
  const half = (lo, hi) => Math.floor((lo + r() * (hi - lo)) * 2) / 2;
  const placements = ['BAF', 'BSSF', 'BLSF', 'BL'];
  const splits = ['SLAS', 'LLAS', 'SAS', 'LAS', 'MINAS', 'FORCE_H', 'FORCE_V'];
  for (let n = 0; n < 30; n++) {
    const W = half(150, 340), H = half(90, 170);
    const rows = [];
    for (let i = 0; i < 1 + Math.floor(r() * 8); i++) {
      const w = half(10, W * 0.6), h = half(8, H * 0.7);
      const row = { id: `p${i}`, w, h, qty: 1 + Math.floor(r() * 3) };
      if (i % 3 === 1) Object.assign(row, { shape: 'L', notchW: Math.floor(w / 2), notchH: Math.floor(h / 2) });
      if (i % 4 === 2 && w > 30 && h > 30) row.holes = [{ shape: 'circle', d: 14, center: true, fromBack: 6 }];
      rows.push(row);
    }
    const kerf = [0, 0.5, 1][n % 3];
    const units = JSON.parse(mod.callJson('buildUnits', JSON.stringify([rows, { kerf, allowRotation: true }])));
    const defects = [];
    for (let i = 0; i < n % 4; i++) defects.push({ x: half(0, W - 10), y: half(0, H - 10), w: half(1, 8), h: half(1, 8) });
    const slab = { id: 'S#1', typeId: 'S', no: 1, label: 'S', w: W, h: H, cost: 0, defects };
    const cfg = {
      sort: 'areaDesc', placement: placements[n % 4], splitRule: splits[n % 7], defectSplit: n % 2 ? 'H' : 'V',
      defectPlan: n % 5 ? 'split' : 'keep', holeAnchor: n % 2 ? 'flush' : 'center', kerf, trim: n % 2,
      holesFirst: [false, true, 'rev'][n % 3], pocket: n % 6 !== 0,
    };
    const args = JSON.stringify([slab, units, cfg]);
    const wasm = mod.callJson('packSheet', args);
    assert.equal(JSON.parse(wasm).error, undefined, wasm);
    assert.equal(wasm, nativeCall('packSheet', args), `slab ${n}`);
  }
});

test('buildUnits agrees natively and in wasm on every kind of part list', () => {
  const p = (id, w, h, qty, more = {}) => ({ id, label: '', w, h, qty, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start', ...more });
  const group = (edge, align) => [
    p('g1', 120, 60, 2, { group: 'island', veinEdge: edge, veinAlign: align }),
    p('g2', 90, 60, 3, { group: 'island', veinEdge: edge, veinAlign: align }),
    p('g3', 60, 40, 1, { group: ' island ', veinEdge: edge, veinAlign: align }),
  ];
  const cases = [
    { name: 'plain', rows: [p('a', 240, 60, 1), p('b', 100, 100, 1)], st: {} },
    { name: 'quantities as typed text', rows: [p('a', '240', '60', '3'), p('b', 80, 40, '2.7'), p('c', 50, 50, 0)], st: {} },
    { name: 'L, circle and fixed orientations', rows: [p('l', 200, 100, 1, { shape: 'L', notchW: 80, notchH: 40 }), p('c', 50, 50, 2, { shape: 'circle' }), p('v', 90, 30, 1, { orient: 'v' })], st: {} },
    { name: 'rotation off', rows: [p('a', 240, 60, 2), ...group('w', 'start')], st: { allowRotation: false } },
  ];
  for (const edge of ['w', 'h']) for (const align of ['start', 'center', 'end']) cases.push({ name: `vein ${edge}/${align}`, rows: group(edge, align), st: { kerf: 0.5 } });
  for (const c of cases) {
    const args = JSON.stringify([c.rows, c.st]);
    const native = nativeCall('buildUnits', args);
    assert.ok(!JSON.parse(native).error, `${c.name}: ${native}`);
    assert.equal(mod.callJson('buildUnits', args), native, c.name);
  }
});
