// Seeded sets of generated jobs for the benchmarks and the byte-identity comparison.
//   node engine/bench/seeded-jobs.mjs OUT_DIR [per-kind]     (default 100 jobs of each kind)
// Kinds: kitchen (8-15 parts, an L counter, a vein group), order50 (50 parts, defects, no stage
// limit), holes200 (200 parts with holes, holes first, defects), large (400+ parts, 3 slab types).
// The same seed gives the same files every time.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}
const int = (r, a, b) => a + Math.floor(r() * (b - a + 1));

const settings = (over = {}) => ({
  unit: 'سم', mode: 'saw', kerf: 0.5, trim: 1, allowRotation: true, cutDir: 'auto',
  minOffcutL: 120, minOffcutW: 60, remnantsFirst: true, defectsFirst: true, maxStages: 2, ...over,
});
const piece = (id, w, h, qty, more = {}) => ({
  id, label: more.label ?? '', w, h, qty, orient: 'auto', shape: 'rect', notchW: 0, notchH: 0,
  group: '', veinEdge: 'w', veinAlign: 'start', ...more,
});
const sheet = (id, w, h, qty, defects = []) => ({ id, label: `${w}×${h}`, w, h, qty, cost: 0, enabled: true, defects });

function mixed(r, rows, wMax, hMax, qtyMax) {
  const out = [];
  for (let i = 0; i < rows; i++) {
    const w = Math.round(20 + r() * (wMax - 20));
    const h = Math.round(15 + r() * (hMax - 15));
    out.push(piece(`p${i + 1}`, w, h, 1 + Math.floor(r() * qtyMax)));
  }
  return out;
}
function defectsOn(r, slabs, perSlab, w, h) {
  const out = [];
  for (const no of slabs)
    for (let i = 0; i < perSlab; i++)
      out.push({ slabNo: no, x: Math.round(10 + r() * (w - 30)), y: Math.round(10 + r() * (h - 30)), w: 2 + Math.round(r() * 6), h: 2 + Math.round(r() * 6) });
  return out;
}
function toCount(pieces, n0) {
  let n = pieces.reduce((a, p) => a + p.qty, 0);
  for (let i = 0; n > n0; i = (i + 1) % pieces.length) if (pieces[i].qty > 1) { pieces[i].qty--; n--; }
  while (n < n0) { pieces[n % pieces.length].qty++; n++; }
}

function kitchen(seed) {
  const r = rng(seed);
  const target = int(r, 8, 15);
  const pieces = [];
  let n = 0;
  const add = (w, h, qty, more) => { pieces.push(piece(`p${pieces.length + 1}`, w, h, qty, more)); n += qty; };
  if (r() < 0.7) add(int(r, 200, 260), int(r, 90, 110), 1, { label: 'L counter', shape: 'L', notchW: int(r, 120, 180), notchH: int(r, 30, 45) });
  if (r() < 0.6) {
    const g = 'island', w = int(r, 120, 170);
    add(w, int(r, 80, 95), 1, { label: 'island top', group: g, veinEdge: 'w', veinAlign: ['start', 'center', 'end'][int(r, 0, 2)] });
    add(w, int(r, 35, 50), 1, { label: 'island side', group: g });
  }
  while (n < target) {
    const kind = int(r, 0, 3);
    const qty = Math.min(target - n, int(r, 1, 3));
    if (kind === 0) add(int(r, 100, 240), int(r, 55, 65), 1, { label: 'counter' });
    else if (kind === 1) add(int(r, 120, 240), int(r, 50, 65), 1, { label: 'splashback' });
    else if (kind === 2) add(int(r, 60, 130), int(r, 20, 30), qty, { label: 'sill' });
    else add(int(r, 40, 80), int(r, 25, 35), qty, { label: 'shelf', ...(r() < 0.3 ? { holes: [{ shape: 'circle', d: 5, center: true, fromBack: 8 }] } : {}) });
  }
  const defects = r() < 0.5 ? defectsOn(r, [int(r, 1, 2)], int(r, 1, 2), 300, 150) : [];
  return {
    pieces,
    sheets: [sheet('s1', 330, 160, int(r, 2, 5)), sheet('s2', 300, 150, int(r, 1, 3), defects)],
    settings: settings({ maxStages: [2, 2, 3, 0][int(r, 0, 3)] }),
  };
}

function order50(seed) {
  const r = rng(seed);
  const pieces = mixed(r, int(r, 18, 30), 150, 80, 3);
  toCount(pieces, 50);
  const l = int(r, 0, pieces.length - 1);
  pieces[l] = { ...pieces[l], shape: 'L', w: 140, h: 70, notchW: 60, notchH: 30 };
  return {
    pieces,
    sheets: [sheet('s1', 330, 160, 6, defectsOn(r, [1, 2], 3, 330, 160)), sheet('s2', 300, 140, 3)],
    settings: settings({ maxStages: 0 }),
  };
}

function holes200(seed) {
  const r = rng(seed);
  const pieces = mixed(r, int(r, 45, 70), 120, 70, 5);
  toCount(pieces, 200);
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

function large(seed) {
  const r = rng(seed);
  const pieces = mixed(r, int(r, 70, 110), 110, 60, 8);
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

export const KINDS = { kitchen, order50, holes200, large };

// Growth: n distinct rows of one copy each on one slab type with stock enough for all.
export function distinctRows(n, seed = 7) {
  const r = rng(seed);
  const pieces = mixed(r, n, 110, 60, 1);
  return { pieces, sheets: [sheet('s1', 330, 160, Math.ceil(n / 8) + 10)], settings: settings() };
}

// Growth: n copies of one part.
export function copiesOfOne(n) {
  return { pieces: [piece('p1', 60, 40, n)], sheets: [sheet('s1', 330, 160, Math.ceil(n / 18) + 10)], settings: settings() };
}

const [out, perKind = '100'] = process.argv.slice(2);
if (process.argv[1] === fileURLToPath(import.meta.url) && out) {
  mkdirSync(out, { recursive: true });
  for (const [name, make] of Object.entries(KINDS))
    for (let i = 0; i < Number(perKind); i++)
      writeFileSync(join(out, `${name}-${String(i).padStart(3, '0')}.json`), JSON.stringify(make(1000 * (Object.keys(KINDS).indexOf(name) + 1) + i)));
}
