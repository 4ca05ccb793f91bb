// Solution quality on public 2D bin-packing instances: slabs used by the engine against the best
// known 3-stage guillotine values (rotation allowed). Prints figures only.
//   node engine/bench/anchors.mjs [max-items]      (default 40: the instances with 20 and 40 items)
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { DATA, anchorJobs } from './anchor-jobs.mjs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const NATIVE = process.env.PLANKORA_ENGINE || join(ROOT, 'build/bench/engine/plankora-engine');
const MAX_ITEMS = Number(process.argv[2] || 40);

if (!existsSync(join(DATA, 'data_bin_packing_3nhr.csv'))) {
  console.log(`anchors: no instances at ${DATA}; skipped`);
  process.exit(0);
}

const byClass = new Map();
let total = 0, totalBest = 0, count = 0;
for (const { path, bestBins, job } of anchorJobs(MAX_ITEMS)) {
  const out = JSON.parse(execFileSync(NATIVE, ['run'], { input: JSON.stringify(job), maxBuffer: 1 << 28 }).toString());
  const used = out.layouts.length;
  const cls = path.split('/')[1].slice(0, 8);
  const c = byClass.get(cls) || { used: 0, best: 0, n: 0, unplaced: 0 };
  c.used += used; c.best += bestBins; c.n += 1; c.unplaced += out.unplaced.length + out.oversize.length;
  byClass.set(cls, c);
  total += used; totalBest += bestBins; count += 1;
}
console.log(`anchors: ${count} instances with up to ${MAX_ITEMS} items, 3 stages, no kerf or trim`);
for (const [cls, c] of [...byClass].sort()) {
  console.log(`  ${cls}  ${String(c.n).padStart(3)} instances  slabs ${String(c.used).padStart(5)}  best known ${String(c.best).padStart(5)}  (+${((c.used / c.best - 1) * 100).toFixed(1)} %)${c.unplaced ? `  unplaced ${c.unplaced}` : ''}`);
}
console.log(`  all       ${String(count).padStart(3)} instances  slabs ${String(total).padStart(5)}  best known ${String(totalBest).padStart(5)}  (+${((total / totalBest - 1) * 100).toFixed(1)} %)`);
