// The module's own memcpy, memmove and memset: every length on both sides of each way they copy
// (pieces of 1, 2, 4, 8 and 16 bytes, overlapping tails, the long blocks' single instruction), at
// every alignment, and memmove over its own bytes both ways, against the plain byte-by-byte answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ROOT, loadWasm } from './lib.js';

const mod = await loadWasm(`${ROOT}/build/wasm/engine/copies_check.js`);
const SIZE = 1024;
const base = mod._malloc(SIZE);
const heap = () => mod.HEAPU8.subarray(base, base + SIZE);
const LENGTHS = [...Array(300).keys()];

// Fresh bytes that differ from each other and from the byte memset writes.
function fill() {
  const h = heap();
  for (let i = 0; i < SIZE; i++) h[i] = (i * 7 + 3) & 0xff;
  return Uint8Array.from(h);
}

test('memcpy and memmove between two blocks copy exactly n bytes and return the target', () => {
  for (const name of ['_memcpy', '_memmove'])
    for (const n of LENGTHS)
      for (let d = 0; d < 16; d++)
        for (const s of [0, 5, 16]) {
          const want = fill();
          want.copyWithin(512 + d, s, s + n);
          assert.equal(mod[name](base + 512 + d, base + s, n), base + 512 + d);
          assert.deepEqual(heap(), want, `${name} n=${n} d=${d} s=${s}`);
        }
});

test('memmove over overlapping bytes, forwards and backwards, is as if through a buffer', () => {
  for (const n of LENGTHS)
    for (const shift of [-17, -16, -9, -8, -3, -1, 1, 2, 7, 8, 15, 16, 33, 100]) {
      const s = 400, d = s + shift;
      const want = fill();
      want.copyWithin(d, s, s + n);
      mod._memmove(base + d, base + s, n);
      assert.deepEqual(heap(), want, `n=${n} shift=${shift}`);
    }
});

test('memset writes the low byte of its value into exactly n bytes', () => {
  for (const n of LENGTHS)
    for (let d = 0; d < 16; d++) {
      const want = fill();
      want.fill(0xab, 100 + d, 100 + d + n);
      assert.equal(mod._memset(base + 100 + d, 0x1ab, n), base + 100 + d);
      assert.deepEqual(heap(), want, `n=${n} d=${d}`);
    }
});
