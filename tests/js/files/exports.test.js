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
import { buildDxf, buildCsv, f4, dxfBytes, dxfAscii, dxfText } from '../../../files/exports.js';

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

/** The file as the export saves it (its bytes), read back by ezdxf with no encoding given. */
function readDxf(text, bytes = dxfBytes(text)) {
  const dir = mkdtempSync(join(tmpdir(), 'dxf-'));
  const file = join(dir, 'plan.dxf');
  writeFileSync(file, bytes);
  return JSON.parse(execFileSync('/usr/bin/python3', [join(HERE, 'read_dxf.py'), file], { encoding: 'utf8' }));
}

/**
 * A second reader, written from the file format alone: the header's $DWGCODEPAGE names the code
 * page the text is in, and \U+XXXX stands for one UTF-16 code unit.
 * @returns {string[]} the TEXT entities' texts
 */
function dxfTexts(bytes) {
  const ascii = new TextDecoder('ascii').decode(bytes).split('\n');
  const at = ascii.indexOf('$DWGCODEPAGE');
  assert.ok(at >= 0 && ascii[at + 1] === '3', 'the header names its code page');
  const page = ascii[at + 2].match(/^ANSI_(\d+)$/);
  assert.ok(page, ascii[at + 2]);
  const lines = new TextDecoder(`windows-${page[1]}`, { fatal: true }).decode(bytes).split('\n');
  const out = [];
  for (let i = 0; i + 1 < lines.length; i += 2) {
    if (lines[i] !== '0' || lines[i + 1] !== 'TEXT') continue;
    for (let k = i + 2; k + 1 < lines.length && lines[k] !== '0'; k += 2) {
      if (lines[k] === '1') out.push(lines[k + 1].replace(/\\U\+([0-9A-Fa-f]{4})/g, (_, h) => String.fromCharCode(parseInt(h, 16))));
    }
  }
  return out;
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

test('Arabic interface: readers that follow the header read the Arabic title; Western digits', () => {
  const text = withState({ lang: 'ar' }, buildDxf);
  const d = readDxf(text);
  assert.equal(d.codepage, 'ANSI_1256');
  assert.equal(d.encoding, 'cp1256');
  assert.ok(d.entities.some((e) => e.text === 'لوح 1  330x160'), JSON.stringify(d.entities.filter((e) => e.type === 'TEXT').map((e) => e.text)));
  // The title's letters are single Windows-1256 bytes in the file: lam, waw, hah.
  assert.ok(Buffer.from(dxfBytes(text)).includes(Buffer.from([0xe1, 0xe6, 0xcd, 0x20, 0x31])));
  assert.deepEqual(dxfTexts(dxfBytes(text)).slice(0, 2), ['لوح 1  330x160', '100x50']);
  // The all-ASCII form, for routes that write only text, reads the same under the same header.
  assert.deepEqual(dxfTexts(new TextEncoder().encode(dxfAscii(text))), dxfTexts(dxfBytes(text)));
});

test('a text character outside the code page is written as \\U+XXXX and reads back whole', () => {
  const cases = ['✓ done', 'Ø 60 ±0.5', 'emoji 😀', 'a \\U+0041 typed', 'لوح — ×'];
  for (const t of cases) {
    const bytes = dxfBytes([g0('SECTION'), '2\nHEADER\n9\n$DWGCODEPAGE\n3\nANSI_1256\n0\nENDSEC\n0\nSECTION\n2\nENTITIES', dxfText(0, 0, 3, t, 'TEXT'), g0('ENDSEC'), g0('EOF')].join('\n'));
    assert.deepEqual(dxfTexts(bytes), [t], t);
  }
});
const g0 = (v) => `0\n${v}`;

test('DXF numbers: four decimals, exact ties away from zero, never an exponent', () => {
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

test('an L part is cut as its outline with the notch, a round part as a circle, on the parts layer', () => {
  const part = (w, h, label, o) => ({ id: `u-${label}`, kind: 'single', w, h, members: [{ w, h, ox: 0, oy: 0, label, group: '', ...o }] });
  const L = { shape: 'L', notchW: 80, notchH: 40 };
  // Slab 330 × 330: an L 200 × 100 at (1, 1) with a 70 × 30 part in its notch; the same L turned at
  // (1, 110) (it lies 100 × 200, the notch at its bottom left); a round part 60 across; an oval.
  const res = {
    layouts: [{
      sheet: { id: 's', no: 1, label: '', w: 330, h: 330, defects: [] },
      placements: [
        { unit: part(200, 100, 'L', L), x: 1, y: 1, w: 200, h: 100, rot: false },
        { unit: part(70, 30, 'in notch'), x: 125, y: 65, w: 70, h: 30, rot: false },
        { unit: part(200, 100, 'L turned', L), x: 1, y: 110, w: 100, h: 200, rot: true },
        { unit: part(60, 60, 'round', { shape: 'circle' }), x: 210, y: 1, w: 60, h: 60, rot: false },
        { unit: part(80, 40, 'oval', { shape: 'circle' }), x: 210, y: 110, w: 80, h: 40, rot: false },
      ],
      free: [],
      cuts: [],
    }],
    unplaced: [],
    oversize: [],
  };
  const d = readDxf(withState({ result: res }, buildDxf));
  const parts = d.entities.filter((e) => e.layer === 'PARTS');
  assert.deepEqual(parts.map((e) => e.type), ['POLYLINE', 'POLYLINE', 'POLYLINE', 'CIRCLE', 'POLYLINE']);
  assert.ok(parts.every((e) => e.type === 'CIRCLE' || e.closed));
  assert.deepEqual(parts[0].points, [[1, 1], [201, 1], [201, 61], [121, 61], [121, 101], [1, 101]]);
  assert.deepEqual(parts[2].points, [[1, 110], [101, 110], [101, 310], [41, 310], [41, 230], [1, 230]]);
  assert.deepEqual(parts[3], { type: 'CIRCLE', layer: 'PARTS', center: [240, 31], radius: 30 });
  // The part in the notch lies wholly outside the L's outline: a machine cutting the layer never
  // cuts through it (the notch is the region x > 121, y > 61 of the L's box).
  for (const [x, y] of parts[1].points) assert.ok(x >= 121 && y >= 61, `${x}, ${y}`);
  // The oval keeps to its box and touches its four sides.
  const [ox, oy, ow, oh] = rectOf(parts[4].points);
  assert.ok(near(ox, 210) && near(oy, 110) && near(ow, 80) && near(oh, 40), `${ox} ${oy} ${ow} ${oh}`);
  assert.ok(parts[4].points.every(([x, y]) => Math.abs(((x - 250) / 40) ** 2 + ((y - 130) / 20) ** 2 - 1) < 1e-3), 'on the ellipse, to four decimals');
});

test('slab titles never run into the next slab: the gap grows with the title in millimetre projects', () => {
  const slab = (w, h) => ({ sheet: { id: 's', no: 1, label: '', w, h, defects: [] }, placements: [], free: [], cuts: [] });
  const cases = [
    // unit, slab height, where the second slab starts
    ['سم', 160, 200],
    ['سم', 80, 120],
    ['مم', 1600, 1699],
    ['مم', 3000, 3183],
  ];
  for (const [unit, h, next] of cases) {
    const res = { layouts: [slab(3300, h), slab(3300, h)], unplaced: [], oversize: [] };
    const d = readDxf(withState({ result: res, settings: { ...S.settings, unit } }, buildDxf));
    const second = d.entities.filter((e) => e.layer === 'SLAB')[1];
    assert.equal(Math.min(...second.points.map((p) => p[1])), next, `${unit} ${h}`);
    const title = d.entities.find((e) => e.type === 'TEXT');
    assert.ok(title.insert[1] + title.height < next, `${unit} ${h}: the title ends before the next slab`);
  }
});
