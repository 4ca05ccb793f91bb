// Solution quality on public 2D bin-packing instances: slabs used by the engine against the best
// known 3-stage guillotine values (rotation allowed). Prints figures only.
//   node engine/bench/anchors.mjs [max-items]      (default 40: the instances with 20 and 40 items)
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const DATA = process.env.PLANKORA_ANCHORS || join(ROOT, '../shared/anchors/data');
const NATIVE = process.env.PLANKORA_ENGINE || join(ROOT, 'build/bench/engine/plankora-engine');
const MAX_ITEMS = Number(process.argv[2] || 40);

if (!existsSync(join(DATA, 'data_bin_packing_3nhr.csv'))) {
  console.log(`anchors: no instances at ${DATA}; skipped`);
  process.exit(0);
}

const rows = (file) => readFileSync(file, 'utf8').trim().split(/\r?\n/).slice(1).map((l) => l.split(','));
const best = rows(join(DATA, 'data_bin_packing_3nhr.csv'));

const byClass = new Map();
let total = 0, totalBest = 0, count = 0;
for (const [path, bestBins] of best) {
  const n = Number(/_(\d+)_\d+$/.exec(path)[1]);
  if (n > MAX_ITEMS) continue;
  const items = rows(join(DATA, `${path}_items.csv`));
  const [[, bw, bh]] = rows(join(DATA, `${path}_bins.csv`));
  // Identical items become one row with a quantity, as a workshop would type them.
  const sizes = new Map();
  for (const [, w, h] of items) sizes.set(`${w}x${h}`, (sizes.get(`${w}x${h}`) || 0) + 1);
  const job = {
    pieces: [...sizes].map(([k, qty], i) => {
      const [w, h] = k.split('x').map(Number);
      return { id: `p${i}`, label: '', w, h, qty, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start' };
    }),
    sheets: [{ id: 's1', label: '', w: Number(bw), h: Number(bh), qty: items.length, cost: 0, enabled: true, defects: [] }],
    settings: { unit: 'مم', mode: 'saw', kerf: 0, trim: 0, allowRotation: true, cutDir: 'auto', minOffcutL: 1e9, minOffcutW: 1e9, remnantsFirst: true, defectsFirst: true, maxStages: 3 },
  };
  const out = JSON.parse(execFileSync(NATIVE, ['run'], { input: JSON.stringify(job), maxBuffer: 1 << 28 }).toString());
  const used = out.layouts.length;
  const cls = path.split('/')[1].slice(0, 8);
  const c = byClass.get(cls) || { used: 0, best: 0, n: 0, unplaced: 0 };
  c.used += used; c.best += Number(bestBins); c.n += 1; c.unplaced += out.unplaced.length + out.oversize.length;
  byClass.set(cls, c);
  total += used; totalBest += Number(bestBins); count += 1;
}
console.log(`anchors: ${count} instances with up to ${MAX_ITEMS} items, 3 stages, no kerf or trim`);
for (const [cls, c] of [...byClass].sort()) {
  console.log(`  ${cls}  ${String(c.n).padStart(3)} instances  slabs ${String(c.used).padStart(5)}  best known ${String(c.best).padStart(5)}  (+${((c.used / c.best - 1) * 100).toFixed(1)} %)${c.unplaced ? `  unplaced ${c.unplaced}` : ''}`);
}
console.log(`  all       ${String(count).padStart(3)} instances  slabs ${String(total).padStart(5)}  best known ${String(totalBest).padStart(5)}  (+${((total / totalBest - 1) * 100).toFixed(1)} %)`);
