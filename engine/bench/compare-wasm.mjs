// Byte identity between the native runner and the wasm module: every bench job, every job of the
// record of whole results and the seeded sets of every kind (seeded-jobs.mjs), each run natively
// and in wasm (stepped as the run driver steps it), their result texts compared byte for byte.
//   node engine/bench/compare-wasm.mjs [per-kind]     (default 100 seeded jobs of each kind)
// PLANKORA_ENGINE and PLANKORA_WASM name other builds of the runner (default build/bench) and the
// module (default build/wasm); COMPARE_JOBS how many native runs at a time (default one per core
// but one, at most 6). Exit 0 only when every result is identical.
import { execFile, execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { ROOT, loadWasm, wasmRun } from '../../tests/js/engine/lib.js';

const NATIVE = process.env.PLANKORA_ENGINE || join(ROOT, 'build/bench/engine/plankora-engine');
const WASM = process.env.PLANKORA_WASM || join(ROOT, 'build/wasm/engine/plankora_engine.js');
const perKind = process.argv[2] || '100';

const SEEDED = join(ROOT, 'build/compare-wasm/seeded');
rmSync(SEEDED, { recursive: true, force: true });
mkdirSync(SEEDED, { recursive: true });
execFileSync(process.execPath, [join(ROOT, 'engine/bench/seeded-jobs.mjs'), SEEDED, perKind]);
const dirs = [join(ROOT, 'engine/bench/jobs'), join(ROOT, 'engine/tests/record/jobs'), SEEDED];
const files = dirs.flatMap((d) => readdirSync(d).filter((f) => f.endsWith('.json')).sort().map((f) => join(d, f)));

// The native results first, several at a time; the module then runs the jobs one by one.
const run = promisify(execFile);
const native = new Array(files.length);
let next = 0;
async function worker() {
  for (let i = next++; i < files.length; i = next++) {
    const child = run(NATIVE, ['run'], { maxBuffer: 1 << 28 });
    child.child.stdin.end(readFileSync(files[i]));
    native[i] = (await child.catch((e) => e)).stdout?.toString().trimEnd();
  }
}
const workers = Number(process.env.COMPARE_JOBS) || Math.max(1, Math.min(6, cpus().length - 1));
await Promise.all(Array.from({ length: workers }, worker));

const mod = await loadWasm(WASM);
let bad = 0;
files.forEach((f, i) => {
  const wasm = wasmRun(mod, JSON.parse(readFileSync(f, 'utf8')), 70);
  if (wasm !== native[i]) {
    bad++;
    console.log(`DIFFERS: ${f.slice(ROOT.length + 1)}`);
  }
});
console.log(`compare-wasm: ${files.length} jobs, ${bad} differ`);
process.exit(bad ? 1 : 0);
