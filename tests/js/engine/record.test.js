// The record of whole results in wasm: every job in engine/tests/record/jobs, stepped as the page
// steps it (70 ms slices), must end in exactly the RunResult bytes recorded in
// engine/tests/record/expected.json. Re-record on purpose only: make record.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { ROOT, loadWasm, wasmRun } from './lib.js';

const DIR = join(ROOT, 'engine/tests/record');
const expected = JSON.parse(readFileSync(join(DIR, 'expected.json'), 'utf8'));
const names = readdirSync(join(DIR, 'jobs')).filter((f) => f.endsWith('.json')).sort();
const mod = await loadWasm();

test('every job has a recorded result and every recorded result its job', () => {
  assert.deepEqual(Object.keys(expected).sort(), names);
});

for (const name of names) {
  test(`record ${name}: the wasm result is the recorded one`, () => {
    const job = JSON.parse(readFileSync(join(DIR, 'jobs', name), 'utf8'));
    const text = wasmRun(mod, job, 70);
    const sha = createHash('sha256').update(text, 'utf8').digest('hex');
    if (sha !== expected[name]?.sha256) {
      const r = JSON.parse(text);
      const now = r.error ? { error: r.error } : {
        sheets: r.layouts.length, placed: r.layouts.reduce((a, L) => a + L.placements.length, 0),
        unplaced: r.unplaced.length, oversize: r.oversize.length, issues: r.issues.length,
      };
      assert.fail(`${name}: the whole result changed\n  now ${JSON.stringify(now)}, ${Buffer.byteLength(text)} bytes\n  was ${JSON.stringify(expected[name])}`);
    }
  });
}
