// Records the whole results of the record's jobs: make record (or node engine/tests/record/record.mjs)
// Runs every job in jobs/ through the native runner to the end and writes expected.json: the SHA-256
// of each job's exact RunResult bytes (the runner's answer without its final newline), with a few
// counts that make a changed result easy to read. Re-record only on purpose, in a commit of its own
// whose message names the jobs that changed and why.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, '../../..');
const NATIVE = process.env.PLANKORA_ENGINE ?? join(ROOT, 'build/native/engine/plankora-engine');
if (!existsSync(NATIVE)) throw new Error(`${NATIVE} is missing: run make native`);

/** The counts kept beside a result's hash. */
export function summary(text) {
  const r = JSON.parse(text);
  if (r.error) return { error: r.error };
  let placed = 0;
  for (const L of r.layouts) placed += L.placements.length;
  return { sheets: r.layouts.length, placed, unplaced: r.unplaced.length, oversize: r.oversize.length, issues: r.issues.length };
}

const JOBS = join(HERE, 'jobs');
const old = existsSync(join(HERE, 'expected.json')) ? JSON.parse(readFileSync(join(HERE, 'expected.json'), 'utf8')) : {};
const out = {};
for (const name of readdirSync(JOBS).filter((f) => f.endsWith('.json')).sort()) {
  const text = execFileSync(NATIVE, ['run', '--step-ms', '1e9'], { input: readFileSync(join(JOBS, name)), maxBuffer: 1 << 28 })
    .toString().replace(/\n$/, '');
  const entry = { sha256: createHash('sha256').update(text, 'utf8').digest('hex'), bytes: Buffer.byteLength(text), ...summary(text) };
  out[name] = entry;
  const was = old[name];
  const state = !was ? 'new' : was.sha256 === entry.sha256 ? 'same' : 'CHANGED';
  console.log(`${state.padEnd(7)} ${name}: ${JSON.stringify(summary(text))}${state === 'CHANGED' ? ` was ${JSON.stringify({ ...was, sha256: undefined })}` : ''}`);
}
for (const name of Object.keys(old)) if (!out[name]) console.log(`gone    ${name}`);
writeFileSync(join(HERE, 'expected.json'), JSON.stringify(out, null, 1) + '\n');
