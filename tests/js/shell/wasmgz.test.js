// The page's copy of the engine's module: gzip in base64, inflated and compiled after start-up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflate, gzWasmFactory } from '../../../ui/shell/wasmgz.js';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../../..');
const WASM = join(ROOT, 'build/wasm/engine/plankora_engine.js');
const require = createRequire(import.meta.url);

function moduleParts() {
  if (!existsSync(WASM)) throw new Error(`${WASM} is missing: run make wasm`);
  const glue = readFileSync(WASM, 'utf8');
  const bytes = Buffer.from(glue.match(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/)[1], 'base64');
  return { factory: require(WASM), bytes, gz: gzipSync(bytes, { level: 9 }).toString('base64') };
}

test('the inflated copy is the module byte for byte, and the module it makes answers', async () => {
  const { factory, bytes, gz } = moduleParts();
  assert.ok(gz.length < bytes.length, 'the copy is the smaller one');
  assert.deepEqual(Buffer.from(await inflate(gz)), bytes);
  const mod = await gzWasmFactory(() => factory, gz)();
  const ask = (defs) => JSON.parse(mod.callJson('hasPocketL', JSON.stringify([defs])));
  assert.equal(ask([{ id: 'a', w: 10, h: 10, qty: 1 }]), false);
  assert.equal(ask([{ id: 'l', w: 100, h: 80, qty: 1, shape: 'L', notchW: 40, notchH: 30 }]), true);
});

test('a copy that cannot be inflated or compiled fails the start, it never leaves it waiting', async () => {
  const { factory, bytes } = moduleParts();
  const cases = [
    ['cut short', gzipSync(bytes).subarray(0, 5000).toString('base64')],
    ['not gzip', bytes.subarray(0, 4000).toString('base64')],
    ['gzip of no module', gzipSync(Buffer.from('not a module')).toString('base64')],
  ];
  for (const [name, gz] of cases) {
    await assert.rejects(gzWasmFactory(() => factory, gz)(), undefined, name);
  }
});
