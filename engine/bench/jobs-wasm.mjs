// Whole jobs natively and in wasm under node: the engine's own time, slabs used and utilisation.
//   node engine/bench/jobs-wasm.mjs [job ...]     (names from engine/bench/jobs or paths to job files; default all bench jobs)
// PLANKORA_ENGINE and PLANKORA_WASM name other builds of the runner and the module.
// BENCH_RUNS (default 5): runs per job, native and wasm in turn, medians taken.
// Both figures are CPU time (user + system; the machine is shared, so wall time mostly measures the
// neighbours) over the same work: the job's JSON text in, the optimizer stepped in 70 ms slices, the
// report's JSON text out, written by the same boundary code in both (the optimizer's report, as
// the runner writes it). The native figure is the runner's CPU less its CPU on a call that does
// nothing (process start and exit, measured the same way). The wasm figure is node's CPU from the
// job's texts to the report's text, after the module has been compiled and warmed up on the job:
// the engine compiles a function to fast code only once it has run a while, so the job's first
// run, printed apart as "first", pays for that compiling, as a page's first run does. Prints
// figures only; a wasm result that is not byte for byte the native one is flagged.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const JOBS = join(ROOT, 'engine/bench/jobs');
const NATIVE = process.env.PLANKORA_ENGINE || join(ROOT, 'build/bench/engine/plankora-engine');
const RUNS = Number(process.env.BENCH_RUNS || 5);
const require = createRequire(import.meta.url);
const WASM = process.env.PLANKORA_WASM || join(ROOT, 'build/wasm/engine/plankora_engine.js');
const mod = await require(WASM)();

const args = process.argv.slice(2);
const files = (args.length ? args : readdirSync(JOBS).filter((f) => f.endsWith('.json')).sort())
  .map((a) => (existsSync(a) ? a : join(JOBS, a.endsWith('.json') ? a : `${a}.json`)));

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// CPU ms of one native call, and its answer. The shell's `times` gives its children's CPU to the
// millisecond, finer than /usr/bin/time.
function nativeOnce(argv, input) {
  const r = spawnSync('bash', ['-c', '"$0" "$@" && times >&2', NATIVE, ...argv], { input, maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`${NATIVE} ${argv.join(' ')} failed: ${r.stderr}`);
  const children = r.stderr.toString().trim().split('\n').pop();
  const ms = children.split(/\s+/).reduce((a, t) => { const [, m, s] = /^(\d+)m([\d.]+)s$/.exec(t); return a + 60000 * m + 1000 * s; }, 0);
  return { ms, text: r.stdout.toString().trimEnd() };
}
const cpuMs = (u) => (u.user + u.system) / 1000;

// The same job through the module's optimizer object, as the run driver steps it.
function wasmOnce(texts) {
  const t = process.cpuUsage();
  const o = mod.createOptimizer(texts.pieces, texts.sheets, texts.settings);
  let text;
  try {
    while (!JSON.parse(o.step(70)).done);
    text = o.report(texts.settings);
  } finally {
    o.delete();
  }
  return { ms: cpuMs(process.cpuUsage(t)), text };
}

const startMs = median(Array.from({ length: 4 * RUNS + 1 }, () => nativeOnce(['buildUnits'], '[[],{}]').ms));
const textsOf = (job) => ({ pieces: JSON.stringify(job.pieces), sheets: JSON.stringify(job.sheets), settings: JSON.stringify(job.settings) });
wasmOnce(textsOf(JSON.parse(readFileSync(join(JOBS, 'kitchen.json'), 'utf8')))); // warm the compiler up

console.log(`native ${NATIVE}: start-up ${startMs.toFixed(1)} ms CPU, taken off each native run; CPU ms, medians of ${RUNS} runs`);
const ratios = [];
for (const file of files) {
  const input = readFileSync(file, 'utf8');
  const job = JSON.parse(input);
  const texts = textsOf(job);
  const parts = job.pieces.reduce((a, p) => a + Number(p.qty), 0);
  const nat = [], was = [];
  let same = true, nativeText;
  const first = wasmOnce(texts).ms;
  for (let i = 0; i < RUNS; i++) {
    const n = nativeOnce(['run'], input);
    const w = wasmOnce(texts);
    nat.push(n.ms - startMs);
    was.push(w.ms);
    nativeText = n.text;
    same &&= w.text === n.text;
  }
  const nativeMs = Math.max(median(nat), 0.1), wasmMs = median(was);
  ratios.push(wasmMs / nativeMs);
  const m = JSON.parse(nativeText).m || {};
  console.log(`${basename(file, '.json').padEnd(16)} ${String(parts).padStart(5)} parts  native ${nativeMs.toFixed(1).padStart(7)} ms  wasm ${wasmMs.toFixed(1).padStart(7)} ms (x${(wasmMs / nativeMs).toFixed(2)}, first ${first.toFixed(0)} ms)  slabs ${m.sheets}  util ${(100 * (m.util || 0)).toFixed(1)} %${same ? '' : '  (wasm differs!)'}`);
}
if (ratios.length > 1) console.log(`wasm / native: worst x${Math.max(...ratios).toFixed(2)}, median x${median(ratios).toFixed(2)}`);
