// Shared by the engine's node tests: the wasm module, the native runner and the job fixtures.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../../..');
export const NATIVE = join(ROOT, 'build/native/engine/plankora-engine');
const WASM = join(ROOT, 'build/wasm/engine/plankora_engine.js');
export const JOBS = join(ROOT, 'engine/bench/jobs');

const require = createRequire(import.meta.url);

/** A fresh instance of the wasm module (the build's own unless `path` names another). */
export function loadWasm(path = WASM) {
  if (!existsSync(path)) throw new Error(`${path} is missing: run make wasm`);
  return require(path)();
}

export function jobNames() {
  return readdirSync(JOBS).filter((f) => f.endsWith('.json')).sort();
}

export const jobText = (name) => readFileSync(join(JOBS, name), 'utf8');

/** The native runner's answer to a job, as text (the build's own runner unless `engine` names another). */
export function nativeRun(jobJson, stepMs, engine = NATIVE) {
  const args = ['run'];
  if (stepMs !== undefined) args.push('--step-ms', String(stepMs));
  return execFileSync(engine, args, { input: jobJson, maxBuffer: 1 << 28 }).toString().trimEnd();
}

/** One native boundary call, as text. */
export function nativeCall(name, argsJson) {
  return execFileSync(NATIVE, [name], { input: argsJson, maxBuffer: 1 << 28 }).toString().trimEnd();
}

/**
 * The same job through the wasm module's own optimizer object, stepped as the run driver steps
 * it, then measured and checked by the same boundary call the runner makes.
 */
export function wasmRun(mod, job, stepMs = 70) {
  const settings = JSON.stringify(job.settings);
  const o = mod.createOptimizer(JSON.stringify(job.pieces), JSON.stringify(job.sheets), settings);
  try {
    if (o.error()) return JSON.stringify({ error: o.error() });
    for (let i = 0; ; i++) {
      const r = JSON.parse(o.step(stepMs));
      if (r.error) return JSON.stringify(r);
      if (r.done) break;
      if (i > 1e6) throw new Error('the optimizer never finished');
    }
    return mod.callJson('runReport', `[${o.finalize()},${settings}]`);
  } finally {
    o.delete();
  }
}
