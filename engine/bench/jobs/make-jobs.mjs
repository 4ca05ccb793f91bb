// Writes the job fixtures of the engine tests and benchmarks: node make-jobs.mjs
// The generator is seeded, so the files come out the same every time. Its helpers serve the
// seeded sets of ../seeded-jobs.mjs.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));

export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

export const settings = (over = {}) => ({
  unit: 'سم', mode: 'saw', kerf: 0.5, trim: 1, allowRotation: true, cutDir: 'auto',
  minOffcutL: 120, minOffcutW: 60, remnantsFirst: true, defectsFirst: true, maxStages: 2, ...over,
});

export const piece = (id, w, h, qty, more = {}) => ({
  id, label: more.label ?? '', w, h, qty, orient: 'auto', shape: 'rect', notchW: 0, notchH: 0,
  group: '', veinEdge: 'w', veinAlign: 'start', ...more,
});

export const sheet = (id, w, h, qty, defects = []) => ({
  id, label: `${w}×${h}`, w, h, qty, cost: 0, enabled: true, defects,
});

function kitchen() {
  return {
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
    ],
    sheets: [
      sheet('s1', 330, 160, 4),
      sheet('s2', 300, 150, 2, [{ slabNo: 2, x: 140, y: 70, w: 6, h: 4 }]),
    ],
    settings: settings(),
  };
}

export function mixed(seed, rows, wMax, hMax, qtyMax) {
  const r = rng(seed);
  const out = [];
  for (let i = 0; i < rows; i++) {
    const w = Math.round(20 + r() * (wMax - 20));
    const h = Math.round(15 + r() * (hMax - 15));
    out.push(piece(`p${i + 1}`, w, h, 1 + Math.floor(r() * qtyMax)));
  }
  return out;
}

export function defectsOn(r, slabs, perSlab, w, h) {
  const out = [];
  for (const no of slabs)
    for (let i = 0; i < perSlab; i++)
      out.push({ slabNo: no, x: Math.round(10 + r() * (w - 30)), y: Math.round(10 + r() * (h - 30)), w: 2 + Math.round(r() * 6), h: 2 + Math.round(r() * 6) });
  return out;
}

export function order50(seed = 50, rowsSeed = 5050, rows = 25) {
  const r = rng(seed);
  const pieces = mixed(rowsSeed, rows, 150, 80, 3);
  let n = pieces.reduce((a, p) => a + p.qty, 0);
  for (let i = 0; n > 50; i = (i + 1) % pieces.length) if (pieces[i].qty > 1) { pieces[i].qty--; n--; }
  while (n < 50) { pieces[n % pieces.length].qty++; n++; }
  pieces[3] = { ...pieces[3], shape: 'L', w: 140, h: 70, notchW: 60, notchH: 30 };
  return {
    pieces,
    sheets: [sheet('s1', 330, 160, 6, defectsOn(r, [1, 2], 3, 330, 160)), sheet('s2', 300, 140, 3)],
    settings: settings({ maxStages: 0 }),
  };
}

export function holes200(seed = 200, rowsSeed = 2200, rows = 60) {
  const r = rng(seed);
  const pieces = mixed(rowsSeed, rows, 120, 70, 5);
  let n = pieces.reduce((a, p) => a + p.qty, 0);
  for (let i = 0; n > 200; i = (i + 1) % pieces.length) if (pieces[i].qty > 1) { pieces[i].qty--; n--; }
  while (n < 200) { pieces[n % pieces.length].qty++; n++; }
  for (let i = 0; i < pieces.length; i += 4) {
    const p = pieces[i];
    p.w = Math.max(p.w, 50); p.h = Math.max(p.h, 40);
    p.holes = i % 8 === 0
      ? [{ shape: 'circle', d: 20, center: true, fromBack: 8 }]
      : [{ shape: 'rect', w: 24, h: 16, fromLeft: 10, fromBack: 10 }];
  }
  return {
    pieces,
    sheets: [sheet('s1', 330, 160, 16, defectsOn(r, [1, 2, 3, 4, 5, 6], 2, 330, 160)), sheet('s2', 300, 150, 6)],
    settings: settings({ holesFirst: true }),
  };
}

export function large(seed = 400, rowsSeed = 4400, rows = 90) {
  const r = rng(seed);
  const pieces = mixed(rowsSeed, rows, 110, 60, 8);
  let n = pieces.reduce((a, p) => a + p.qty, 0);
  while (n < 420) { pieces[n % pieces.length].qty++; n++; }
  return {
    pieces,
    sheets: [
      sheet('s1', 330, 160, 12, defectsOn(r, [1, 4, 7], 2, 330, 160)),
      sheet('s2', 320, 155, 6),
      sheet('s3', 300, 140, 8, defectsOn(r, [2], 1, 300, 140)),
    ],
    settings: settings(),
  };
}

const jobs = { kitchen: kitchen(), 'order50-defects': order50(), 'holes200': holes200(), large: large() };
if (process.argv[1] === fileURLToPath(import.meta.url)) for (const [name, job] of Object.entries(jobs)) {
  writeFileSync(join(HERE, `${name}.json`), JSON.stringify(job, null, 1) + '\n');
  const parts = job.pieces.reduce((a, p) => a + p.qty, 0);
  console.log(`${name}: ${parts} parts, ${job.sheets.reduce((a, s) => a + s.qty, 0)} slabs`);
}
