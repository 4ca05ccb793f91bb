// The public bin-packing instances of ../shared/anchors/data (or $PLANKORA_ANCHORS) as engine
// jobs: 3 stages, no kerf or trim, identical items as one row with a quantity.
//   node engine/bench/anchor-jobs.mjs OUT_DIR [max-items]     (default 100: all 500 instances)
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
// A worktree under wt/ finds the data one level further up.
export const DATA = process.env.PLANKORA_ANCHORS ||
  [join(ROOT, '../shared/anchors/data'), join(ROOT, '../../shared/anchors/data')].find((d) => existsSync(d)) || join(ROOT, '../shared/anchors/data');

const rows = (file) => readFileSync(file, 'utf8').trim().split(/\r?\n/).slice(1).map((l) => l.split(','));

// [{ path, n, bestBins, job }] for the instances with at most maxItems items; [] without the data.
export function anchorJobs(maxItems) {
  if (!existsSync(join(DATA, 'data_bin_packing_3nhr.csv'))) return [];
  const out = [];
  for (const [path, bestBins] of rows(join(DATA, 'data_bin_packing_3nhr.csv'))) {
    const n = Number(/_(\d+)_\d+$/.exec(path)[1]);
    if (n > maxItems) continue;
    const items = rows(join(DATA, `${path}_items.csv`));
    const [[, bw, bh]] = rows(join(DATA, `${path}_bins.csv`));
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
    out.push({ path, n, bestBins: Number(bestBins), job });
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dir, max = '100'] = process.argv.slice(2);
  mkdirSync(dir, { recursive: true });
  for (const a of anchorJobs(Number(max))) writeFileSync(join(dir, `${a.path.replace(/[/.]/g, '_')}.json`), JSON.stringify(a.job));
}
