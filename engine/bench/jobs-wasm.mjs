// Whole jobs natively and in wasm under node: wall time, slabs used and utilisation.
//   node engine/bench/jobs-wasm.mjs [job ...]     (jobs from engine/bench/jobs, default all)
// Prints figures only.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const JOBS = join(ROOT, 'engine/bench/jobs');
const NATIVE = process.env.PLANKORA_ENGINE || join(ROOT, 'build/bench/engine/plankora-engine');
const require = createRequire(import.meta.url);
const mod = await require(join(ROOT, 'build/wasm/engine/plankora_engine.js'))();

const names = process.argv.length > 2 ? process.argv.slice(2) : readdirSync(JOBS).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5));

function wasmRun(job) {
  const st = JSON.stringify(job.settings);
  const o = mod.createOptimizer(JSON.stringify(job.pieces), JSON.stringify(job.sheets), st);
  try {
    while (!JSON.parse(o.step(70)).done);
    return JSON.parse(mod.callJson('runReport', `[${o.finalize()},${st}]`));
  } finally {
    o.delete();
  }
}

wasmRun(JSON.parse(readFileSync(join(JOBS, 'kitchen.json'), 'utf8'))); // warm the compiler up
for (const name of names) {
  const text = readFileSync(join(JOBS, `${name}.json`), 'utf8');
  const job = JSON.parse(text);
  const parts = job.pieces.reduce((a, p) => a + Number(p.qty), 0);
  let t = performance.now();
  const nat = JSON.parse(execFileSync(NATIVE, ['run'], { input: text, maxBuffer: 1 << 28 }).toString());
  const nativeMs = performance.now() - t;
  t = performance.now();
  const w = wasmRun(job);
  const wasmMs = performance.now() - t;
  const m = nat.m || {};
  console.log(`${name.padEnd(16)} ${String(parts).padStart(4)} parts  native ${nativeMs.toFixed(0).padStart(6)} ms  wasm ${wasmMs.toFixed(0).padStart(6)} ms (x${(wasmMs / nativeMs).toFixed(2)})  slabs ${m.sheets}  util ${(100 * (m.util || 0)).toFixed(1)} %${w.m && w.m.sheets === m.sheets ? '' : '  (wasm differs!)'}`);
}
