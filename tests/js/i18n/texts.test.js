// The text table: both languages complete, and every text the page asks for is there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { STR } from '../../../i18n/texts.js';

const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
const placeholders = (t) => (t.match(/\{[A-Za-z0-9_]+\}/g) || []).sort();

test('both halves hold the same keys in the same order, each with a text', () => {
  assert.deepEqual(Object.keys(STR.en), Object.keys(STR.ar));
  const bad = [];
  for (const lang of ['ar', 'en']) {
    for (const [k, t] of Object.entries(STR[lang])) {
      if (typeof t !== 'string' || t.trim() === '') bad.push(`${lang}.${k}`);
      if (!/^[a-z][A-Za-z0-9]*$/.test(k)) bad.push(`key ${k}`);
    }
  }
  assert.deepEqual(bad, []);
});

test('a text has the same placeholders in both languages', () => {
  const bad = Object.keys(STR.ar).filter((k) => placeholders(STR.ar[k]).join() !== placeholders(STR.en[k]).join());
  assert.deepEqual(bad, []);
});

test('texts whose edges or line breaks carry meaning keep them', () => {
  assert.equal(STR.en.listSep, ', ');
  assert.equal(STR.ar.listSep, '، ');
  assert.ok(STR.en.defCompared.startsWith(' — ') && STR.ar.defCompared.startsWith(' — '));
  for (const k of ['clrConfirm', 'defBig', 'qResetConfirm']) {
    for (const lang of ['ar', 'en']) assert.equal(STR[lang][k].split('\n\n').length, 2, `${lang}.${k}`);
  }
  // Only these three questions span lines.
  const multi = Object.keys(STR.ar).filter((k) => /\n/.test(STR.ar[k] + STR.en[k]));
  assert.deepEqual(multi.sort(), ['clrConfirm', 'defBig', 'qResetConfirm']);
});

// Every file of the page's sources, read at test time so that a key added anywhere is checked.
function sources(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(m?js|html)$/.test(name) ? [p] : [];
  });
}

/** The argument texts of every call of T in a source, up to its closing parenthesis. */
function argsOfT(src) {
  const out = [];
  const open = /(?<![\w$.])T\(/g;
  for (const m of src.matchAll(open)) {
    let depth = 1;
    let i = m.index + m[0].length;
    const from = i;
    for (; i < src.length && depth > 0; i++) {
      if (src[i] === '(') depth += 1;
      else if (src[i] === ')') depth -= 1;
    }
    out.push(src.slice(from, i - 1).trim());
  }
  return out;
}

/** The keys a call names: one literal, or the literal branches of a choice (`jet ? 'a' : 'b'`). */
function keysOf(arg) {
  const whole = /^(['"`])([^'"`$]*)\1$/.exec(arg);
  if (whole) return [whole[2]];
  return [...arg.matchAll(/[?:]\s*(['"])([^'"]*)\1/g)].map((m) => m[2]);
}

test('every key the sources ask for exists in the table', () => {
  const files = ['model', 'i18n', 'ui', 'files'].flatMap((d) => sources(join(ROOT, d)));
  assert.ok(files.length > 0);
  const missing = [];
  const tab = /data-t=["']([^"'$]+)["']/g;
  for (const f of files) {
    const src = readFileSync(f, 'utf8');
    for (const arg of argsOfT(src)) {
      for (const k of keysOf(arg)) if (!Object.hasOwn(STR.ar, k)) missing.push(`${relative(ROOT, f)}: ${k}`);
    }
    for (const m of src.matchAll(tab)) if (!Object.hasOwn(STR.ar, m[1])) missing.push(`${relative(ROOT, f)}: tab ${m[1]}`);
  }
  assert.deepEqual(missing, []);
});
