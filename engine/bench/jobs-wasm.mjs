// Whole jobs natively and in wasm under node: the engine's own time, slabs used and utilisation.
//   node engine/bench/jobs-wasm.mjs [job ...]     (names from engine/bench/jobs or paths to job files; default all bench jobs)
// PLANKORA_JOB_CLOCK and PLANKORA_WASM name other builds of the native timer (job_clock, built
// beside the runner) and of the module.
// BENCH_RUNS (default 7) x BENCH_REPEATS (default 3) pairs per job: one native run and one wasm
// run right after each other, in turn which goes first. This machine's speed shifts within a
// second by as much as the two sides differ, so runs taken apart can meet different machines; the
// ratio is the median of the pairs' own ratios, and the times printed are the medians per side.
// Both sides time the same work by the same clocks: the job's text in, runJob's steps (the run
// driver's 70 ms slices), the report's text out, each run timed in-process after an untimed run of
// the job in the same process and the settling below, by the monotonic clock (steady_clock
// natively, performance.now() here) and by the process's CPU time (getrusage on both sides). The
// ratio is taken on wall time: node's CPU time also counts its compiler and collector threads,
// which keep working beside warm runs; the CPU figures are printed after it, and tell how busy the
// machine was when they part.
// "first" is the job's first run in a freshly made module, as on the page, where the engine still
// has to compile the hot functions to fast code. Prints figures only; a wasm result that is not
// byte for byte the native one is flagged.
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const JOBS = join(ROOT, 'engine/bench/jobs');
const CLOCK = process.env.PLANKORA_JOB_CLOCK || join(ROOT, 'build/bench/engine/job_clock');
const RUNS = Number(process.env.BENCH_RUNS || 7);
const REPEATS = Number(process.env.BENCH_REPEATS || 3);
const require = createRequire(import.meta.url);
const WASM = process.env.PLANKORA_WASM || join(ROOT, 'build/wasm/engine/plankora_engine.js');
const makeModule = require(WASM);
if (!existsSync(CLOCK)) throw new Error(`${CLOCK} is missing: cmake --build build/bench --target job_clock`);

const args = process.argv.slice(2);
const files = (args.length ? args : readdirSync(JOBS).filter((f) => f.endsWith('.json')).sort())
  .map((a) => (existsSync(a) ? a : join(JOBS, a.endsWith('.json') ? a : `${a}.json`)));

// Both sides run on one processor (BENCH_CPU, default the last; "none" for any): on this
// machine processors differ in speed from minute to minute, and a process keeps to the one it
// started on, so two sides on two processors read as far apart as ×0.9 and ×1.9 for one build.
// Only node's main thread is pinned; its compiler and collector threads run elsewhere.
const PIN = process.env.BENCH_CPU === 'none' ? '' : process.env.BENCH_CPU || String(cpus().length - 1);
if (PIN !== '') execFileSync('taskset', ['-pc', PIN, String(process.pid)], { stdio: 'ignore' });
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// The native timer kept running for one job: run() times one more run, done() ends it and gives
// the last result text.
async function nativeClock(file) {
  const child = PIN === '' ? spawn(CLOCK, [file], { stdio: ['pipe', 'pipe', 'inherit'] })
    : spawn('taskset', ['-c', PIN, CLOCK, file], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const r = await lines.next();
    if (r.done) throw new Error(`${CLOCK} ${file} ended early`);
    return r.value;
  };
  if ((await next()) !== 'ready') throw new Error(`${CLOCK} ${file} did not start`);
  return {
    async run() {
      child.stdin.write('run\n');
      const [wall, cpu] = (await next()).split(' ').map(Number);
      return { wall, cpu };
    },
    async done() {
      child.stdin.end();
      const text = [];
      for (let r = await lines.next(); !r.done; r = await lines.next()) text.push(r.value);
      return text.join('\n');
    },
  };
}
const cpuMs = (u) => (u.user + u.system) / 1000;

// The runner's work in the module: the job's text split as runJob splits it, the optimizer object
// stepped as the run driver steps it, the report as the runner writes it.
function wasmOnce(mod, input) {
  const c = process.cpuUsage();
  const t = performance.now();
  const job = JSON.parse(input);
  const settings = JSON.stringify(job.settings);
  const o = mod.createOptimizer(JSON.stringify(job.pieces), JSON.stringify(job.sheets), settings);
  let text;
  try {
    while (!JSON.parse(o.step(70)).done);
    text = o.report(settings);
  } finally {
    o.delete();
  }
  return { wall: performance.now() - t, cpu: cpuMs(process.cpuUsage(c)), text };
}

// After its first run the module is still being compiled to fast code on node's background
// threads, for about half a second: a short job's runs in that time time that compile (the
// process's CPU then runs ahead of the wall clock), not the engine. Both sides run untimed, in
// turn, until the wasm runs have gone on for SETTLE_MS and their CPU has come back to their wall
// time, or SETTLE_MAX_MS has passed.
const SETTLE_MS = Number(process.env.SETTLE_MS || 1000);
const SETTLE_MAX_MS = Number(process.env.SETTLE_MAX_MS || 8000);
async function settle(mod, input, native) {
  const t0 = performance.now();
  for (let quiet = 0; quiet < 3 && performance.now() - t0 < SETTLE_MAX_MS;) {
    await native.run();
    const w = wasmOnce(mod, input);
    quiet = performance.now() - t0 >= SETTLE_MS && w.cpu <= 1.05 * w.wall + 0.2 ? quiet + 1 : 0;
  }
}

console.log(`native ${CLOCK}, wasm ${WASM}: wall (CPU) ms, medians of ${RUNS} x ${REPEATS} pairs${PIN === '' ? '' : ` on processor ${PIN}`}; load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const ratios = [];
for (const file of files) {
  const input = readFileSync(file, 'utf8');
  const job = JSON.parse(input);
  const parts = job.pieces.reduce((a, p) => a + Number(p.qty), 0);
  const mod = await makeModule();
  const first = wasmOnce(mod, input);
  const native = await nativeClock(file);
  await settle(mod, input, native);
  const nat = { wall: [], cpu: [] }, was = { wall: [], cpu: [] }, pair = { wall: [], cpu: [] };
  let same = true, wasmText;
  for (let i = 0; i < RUNS * REPEATS; i++) {
    let n, w;
    if (i % 2) {
      w = wasmOnce(mod, input);
      n = await native.run();
    } else {
      n = await native.run();
      w = wasmOnce(mod, input);
    }
    for (const k of ['wall', 'cpu']) {
      nat[k].push(n[k]);
      was[k].push(w[k]);
      pair[k].push(w[k] / n[k]);
    }
    wasmText ??= w.text;
    same &&= w.text === wasmText;
  }
  const nativeText = await native.done();
  same &&= wasmText === nativeText;
  const ratio = (k) => median(pair[k]);
  ratios.push(ratio('wall'));
  const m = JSON.parse(nativeText).m || {};
  const fig = (v) => `${median(v.wall).toFixed(1).padStart(6)} (${median(v.cpu).toFixed(1)}) ms`;
  console.log(`${basename(file, '.json').padEnd(16)} ${String(parts).padStart(4)} parts  native ${fig(nat)}  wasm ${fig(was)}  x${ratio('wall').toFixed(2)} (x${ratio('cpu').toFixed(2)})  first ${first.wall.toFixed(0)} (${first.cpu.toFixed(0)}) ms  slabs ${m.sheets}  util ${(100 * (m.util || 0)).toFixed(1)} %${same ? '' : '  (wasm differs!)'}`);
}
if (ratios.length > 1) console.log(`wasm / native: worst x${Math.max(...ratios).toFixed(2)}, median x${median(ratios).toFixed(2)}`);
