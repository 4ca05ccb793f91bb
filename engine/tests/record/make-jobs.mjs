// Writes the record's jobs: node engine/tests/record/make-jobs.mjs
// Every job comes from a fixed seed or a fixed table, so the files come out the same every time.
// The jobs are checked in; change this file only to add or change a job on purpose, then
// re-record (make record) and say why in the commit message.
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const OUT = join(HERE, 'jobs');

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const settings = (over = {}) => ({
  unit: 'cm', mode: 'saw', kerf: 0.5, trim: 1, allowRotation: true, cutDir: 'auto',
  minOffcutL: 120, minOffcutW: 60, remnantsFirst: true, defectsFirst: true, maxStages: 2, ...over,
});

const piece = (id, w, h, qty, more = {}) => ({
  id, label: more.label ?? id, w, h, qty, orient: 'auto', shape: 'rect', notchW: 0, notchH: 0,
  group: '', veinEdge: 'w', veinAlign: 'start', ...more,
});

const sheet = (id, w, h, qty, defects = [], more = {}) => ({
  id, label: `${w}×${h}`, w, h, qty, cost: 0, enabled: true, defects, ...more,
});

// Rows of plain rectangles on a whole-unit grid.
function mixed(seed, rows, wMax, hMax, qtyMax, wMin = 20, hMin = 15) {
  const r = rng(seed);
  const out = [];
  for (let i = 0; i < rows; i++) {
    const w = Math.round(wMin + r() * (wMax - wMin));
    const h = Math.round(hMin + r() * (hMax - hMin));
    out.push(piece(`p${i + 1}`, w, h, 1 + Math.floor(r() * qtyMax)));
  }
  return out;
}

// Rows of every shape: rectangles, L parts, circles, parts with holes, vein groups.
function shapes(seed, rows, wMax, hMax) {
  const r = rng(seed);
  const out = [];
  for (let i = 0; i < rows; i++) {
    const w = Math.round((10 + r() * (wMax - 10)) * 2) / 2;
    const h = Math.round((8 + r() * (hMax - 8)) * 2) / 2;
    const p = piece(`p${i + 1}`, w, h, 1 + Math.floor(r() * 3));
    const kind = Math.floor(r() * 10);
    if (kind === 0) Object.assign(p, { shape: 'circle', h: w });
    if ((kind === 1 || kind === 2) && w > 20 && h > 16)
      Object.assign(p, { shape: 'L', notchW: Math.floor(w * (0.2 + r() * 0.5)), notchH: Math.floor(h * (0.2 + r() * 0.5)) });
    if (kind === 3 && w > 30 && h > 30) p.holes = [{ shape: r() < 0.5 ? 'circle' : 'rect', d: 12, w: 12, h: 10, center: true, fromBack: 4 }];
    if (kind === 4) Object.assign(p, { group: `g${Math.floor(r() * 2)}`, veinEdge: r() < 0.5 ? 'w' : 'h' });
    out.push(p);
  }
  return out;
}

// Sets row quantities so that the order holds n parts.
function toCount(pieces, n) {
  let k = pieces.reduce((a, p) => a + p.qty, 0);
  for (let i = 0; k > n; i = (i + 1) % pieces.length) if (pieces[i].qty > 1) { pieces[i].qty--; k--; }
  while (k < n) { pieces[k % pieces.length].qty++; k++; }
  return pieces;
}

function defectsOn(r, slabs, perSlab, w, h) {
  const out = [];
  for (const no of slabs)
    for (let i = 0; i < perSlab; i++)
      out.push({ slabNo: no, x: Math.round(10 + r() * (w - 30)), y: Math.round(10 + r() * (h - 30)), w: 2 + Math.round(r() * 6), h: 2 + Math.round(r() * 6) });
  return out;
}

const jobs = {};

// ---- whole orders -------------------------------------------------------------------------------
jobs.kitchen = {
  pieces: [
    piece('p1', 240, 100, 1, { label: 'L counter', shape: 'L', notchW: 178, notchH: 38 }),
    piece('p2', 180, 62, 1, { label: 'counter' }),
    piece('p3', 120, 62, 1, { label: 'counter end' }),
    piece('p4', 150, 90, 1, { label: 'island top', group: 'island', veinEdge: 'w', veinAlign: 'center' }),
    piece('p5', 150, 45, 1, { label: 'island side', group: 'island' }),
    piece('p6', 240, 60, 1, { label: 'splashback' }),
    piece('p7', 180, 60, 1, { label: 'splashback 2' }),
    piece('p8', 120, 25, 2, { label: 'sill' }),
    piece('p9', 60, 30, 3, { label: 'shelf' }),
    piece('p10', 55, 55, 1, { label: 'hob cut-out top', holes: [{ shape: 'rect', w: 30, h: 20, center: true }] }),
  ],
  sheets: [
    sheet('s1', 330, 160, 4),
    sheet('s2', 300, 150, 2, [{ slabNo: 2, x: 140, y: 70, w: 6, h: 4 }]),
  ],
  settings: settings(),
};

for (const [name, seed, limit] of [['order50-defects', 5050, 0], ['order50-defects-s2', 5151, 2], ['order50-defects-s3', 5252, 3]]) {
  const r = rng(seed + 1);
  const pieces = toCount(mixed(seed, 25, 150, 80, 3), 50);
  pieces[3] = { ...pieces[3], shape: 'L', w: 140, h: 70, notchW: 60, notchH: 30 };
  jobs[name] = {
    pieces,
    sheets: [sheet('s1', 330, 160, 6, defectsOn(r, [1, 2, 3], 3, 330, 160)), sheet('s2', 300, 140, 3, defectsOn(r, [1], 2, 300, 140))],
    settings: settings({ maxStages: limit }),
  };
}

{
  const r = rng(200);
  const pieces = toCount(mixed(2200, 60, 120, 70, 5), 200);
  for (let i = 0; i < pieces.length; i += 4) {
    const p = pieces[i];
    p.w = Math.max(p.w, 50); p.h = Math.max(p.h, 40);
    p.holes = i % 8 === 0
      ? [{ shape: 'circle', d: 20, center: true, fromBack: 8 }]
      : [{ shape: 'rect', w: 24, h: 16, fromLeft: 10, fromBack: 10 }];
  }
  jobs['holes200'] = {
    pieces,
    sheets: [sheet('s1', 330, 160, 16, defectsOn(r, [1, 2, 3, 4, 5, 6], 2, 330, 160)), sheet('s2', 300, 150, 6)],
    settings: settings({ holesFirst: true }),
  };
  jobs['holes200-rev'] = { ...structuredClone(jobs['holes200']), settings: settings({ holesFirst: 'rev', maxStages: 3 }) };
}

{
  const r = rng(400);
  const pieces = toCount(mixed(4400, 90, 110, 60, 8), 420);
  jobs['large420'] = {
    pieces,
    sheets: [
      sheet('s1', 330, 160, 12, defectsOn(r, [1, 4, 7], 2, 330, 160)),
      sheet('s2', 320, 155, 6),
      sheet('s3', 300, 140, 8, defectsOn(r, [2], 1, 300, 140)),
    ],
    settings: settings(),
  };
}

// Mixed shapes, seeded, under each cut direction and pool order.
jobs['shapes-a'] = { pieces: shapes(71, 18, 160, 90), sheets: [sheet('s1', 330, 160, 8, defectsOn(rng(72), [1, 3], 2, 330, 160))], settings: settings({ maxStages: 0 }) };
jobs['shapes-length'] = { pieces: shapes(81, 14, 150, 80), sheets: [sheet('s1', 330, 160, 6)], settings: settings({ cutDir: 'length', maxStages: 3 }) };
jobs['shapes-width'] = { pieces: shapes(91, 14, 150, 80), sheets: [sheet('s1', 330, 160, 6)], settings: settings({ cutDir: 'width' }) };
jobs['pool-order'] = {
  pieces: toCount(mixed(1313, 12, 140, 70, 3), 30),
  sheets: [sheet('big', 330, 160, 3), sheet('rem', 150, 90, 3), sheet('mid', 250, 120, 2, defectsOn(rng(14), [1], 2, 250, 120))],
  settings: settings({ remnantsFirst: false, defectsFirst: false, pocket: false }),
};

// ---- edge cases ---------------------------------------------------------------------------------
jobs['exact-fit'] = {
  pieces: [piece('whole', 328, 158, 1), piece('halfA', 163.75, 158, 2), piece('third', 328, 52, 3)],
  sheets: [sheet('s1', 330, 160, 6)],
  settings: settings({ kerf: 0.5, trim: 1, maxStages: 0 }),
};
jobs['oversize'] = {
  pieces: [piece('huge', 400, 100, 1), piece('tall', 100, 200, 2), piece('ok', 120, 60, 3), piece('justOver', 328.5, 50, 1)],
  sheets: [sheet('s1', 330, 160, 2)],
  settings: settings(),
};
jobs['kerf-zero'] = { pieces: toCount(mixed(1001, 10, 150, 80, 3), 20), sheets: [sheet('s1', 330, 160, 5)], settings: settings({ kerf: 0, trim: 0 }) };
jobs['kerf-big'] = { pieces: toCount(mixed(1002, 10, 150, 80, 3), 20), sheets: [sheet('s1', 330, 160, 6, defectsOn(rng(3), [2], 2, 330, 160))], settings: settings({ kerf: 10, trim: 5, maxStages: 0 }) };
jobs['no-rotation'] = { pieces: toCount(mixed(1003, 10, 150, 150, 3, 20, 60), 20), sheets: [sheet('s1', 330, 160, 8)], settings: settings({ allowRotation: false }) };
jobs['fixed-orient'] = {
  pieces: mixed(1004, 10, 150, 120, 3).map((p, i) => ({ ...p, orient: ['h', 'v', 'auto'][i % 3] })),
  sheets: [sheet('s1', 330, 160, 8)],
  settings: settings({ maxStages: 3 }),
};
jobs['big-defect'] = {
  pieces: toCount(mixed(1005, 8, 120, 70, 3), 16),
  sheets: [sheet('s1', 330, 160, 3, [{ slabNo: 1, x: 100, y: 40, w: 120, h: 80 }, { slabNo: 2, x: 0, y: 0, w: 165, h: 160 }])],
  settings: settings({ maxStages: 0 }),
};
jobs['vein-mismatch'] = {
  pieces: [
    piece('a1', 150, 90, 1, { group: 'run', veinEdge: 'w', veinAlign: 'center' }),
    piece('a2', 120, 45, 1, { group: 'run', veinEdge: 'h', veinAlign: 'start' }),
    piece('a3', 90, 60, 2, { group: 'run', veinEdge: 'w', veinAlign: 'end' }),
    piece('b1', 200, 70, 1, { group: 'wall', veinEdge: 'h' }),
    piece('b2', 60, 140, 1, { group: 'wall', veinEdge: 'w' }),
    piece('c1', 340, 40, 1, { group: 'toolong', veinEdge: 'w' }),
    piece('c2', 20, 40, 1, { group: 'toolong', veinEdge: 'w' }),
    piece('d', 80, 50, 3),
  ],
  sheets: [sheet('s1', 330, 160, 6)],
  settings: settings(),
};
jobs['l-shapes'] = {
  pieces: [
    piece('L1', 240, 100, 1, { shape: 'L', notchW: 178, notchH: 38 }),
    piece('L2', 200, 100, 2, { shape: 'L', notchW: 80, notchH: 40 }),
    piece('L3', 120, 120, 2, { shape: 'L', notchW: 60, notchH: 60 }),
    piece('L4', 90, 50, 3, { shape: 'L', notchW: 30, notchH: 20, orient: 'h' }),
    piece('fill', 70, 30, 4),
    piece('small', 40, 25, 4),
  ],
  sheets: [sheet('s1', 330, 160, 8, [{ slabNo: 1, x: 150, y: 80, w: 5, h: 5 }])],
  settings: settings({ maxStages: 0 }),
};
for (const lim of [0, 2, 3]) {
  jobs[`stages-${lim}`] = {
    pieces: toCount(mixed(2, 14, 150, 80, 2), 24),
    sheets: [sheet('s1', 330, 160, 6)],
    settings: settings({ maxStages: lim }),
  };
}
jobs['waterjet'] = {
  pieces: [...shapes(3003, 12, 140, 80), piece('disc', 60, 60, 3, { shape: 'circle' })],
  sheets: [sheet('s1', 330, 160, 6, defectsOn(rng(3004), [1], 3, 330, 160))],
  settings: settings({ mode: 'jet', kerf: 1, maxStages: 0 }),
};
jobs['slab-costs'] = {
  pieces: toCount(mixed(3005, 10, 140, 70, 3), 26),
  sheets: [
    sheet('cheap', 300, 140, 4, [], { cost: 80 }),
    sheet('dear', 330, 160, 4, [], { cost: 240 }),
    sheet('rem', 160, 90, 2, [], { cost: 0 }),
    sheet('off', 330, 160, 3, [], { cost: 10, enabled: false }),
  ],
  settings: settings(),
};
jobs['circles-over-defects'] = {
  pieces: [piece('disc', 50, 50, 10, { shape: 'circle' }), piece('ring', 35, 35, 6, { shape: 'circle' }), piece('bar', 150, 20, 2)],
  sheets: [
    sheet('s1', 330, 160, 3, [0, 1, 2, 3, 4, 5, 6].map((i) => ({ slabNo: 1, x: 20 + i * 45, y: 78, w: 4, h: 4 }))),
  ],
  settings: settings({ maxStages: 0 }),
};
jobs['nothing-fits'] = { pieces: [piece('big', 500, 300, 2)], sheets: [sheet('s1', 330, 160, 2)], settings: settings() };
jobs['stock-runs-out'] = { pieces: toCount(mixed(3006, 8, 150, 80, 4), 60), sheets: [sheet('s1', 330, 160, 2)], settings: settings() };
jobs['raw-no-compaction'] = { pieces: shapes(3007, 12, 150, 80), sheets: [sheet('s1', 330, 160, 6)], settings: settings({ maxStages: 0, __raw: true }) };

mkdirSync(OUT, { recursive: true });
for (const f of readdirSync(OUT)) if (f.endsWith('.json')) rmSync(join(OUT, f));
for (const [name, job] of Object.entries(jobs)) {
  writeFileSync(join(OUT, `${name}.json`), JSON.stringify(job, null, 1) + '\n');
  const parts = job.pieces.reduce((a, p) => a + p.qty, 0);
  console.log(`${name}: ${parts} parts, ${job.sheets.reduce((a, s) => a + s.qty, 0)} slabs`);
}
