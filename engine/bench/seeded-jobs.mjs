// Seeded sets of generated jobs for the benchmarks and the byte-identity comparison.
//   node engine/bench/seeded-jobs.mjs OUT_DIR [per-kind]     (default 100 jobs of each kind)
// Kinds: kitchen (8-15 parts, an L counter, a vein group), order50 (50 parts, defects, no stage
// limit), holes200 (200 parts with holes, holes first, defects), large (400+ parts, 3 slab types).
// The same seed gives the same files every time.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as fixed from './jobs/make-jobs.mjs';
import { defectsOn, mixed, piece, rng, settings, sheet } from './jobs/make-jobs.mjs';

const int = (r, a, b) => a + Math.floor(r() * (b - a + 1));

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

// The bench fixtures' generators with other seeds and row counts.
const order50 = (seed) => { const r = rng(seed); return fixed.order50(seed, int(r, 1, 2 ** 30), int(r, 18, 30)); };
const holes200 = (seed) => { const r = rng(seed); return fixed.holes200(seed, int(r, 1, 2 ** 30), int(r, 45, 70)); };
const large = (seed) => { const r = rng(seed); return fixed.large(seed, int(r, 1, 2 ** 30), int(r, 70, 110)); };

export const KINDS = { kitchen, order50, holes200, large };

// Growth: n distinct rows of one copy each on one slab type with stock enough for all.
export function distinctRows(n, seed = 7) {
  const r = rng(seed);
  const pieces = mixed(Math.floor(r() * 2 ** 31), n, 110, 60, 1);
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
