// The page is built in floors: a module imports only from its own floor or the floors below it,
// the views never import one another, and no chain of imports comes back to where it started.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

// Lowest first. The three view folders share a floor but may not import one another.
const FLOORS = [
  ['model', 'i18n'],
  ['engine/web'],
  ['files'],
  ['ui/common'],
  ['ui/editors', 'ui/results', 'ui/pricing'],
  ['ui/shell'],
];
const VIEWS = new Set(['ui/editors', 'ui/results', 'ui/pricing']);

// Imports that still break the rule (a view drawing another view, a view reaching up for the
// modal or the run driver) or close a loop inside one folder; the loop check leaves them out too.
// The test fails when a listed import has gone, so the list only shrinks.
const OPEN = new Set([]);

const folderOf = (file) => {
  for (const floor of FLOORS) for (const f of floor) if (file === f || file.startsWith(f + '/')) return f;
  return null;
};
const floorOf = (folder) => FLOORS.findIndex((floor) => floor.includes(folder));

function walk(dir, out = []) {
  if (!existsSync(dir)) return out;
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p, out);
    else if (name.endsWith('.js')) out.push(p);
  }
  return out;
}

// Static imports, re-exports and dynamic imports with a literal path.
const IMPORT = /(?:^|[;\s])(?:import|export)\s[^'"`;]*?from\s*['"]([^'"]+)['"]|(?:^|[;\s])import\s*['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/gm;
const stripComments = (src) => src.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:])\/\/.*$/gm, '$1');

function graph() {
  const edges = new Map();
  const files = FLOORS.flat().flatMap((f) => walk(join(ROOT, f))).map((p) => relative(ROOT, p));
  for (const file of files) {
    const src = stripComments(readFileSync(join(ROOT, file), 'utf8'));
    const to = [];
    for (const m of src.matchAll(IMPORT)) {
      const target = m[1] || m[2] || m[3];
      if (!target.startsWith('.')) continue; // packages and node's own modules
      to.push(relative(ROOT, resolve(ROOT, dirname(file), target)));
    }
    edges.set(file, to);
  }
  return edges;
}

const edges = graph();

test('the import graph is read: every floor has modules and every relative import resolves', () => {
  for (const f of FLOORS.flat()) {
    assert.ok([...edges.keys()].some((file) => folderOf(file) === f), `${f} has no modules`);
  }
  for (const [file, to] of edges) {
    for (const t of to) assert.ok(existsSync(join(ROOT, t)), `${file} imports ${t}, which is missing`);
  }
});

test('no module imports from a floor above its own, and no view imports another view', () => {
  const bad = [];
  for (const [file, to] of edges) {
    const from = folderOf(file);
    for (const t of to) {
      const into = folderOf(t);
      if (into == null) continue; // outside the page's floors (a generated module)
      const up = floorOf(into) > floorOf(from);
      const sideways = into !== from && VIEWS.has(into) && VIEWS.has(from);
      if ((up || sideways) && !OPEN.has(`${file} -> ${t}`)) bad.push(`${file} -> ${t}`);
    }
  }
  assert.deepEqual(bad, []);
  for (const e of OPEN) {
    const [file, t] = e.split(' -> ');
    assert.ok((edges.get(file) || []).includes(t), `${e} no longer exists: remove it from the open list`);
  }
});

test('no chain of imports leads back to the module it starts from', () => {
  const state = new Map();
  const loops = [];
  const visit = (file, path) => {
    state.set(file, 'open');
    for (const t of edges.get(file) || []) {
      if (!edges.has(t) || OPEN.has(`${file} -> ${t}`)) continue;
      if (state.get(t) === 'open') loops.push([...path.slice(path.indexOf(t)), t].join(' -> '));
      else if (!state.has(t)) visit(t, [...path, t]);
    }
    state.set(file, 'done');
  };
  for (const file of [...edges.keys()].sort()) if (!state.has(file)) visit(file, [file]);
  assert.deepEqual(loops, []);
});
