// The page's readers of loosely typed values against the table the engine's readers also use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { num, whole, truthy, exactlyFalse } from '../../../model/util.js';

const table = JSON.parse(readFileSync(new URL('../../vectors/readers.json', import.meta.url), 'utf8'));

const readers = { num, whole, truthy, exactlyFalse };

for (const [name, read] of Object.entries(readers)) {
  test(`${name} reads every shared case`, () => {
    const wrong = [];
    for (const [input, expected] of table[name]) {
      const got = read(input);
      // === on purpose: -0 and 0 are the same reading.
      if (!(got === expected)) wrong.push({ input, expected, got });
    }
    assert.deepEqual(wrong, []);
  });
}
