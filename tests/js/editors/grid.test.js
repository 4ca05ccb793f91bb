import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gridOf, openDefects, rectsFromSel, readTyped, typedOk, zoomIn, zoomOut, coverageOf, cellAt } from '../../../ui/editors/grid.js';

const rects = (g, sel) => rectsFromSel(sel, g.nc, g.nr, g.cx, g.cy, g.cw, g.ch);

test('the grid follows the slab size and the unit', () => {
  const cases = [
    [330, 160, 5, { nc: 66, nr: 32, edge: false }],
    [332, 160, 5, { nc: 67, nr: 32, edge: true, restW: 2 }],
    [3300, 1600, 50, { nc: 66, nr: 32, edge: false }],
    [3, 2, 5, { nc: 1, nr: 1, edge: true, restW: 3, restH: 2 }],
  ];
  for (const [W, H, G, want] of cases) {
    const g = gridOf(W, H, G);
    for (const [k, v] of Object.entries(want)) assert.equal(g[k], v, `${W}x${H} ${k}`);
  }
  const g = gridOf(332, 160, 5);
  assert.equal(cellAt(g, 331.9, 0), '0,66');
  assert.equal(cellAt(g, 332, 0), null);
  assert.equal(cellAt(g, -0.1, 3), null);
});

test('stored defects open as cells only when they fill whole cells exactly', () => {
  const g = gridOf(330, 160, 5);
  let o = openDefects(g, [{ x: 10, y: 15, w: 20, h: 10 }]);
  assert.equal(o.sel.size, 8);
  assert.deepEqual(o.exact, []);
  assert.deepEqual(rects(g, o.sel), [{ x: 10, y: 15, w: 20, h: 10 }]);
  o = openDefects(g, [{ x: 12, y: 15, w: 20, h: 10 }]);
  assert.equal(o.sel.size, 0);
  assert.deepEqual(o.exact, [{ x: 12, y: 15, w: 20, h: 10 }]);
  o = openDefects(g, [{ x: 0, y: 0, w: 5, h: 5 }, { x: 5, y: 0, w: 5, h: 5 }]);
  assert.deepEqual(rects(g, o.sel), [{ x: 0, y: 0, w: 10, h: 5 }]);
  // The narrow edge column counts as a whole cell.
  const e = gridOf(332, 160, 5);
  o = openDefects(e, [{ x: 325, y: 0, w: 7, h: 5 }]);
  assert.equal(o.sel.size, 2);
  assert.deepEqual(rects(e, o.sel), [{ x: 325, y: 0, w: 7, h: 5 }]);
  // Smaller than a cell, or of no size: exact.
  assert.equal(openDefects(g, [{ x: 1, y: 1, w: 2, h: 2 }]).exact.length, 1);
  assert.equal(openDefects(g, [{ x: 0, y: 0, w: 0, h: 5 }]).exact.length, 1);
});

test('marked cells become rectangles in the order of their first runs', () => {
  const g = gridOf(330, 160, 5);
  // An L: three cells in a row and one under the first.
  assert.deepEqual(rects(g, new Set(['0,0', '0,1', '0,2', '1,0'])),
    [{ x: 0, y: 0, w: 15, h: 5 }, { x: 0, y: 5, w: 5, h: 5 }]);
  // Two runs in one row with a gap, the second extended downwards.
  assert.deepEqual(rects(g, new Set(['1,5', '0,0', '0,3', '1,3'])),
    [{ x: 0, y: 0, w: 5, h: 5 }, { x: 15, y: 0, w: 5, h: 10 }, { x: 25, y: 5, w: 5, h: 5 }]);
  assert.deepEqual(rects(g, new Set()), []);
});

test('typed numbers accept Arabic-Indic digits and decimal commas', () => {
  const cases = [['٣٫٥', 3.5], ['3,5', 3.5], [' 12 cm', 12], ['', null], ['abc', null], ['1e999', null], ['-2', -2], ['٠', 0]];
  for (const [t, want] of cases) assert.equal(readTyped(t), want, t);
  assert.equal(typedOk(310, 0, 20, 5, 330, 160), true);
  assert.equal(typedOk(310.01, 0, 20, 5, 330, 160), false);
  assert.equal(typedOk(0, 0, 0, 5, 330, 160), false);
  assert.equal(typedOk(0, 0, 5, null, 330, 160), false);
});

test('zoom steps and coverage', () => {
  const seq = [];
  for (let z = 1, i = 0; i < 8; i++) { z = zoomIn(z); seq.push(z); }
  assert.deepEqual(seq, [1.5, 2, 3, 4, 6, 8, 8, 8]);
  assert.equal(zoomOut(1.25), 1);
  assert.equal(zoomIn(1.25), 1.5);
  assert.equal(zoomOut(1), 1);
  assert.equal(coverageOf([{ w: 100, h: 100 }], 250, 100), 0.4);
});

test('a huge slab or defect opens without walking its cells', () => {
  const g = gridOf(1e12, 1e12, 5);
  const o = openDefects(g, [{ x: 0, y: 0, w: 1e11, h: 1e11 }, { x: 5, y: 5, w: 5, h: 5 }]);
  assert.deepEqual(o.exact, [{ x: 0, y: 0, w: 1e11, h: 1e11 }]);
  assert.deepEqual([...o.sel], ['1,1']);
});
