// Engine speed against a base build, both timed in the same run: the 500 classic instances,
// the bench jobs, the seeded sets of every kind and the growth jobs. Prints figures only.
//   node engine/bench/speed.mjs BASE_ENGINE NEW_ENGINE
// BENCH_RUNS (default 3): runs per job, medians taken, base and new in turn; BENCH_SEEDED (default
// 100): jobs per kind; BENCH_GROWTH (default "1000,2000,4000,8000"): distinct-row counts;
// BENCH_COPIES (default 100000): copies of one part, 0 for none.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, openSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { anchorJobs } from './anchor-jobs.mjs';
import { KINDS, copiesOfOne, distinctRows } from './seeded-jobs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const [BASE, NEW] = process.argv.slice(2);
if (!BASE || !NEW) {
  console.error('usage: node engine/bench/speed.mjs BASE_ENGINE NEW_ENGINE');
  process.exit(2);
}
const RUNS = Number(process.env.BENCH_RUNS || 3);
const PER_KIND = Number(process.env.BENCH_SEEDED || 100);
const GROWTH = (process.env.BENCH_GROWTH ?? '1000,2000,4000,8000').split(',').filter(Boolean).map(Number);
const COPIES = Number(process.env.BENCH_COPIES ?? 100000);
const DIR = join(tmpdir(), `plankora-speed-${process.pid}`);
mkdirSync(DIR, { recursive: true });

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (s) => `${(s * 1000).toFixed(0)} ms`;
const x = (a, b) => `x${(a / b).toFixed(2)}`;

// One run: user + system CPU seconds and peak memory (KiB) of the engine, by /usr/bin/time.
function once(engine, file) {
  const timeFile = join(DIR, 'time');
  const fd = openSync(file, 'r');
  const r = spawnSync('/usr/bin/time', ['-f', '%U %S %M', '-o', timeFile, engine, 'run'], { stdio: [fd, 'ignore', 'ignore'] });
  closeSync(fd);
  if (r.status !== 0) throw new Error(`${engine} failed on ${file}`);
  const [u, s, m] = readFileSync(timeFile, 'utf8').trim().split(/\s+/).map(Number);
  return { cpu: u + s, rss: m };
}
// Wall seconds of one run (finer than the CPU accounting for short jobs).
function wall(engine, file) {
  const fd = openSync(file, 'r');
  const t = performance.now();
  const r = spawnSync(engine, ['run'], { stdio: [fd, 'ignore', 'ignore'] });
  closeSync(fd);
  if (r.status !== 0) throw new Error(`${engine} failed on ${file}`);
  return (performance.now() - t) / 1000;
}
// Median wall seconds of base and new on one job, run in turn.
function pair(file, runs = RUNS) {
  const a = [], b = [];
  for (let i = 0; i < runs; i++) { a.push(wall(BASE, file)); b.push(wall(NEW, file)); }
  return { base: median(a), cur: median(b) };
}
function writeJobs(sub, jobs) {
  const d = join(DIR, sub);
  mkdirSync(d, { recursive: true });
  return jobs.map(([name, job]) => { const f = join(d, `${name}.json`); writeFileSync(f, JSON.stringify(job)); return f; });
}
// CPU seconds (user + system, by /usr/bin/time) of one engine running a whole set, job after job.
function setOnce(engine, list) {
  const timeFile = join(DIR, 'time-set');
  const loop = `while read f; do "${engine}" run < "$f" > /dev/null || exit 1; done < "${list}"`;
  const r = spawnSync('/usr/bin/time', ['-f', '%U %S', '-o', timeFile, 'sh', '-c', loop], { stdio: 'ignore' });
  if (r.status !== 0) throw new Error(`${engine} failed on a job of ${list}`);
  const [u, sys] = readFileSync(timeFile, 'utf8').trim().split(/\s+/).slice(-2).map(Number);
  return u + sys;
}
// Total CPU of a whole set, base and new in turn (medians of RUNS).
function setCpu(files) {
  const list = join(DIR, `list-${Math.random().toString(36).slice(2)}`);
  writeFileSync(list, files.join('\n') + '\n');
  const base = [], cur = [];
  for (let i = 0; i < RUNS; i++) {
    base.push(setOnce(BASE, list));
    cur.push(setOnce(NEW, list));
  }
  return { cur: median(cur), base: median(base) };
}

console.log(`engine speed: base ${BASE}\n              new  ${NEW}\n  medians of ${RUNS} runs, base and new in turn; ratio = base / new (higher is faster)`);

// 1. The classic instances.
const anchors = writeJobs('anchors', anchorJobs(100).map((a) => [a.path.replace(/[/.]/g, '_'), a.job]));
if (anchors.length) {
  const t = setCpu(anchors);
  console.log(`classic instances: ${anchors.length}, CPU in total  base ${t.base.toFixed(2)} s  new ${t.cur.toFixed(2)} s  ${x(t.base, t.cur)}`);
  // A single instance takes a few ms, about what the machine's noise is, so one that comes out
  // slower is timed again with more runs before it counts.
  let worst = null, slower = 0, first = 0;
  for (const f of anchors) {
    let p = pair(f);
    if (p.cur > p.base) { first++; p = pair(f, 4 * RUNS + 1); }
    if (p.cur > p.base) slower++;
    if (!worst || p.cur / p.base > worst.cur / worst.base) worst = { ...p, f };
  }
  console.log(`  per instance (wall): ${slower} of ${anchors.length} slower than base (${first} before timing them again); least gain ${x(worst.base, worst.cur)} (${ms(worst.base)} -> ${ms(worst.cur)}, ${worst.f.split('/').pop()})`);
} else console.log('classic instances: no data; skipped');

// 2. The bench jobs and the seeded sets.
const fixtures = readdirSync(join(ROOT, 'engine/bench/jobs')).filter((f) => f.endsWith('.json'));
for (const f of fixtures) {
  const p = pair(join(ROOT, 'engine/bench/jobs', f), Math.max(RUNS, 5));
  console.log(`job ${f.slice(0, -5).padEnd(16)} base ${ms(p.base).padStart(8)}  new ${ms(p.cur).padStart(8)}  ${x(p.base, p.cur)}`);
}
for (const [kind, make] of PER_KIND > 0 ? Object.entries(KINDS) : []) {
  const files = writeJobs(`seeded-${kind}`, Array.from({ length: PER_KIND }, (_, i) => [`${kind}-${i}`, make(1000 * (Object.keys(KINDS).indexOf(kind) + 1) + i)]));
  const ps = files.map((f) => pair(f, 1));
  const sb = Math.max(...ps.map((p) => p.base)), sc = Math.max(...ps.map((p) => p.cur));
  // The slowest jobs once more, for medians.
  const top = [...ps.keys()].sort((a, b) => Math.max(ps[b].base, ps[b].cur) - Math.max(ps[a].base, ps[a].cur)).slice(0, 3);
  for (const i of top) ps[i] = pair(files[i]);
  const mb = Math.max(...ps.map((p) => p.base)), mc = Math.max(...ps.map((p) => p.cur));
  console.log(`seeded ${kind.padEnd(9)} ${PER_KIND} jobs  slowest base ${ms(mb)}  new ${ms(mc)}  ${x(mb, mc)}  (single runs: ${ms(sb)} / ${ms(sc)})`);
}

// 3. Growth.
for (const n of GROWTH) {
  const [f] = writeJobs('growth', [[`rows-${n}`, distinctRows(n)]]);
  const a = once(BASE, f), b = once(NEW, f);
  console.log(`growth ${String(n).padStart(6)} distinct rows  base ${a.cpu.toFixed(2)} s  new ${b.cpu.toFixed(2)} s  ${x(a.cpu, b.cpu)}`);
}
if (COPIES > 0) {
  const [f] = writeJobs('growth', [[`copies-${COPIES}`, copiesOfOne(COPIES)]]);
  const a = once(BASE, f), b = once(NEW, f);
  console.log(`growth ${COPIES} copies of one part  base ${a.cpu.toFixed(2)} s ${(a.rss / 1024).toFixed(0)} MiB  new ${b.cpu.toFixed(2)} s ${(b.rss / 1024).toFixed(0)} MiB  ${x(a.cpu, b.cpu)}, memory ${x(a.rss, b.rss)}`);
}
