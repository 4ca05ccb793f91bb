import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { initEngine } from '../../../engine/web/engine.js';
import { S, setResult } from '../../../model/state.js';
import { buildDxf, buildCsv, f4 } from '../../../files/exports.js';

const HERE = dirname(fileURLToPath(import.meta.url));

// The DXF asks the engine which free rectangles are storable offcuts.
before(() => initEngine(createRequire(import.meta.url)(join(HERE, '../../../build/wasm/engine/plankora_engine.js'))));

const single = (w, h, label, group = '') => ({ id: `u-${label}`, kind: 'single', w, h, members: [{ w, h, ox: 0, oy: 0, label, group }] });

// Two slabs drawn on paper. Slab 1, 330 × 160:
// - A 100 × 50 at (1, 1), not turned; its label holds a comma and quotes.
// - B 100 × 50 turned at (102, 1): it lies 50 × 100.
// - a vein block 60.5 × 70 (member V1 60.5 × 40 on top of V2 60.5 × 30) turned a quarter clockwise at
//   (160, 1): the block lies 70 × 60.5; the top member goes to the right: V1 at (190, 1) 40 × 60.5,
//   V2 at (160, 1) 30 × 60.5.
// - C 18 × 40 at (240, 1): too narrow for a size label; D 19 × 9 at (240, 50): label height 1.44.
// Free: 120 × 60 (exactly the minimums), 60 × 119.9999999995 (short by less than the tolerance),
// 50 × 50 (too small).
// Slab 2, 200 × 80, stacked at y 160 + 40 = 200, with an Arabic part.
const VEIN = {
  id: 'g1', kind: 'group', w: 60.5, h: 70,
  members: [{ w: 60.5, h: 40, ox: 0, oy: 0, label: 'V1', group: 'عرق' }, { w: 60.5, h: 30, ox: 0, oy: 40, label: 'V2', group: 'عرق' }],
};
const RES = {
  layouts: [
    {
      sheet: { id: 's1', no: 1, label: 'Grey, "A"', w: 330, h: 160, defects: [] },
      placements: [
        { unit: single(100, 50, 'Top, "left"'), x: 1, y: 1, w: 100, h: 50, rot: false },
        { unit: single(100, 50, 'B'), x: 102, y: 1, w: 50, h: 100, rot: true },
        { unit: VEIN, x: 160, y: 1, w: 70, h: 60.5, rot: true },
        { unit: single(18, 40, 'C'), x: 240, y: 1, w: 18, h: 40, rot: false },
        { unit: single(19, 9, 'D'), x: 240, y: 50, w: 19, h: 9, rot: false },
      ],
      free: [{ x: 0, y: 100, w: 120, h: 60 }, { x: 270, y: 1, w: 60, h: 119.9999999995 }, { x: 250, y: 100, w: 50, h: 50 }],
      cuts: [],
    },
    {
      sheet: { id: 's2', no: 2, label: 'صغير', w: 200, h: 80, defects: [] },
      placements: [{ unit: single(60.25, 30, 'مغسلة'), x: 1, y: 1, w: 60.25, h: 30, rot: false }],
      free: [],
      cuts: [],
    },
  ],
  unplaced: [],
  oversize: [],
};

function withState(patch, fn) {
  const keep = { lang: S.lang, project: S.project, settings: S.settings };
  Object.assign(S, { lang: 'en', project: '', settings: { ...S.settings, unit: 'سم', minOffcutL: 120, minOffcutW: 60 } }, patch);
  setResult(patch.result === undefined ? RES : patch.result);
  try { return fn(); } finally { Object.assign(S, keep); setResult(null); }
}

function readDxf(text) {
  const dir = mkdtempSync(join(tmpdir(), 'dxf-'));
  const file = join(dir, 'plan.dxf');
  writeFileSync(file, text);
  return JSON.parse(execFileSync('/usr/bin/python3', [join(HERE, 'read_dxf.py'), file], { encoding: 'utf8' }));
}

const near = (a, b) => Math.abs(a - b) < 1e-6;
const rectOf = (pts) => {
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)];
};
const hasRect = (ents, layer, [x, y, w, h]) => ents.some((e) => e.type === 'POLYLINE' && e.layer === layer && e.closed
  && rectOf(e.points).every((v, i) => near(v, [x, y, w, h][i])));

test('the DXF reads back in a real DXF reader with the layouts drawn to scale', () => {
  const dxf = withState({}, buildDxf);
  assert.ok(!dxf.endsWith('\n'));
  const d = readDxf(dxf);
  assert.equal(d.acadver, 'AC1009');
  assert.equal(d.insunits, 5);
  assert.deepEqual(d.layers, { SLAB: 8, PARTS: 7, TEXT: 3, WASTE: 1 });
  const count = (type, layer) => d.entities.filter((e) => e.type === type && e.layer === layer).length;
  assert.equal(count('POLYLINE', 'SLAB'), 2);
  assert.equal(count('POLYLINE', 'PARTS'), 7, 'one outline per member: the vein block is two');
  assert.equal(count('POLYLINE', 'WASTE'), 2);

  // Outline corners in their order, then the parts as placed.
  const slab1 = d.entities.find((e) => e.layer === 'SLAB');
  assert.deepEqual(slab1.points, [[0, 0], [330, 0], [330, 160], [0, 160]]);
  for (const r of [[0, 200, 200, 80]]) assert.ok(hasRect(d.entities, 'SLAB', r), `slab ${r}`);
  for (const r of [[1, 1, 100, 50], [102, 1, 50, 100], [190, 1, 40, 60.5], [160, 1, 30, 60.5], [240, 1, 18, 40], [240, 50, 19, 9], [1, 201, 60.25, 30]]) {
    assert.ok(hasRect(d.entities, 'PARTS', r), `part ${r}`);
  }
  for (const r of [[0, 100, 120, 60], [270, 1, 60, 119.9999999995]]) assert.ok(hasRect(d.entities, 'WASTE', r), `offcut ${r}`);

  const texts = d.entities.filter((e) => e.type === 'TEXT');
  const text = (s) => texts.find((t) => t.text === s);
  assert.deepEqual(text('Slab 1  330x160'), { type: 'TEXT', layer: 'TEXT', text: 'Slab 1  330x160', insert: [0, 163], align: [0, 163], height: 4.8, halign: 1 });
  assert.equal(text('Slab 2  200x80').height, 3);
  assert.deepEqual(text('50x100').insert, [127, 51]);
  assert.equal(text('19x9').height, 1.44);
  assert.ok(text('40x61') && text('30x61') && text('100x50'), 'sizes as placed, halves rounded up');
  assert.ok(!texts.some((t) => t.text === '18x40'), 'no label on a part 18 wide');
  assert.match(dxf, /\n40\n1\.4400\n/);
});

test('DXF drawing unit and the offcut minimums at the moment of export', () => {
  const cases = [
    [{ unit: 'سم' }, 5, 2],
    [{ unit: 'مم' }, 4, 2],
    [{ unit: 'mm' }, 4, 2],
    [{ unit: undefined }, 4, 2],
    [{ minOffcutL: '', minOffcutW: '' }, 5, 3],
    [{ minOffcutL: 121 }, 5, 0],
  ];
  for (const [set, units, waste] of cases) {
    const d = readDxf(withState({ settings: { ...S.settings, unit: 'سم', minOffcutL: 120, minOffcutW: 60, ...set } }, buildDxf));
    assert.equal(d.insunits, units, JSON.stringify(set));
    assert.equal(d.entities.filter((e) => e.layer === 'WASTE').length, waste, JSON.stringify(set));
  }
  assert.equal(withState({ result: { layouts: [], unplaced: [], oversize: [] } }, buildDxf), null);
  assert.equal(withState({ result: null }, buildDxf), null);
  assert.equal(withState({ result: { error: 'x' } }, buildDxf), null);
});

test('Arabic interface: Arabic title word, Western digits; four decimals, exact ties away from zero, never an exponent', () => {
  const d = readDxf(withState({ lang: 'ar' }, buildDxf));
  assert.ok(d.entities.some((e) => e.text === 'لوح 1  330x160'));
  assert.deepEqual([f4(0), f4(163), f4(1e-7), f4(0.03125), f4(-0.03125), f4(1e22)], ['0.0000', '163.0000', '0.0000', '0.0313', '-0.0313', '10000000000000000000000.0000']);
});

// RFC 4180 reader, enough for the cut list.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; i++; } else if (c === '"') quoted = false; else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(cell); cell = ''; } else if (c === '\n') { row.push(cell); rows.push(row); row = []; cell = ''; } else cell += c;
  }
  assert.equal(cell + row.join(''), '', 'the last line ends with LF');
  return rows;
}

test('the CSV parses back to the placed parts, texts intact', () => {
  const csv = withState({}, buildCsv);
  assert.ok(csv.startsWith('\uFEFFSlab no.,Slab type,Slab no. in type,Part,Length,Width,X,Y,Rotated,Vein\n'));
  const rows = parseCsv(csv.slice(1));
  assert.deepEqual(rows.slice(1), [
    ['1', 'Grey, "A"', '1', 'Top, "left"', '100', '50', '1.0', '1.0', 'no', ''],
    ['1', 'Grey, "A"', '1', 'B', '100', '50', '102.0', '1.0', 'yes', ''],
    ['1', 'Grey, "A"', '1', 'V1', '60.5', '40', '190.0', '1.0', 'yes', 'عرق'],
    ['1', 'Grey, "A"', '1', 'V2', '60.5', '30', '160.0', '1.0', 'yes', 'عرق'],
    ['1', 'Grey, "A"', '1', 'C', '18', '40', '240.0', '1.0', 'no', ''],
    ['1', 'Grey, "A"', '1', 'D', '19', '9', '240.0', '50.0', 'no', ''],
    ['2', 'صغير', '2', 'مغسلة', '60.25', '30', '1.0', '1.0', 'no', ''],
  ]);
  assert.ok(csv.includes(',"Top, ""left""",'), 'quotes doubled inside the quoted cell');
  assert.ok(csv.includes(',no,""\n'), 'no vein group: an empty pair of quotes');

  const ar = parseCsv(withState({ lang: 'ar' }, buildCsv).slice(1));
  assert.deepEqual(ar[0], ['رقم اللوح', 'صنف اللوح', 'رقم اللوح بالصنف', 'القطعة', 'الطول', 'العرض', 'س', 'ص', 'مدوّرة', ar[0][9]]);
  assert.equal(ar[2][8], 'نعم');
  assert.equal(withState({ result: { layouts: [], unplaced: [], oversize: [] } }, buildCsv).split('\n').length, 2, 'header only');
});
