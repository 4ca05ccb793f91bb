// The page's door to the engine: JS objects in and out, failures thrown, optimizers freed.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import * as engine from '../../../engine/web/engine.js';
import { jobText, loadWasm } from './lib.js';

const mod = await engine.initEngine(loadWasm);
const job = JSON.parse(jobText('kitchen.json'));

test('the door waits for the module and then answers', async () => {
  assert.equal(engine.engineLoaded(), true);
  assert.equal(await engine.engineReady(), mod);
});

test('an optimizer runs to the end and gives records the other calls accept', () => {
  const o = engine.createOptimizer(job.pieces, job.sheets, job.settings);
  let r;
  do r = o.step(70);
  while (!r.done);
  assert.equal(r.progress, 1);
  const res = o.finalize();
  o.delete();
  o.delete(); // a second delete is harmless
  assert.throws(() => o.step(1), /deleted/);
  assert.ok(res.layouts.length > 0);
  assert.deepEqual(engine.validateAll(res.layouts), []);
  const m = engine.metricsOf(res, job.settings);
  assert.equal(m.sheets, res.layouts.length);
  const L = res.layouts[0];
  const plan = engine.cutPlan(L, job.settings.kerf, job.settings.trim);
  assert.equal(typeof plan.feasible, 'boolean');
  assert.ok(Array.isArray(plan.cuts));
  assert.ok(engine.stagePlan(L, 0.5, 1).stages === null || engine.stagePlan(L, 0.5, 1).stages >= 0);
  assert.equal(engine.realCuts(L).count, L.cuts.length);
  assert.ok(engine.placedArea(L.placements[0]) > 0);
  assert.equal(engine.hasPocketL(job.pieces), true);
  assert.equal(engine.hasPocketL([{ id: 'a', w: 10, h: 10, qty: 1 }]), false);
  const lp = res.layouts.flatMap((x) => x.placements).find((p) => p.unit.members[0].shape === 'L');
  assert.ok(lp, 'the kitchen order has an L');
  const g = engine.notchGeom(lp);
  assert.equal(g.left, lp.rot);
});

test('bad input is thrown as an Error with the engine text', () => {
  assert.throws(() => engine.createOptimizer([{ id: 'p', w: 0, h: 5, qty: 1 }], job.sheets, job.settings), Error);
  assert.throws(() => engine.createOptimizer('nope', job.sheets, job.settings), /list/);
  assert.throws(() => engine.validateAll({ not: 'a list' }), /list/);
  assert.throws(() => engine.buildUnits([{ id: 'p', w: 'abc', h: 5, qty: 1 }], {}), Error);
});

test('optimizers stopped half way and deleted do not leak', () => {
  const heap = () => mod.HEAP8.buffer.byteLength;
  const pieces = [{ id: 'a', w: 50, h: 40, qty: 30 }, { id: 'b', w: 120, h: 60, qty: 4 }];
  const sheets = [{ id: 's', w: 330, h: 160, qty: 5, enabled: true }];
  const once = (i) => {
    // Alternately whole-order trials and a single optimizer, stopped after one slab.
    const o = engine.createOptimizer(pieces, sheets, { kerf: 0.5, trim: 1, cutDir: i % 2 ? 'length' : 'auto' });
    o.step(1);
    if (i % 3 === 0) o.finalize();
    o.delete();
  };
  for (let i = 0; i < 20; i++) once(i);
  const settled = heap();
  for (let i = 0; i < 300; i++) once(i);
  assert.ok(heap() <= settled * 1.5, `heap grew from ${settled} to ${heap()}`);
});

// A label holding a lone surrogate (a pasted or imported one) failed the whole run with a
// raw parse error; the door hands the engine text it can read, the surrogate as U+FFFD.
test('a lone surrogate in a label becomes U+FFFD and the run goes on', () => {
  const pieces = [
    { id: 'a', label: 'sill \uD800', w: 60, h: 30, qty: 1 },
    { id: 'b', label: '\uDC00 top \uD83D\uDE00', w: 80, h: 40, qty: 1 },
    { id: 'c', label: 'a\\ud800 typed', w: 50, h: 20, qty: 1 },
  ];
  const units = engine.buildUnits(pieces, { kerf: 0.5 });
  assert.deepEqual(units.map((u) => u.members[0].label), ['sill \uFFFD', '\uFFFD top \uD83D\uDE00', 'a\\ud800 typed']);
  const o = engine.createOptimizer(pieces, [{ id: 's', w: 330, h: 160, qty: 1, enabled: true }], { kerf: 0.5, trim: 1 });
  let r;
  do r = o.step(70);
  while (!r.done);
  const res = o.finalize();
  o.delete();
  const labels = res.layouts.flatMap((L) => L.placements.map((p) => p.unit.members[0].label)).sort();
  assert.deepEqual(labels, ['a\\ud800 typed', 'sill \uFFFD', '\uFFFD top \uD83D\uDE00'].sort());
});

test('a report is the finalised result with the engine\'s figures and safety check of it', () => {
  // Labels that look like the text around the layouts, and an oversize part, so both lists after
  // the layouts are written out.
  const pieces = [
    { id: 'a', label: '],"oversize":[', w: 200, h: 100, qty: 2 },
    { id: 'b', label: '"oversize" \\', w: 120, h: 60, qty: 3 },
    { id: 'c', label: 'big', w: 400, h: 100, qty: 1 },
  ];
  const sheets = [{ id: 's', w: 330, h: 160, qty: 2, enabled: true }];
  const st = { kerf: 0.5, trim: 1, minOffcutL: 40, minOffcutW: 20 };
  const ran = () => {
    const o = engine.createOptimizer(pieces, sheets, st);
    while (!o.step(70).done);
    return o;
  };
  const a = ran();
  const res = a.finalize();
  a.delete();
  const b = ran();
  const rep = b.report(st);
  assert.throws(() => b.report(st), /already finalised/);
  b.delete();
  assert.ok(res.layouts.length > 0 && res.oversize.length > 0);
  assert.deepEqual({ layouts: rep.layouts, unplaced: rep.unplaced, oversize: rep.oversize }, res);
  assert.deepEqual(rep.m, engine.metricsOf(res, st));
  assert.deepEqual(rep.issues, engine.validateAll(res.layouts));
  assert.deepEqual(rep.issues, []);
});
