import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, setS, RESULT, setResult, DEF } from '../../../model/state.js';
import { MEM, KEY, load, save } from '../../../model/storage.js';
import { T } from '../../../i18n/lang.js';
import { openProjectText, plnkPack, projectFileName } from '../../../files/project.js';

const copy = (v) => JSON.parse(JSON.stringify(v));

const OTHER = {
  project: 'Villa',
  lang: 'en',
  settings: { unit: 'مم', mode: 'jet', minOffcutL: 1200, minOffcutW: 600 },
  pieces: [{ id: 'p9_aaaa', label: 'Top', w: 2400, h: 600, qty: 2, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start' }],
  sheets: [{ id: 's9_bbbb', label: '', w: 3300, h: 1600, qty: 4, cost: 0, enabled: true, defects: [] }],
  custom: { note: 'kept' },
};

function fresh() {
  const s = copy(DEF);
  s.project = 'open one';
  s.lang = 'ar';
  setS(s);
  setResult({ layouts: [], unplaced: [], oversize: [], st: {}, m: {}, issues: [], comparedVariants: 1 });
  return { s, r: RESULT, snap: copy(s) };
}

test('opening replaces the whole state, keeps the language, clears the result and saves', () => {
  for (const text of [plnkPack(OTHER), JSON.stringify(OTHER), `\uFEFF${JSON.stringify(OTHER)}`]) {
    fresh();
    assert.equal(openProjectText(text), true);
    assert.equal(RESULT, null);
    assert.equal(S.lang, 'ar', 'the language belongs to the user, not to the file');
    assert.equal(S.project, 'Villa');
    assert.deepEqual(S.settings, OTHER.settings, 'a section replaces its default whole: no kerf here');
    assert.deepEqual(S.pricing, DEF.pricing, 'a missing section comes from the defaults');
    assert.deepEqual(S.custom, { note: 'kept' });
    assert.equal(MEM.get(KEY), JSON.stringify(S));
  }
});

test('a refused file leaves the open project and its result as they were', () => {
  const cases = [
    ['not a project file at all', 'hello'],
    ['damaged', plnkPack(OTHER).slice(0, -6)],
    ['a list', '[1,2]'],
    ['a number', '42'],
    ['no settings', JSON.stringify({ pieces: [], sheets: [] })],
    ['settings a list', JSON.stringify({ pieces: [], sheets: [], settings: [] })],
    ['pieces a record', plnkPack({ pieces: {}, sheets: [], settings: {} })],
    ['null', 'null'],
  ];
  for (const [what, text] of cases) {
    const { s, r, snap } = fresh();
    assert.equal(openProjectText(text), false, what);
    assert.equal(S, s, what);
    assert.equal(RESULT, r, what);
    assert.deepEqual(S, snap, what);
  }
});

/** Messages the page shows (say → the web view's alert). */
function withAlerts(fn) {
  const said = [];
  const had = Object.prototype.hasOwnProperty.call(globalThis, 'window');
  const keep = globalThis.window;
  globalThis.window = { alert: (m) => { said.push(String(m)); } };
  try { fn(); } finally { if (had) globalThis.window = keep; else delete globalThis.window; }
  return said;
}

/** The next start: the stored state is all that survives a reload, and `load` reads it. */
function reload() {
  setS(copy(DEF));
  const took = load();
  return { took, state: S };
}

const SHEETS = [{ id: 's1', label: '', w: 330, h: 160, qty: 3, cost: 0, enabled: true, defects: [] }];

test('a project with one malformed entry is refused, as the next start would refuse it', () => {
  // Before: "Project opened.", then after an edit and a reload the project was gone and the
  // defaults were saved over it.
  const villa = { project: 'Villa 7', pieces: [{ id: 'a', w: 100, h: 50, qty: 2 }, null], sheets: SHEETS, settings: {} };
  const damaged = [
    ['a null part row', villa],
    ['a slab type that is a number', { ...villa, pieces: [villa.pieces[0]], sheets: [SHEETS[0], 5] }],
    ['a part row that is a text', { ...villa, pieces: ['a', villa.pieces[0]] }],
    ['a part row that is a list', { ...villa, pieces: [[1, 2]] }],
  ];
  for (const [what, data] of damaged) {
    for (const text of [JSON.stringify(data), plnkPack(data)]) {
      const { s, r, snap } = fresh();
      MEM.set(KEY, JSON.stringify(snap));
      const said = withAlerts(() => assert.equal(openProjectText(text), false, what));
      assert.deepEqual(said, [T('projNotOurs')], what);
      assert.equal(S, s, what);
      assert.equal(RESULT, r, what);
      assert.equal(MEM.get(KEY), JSON.stringify(snap), `${what}: nothing saved over the open project`);
      assert.equal(reload().state.project, 'open one', `${what}: the open project is what the next start finds`);
    }
  }
});

test('what opens is what the next start loads', () => {
  const files = [
    OTHER,
    { project: 'Villa 7', pieces: [{ id: 'a', w: 100, h: 50, qty: 2 }], sheets: SHEETS, settings: {} },
    { ...OTHER, quote: 'not a record', pricing: [1, 2] },
    { ...OTHER, pieces: [], sheets: [] },
  ];
  for (const data of files) {
    fresh();
    let opened;
    withAlerts(() => { opened = openProjectText(plnkPack(data)); });
    assert.equal(opened, true, data.project);
    const before = copy(S);
    S.pieces.push({ id: 'typed', w: 10, h: 10, qty: 1 });
    save();
    const after = copy(S);
    const { took, state } = reload();
    assert.equal(took, true, data.project);
    assert.deepEqual(state, after, `${data.project}: the edited project comes back after a reload`);
    assert.deepEqual(state.pieces.slice(0, -1), before.pieces);
  }
  // A section of the wrong kind counts as missing, on opening as on loading.
  assert.deepEqual(S.quote, DEF.quote);
  assert.deepEqual(S.pricing, DEF.pricing);
});

test('rows sharing an id get ids of their own when a project opens; the first keeps its id', () => {
  const row = (id, w) => ({ id, label: '', w, h: 50, qty: 1, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start' });
  const data = {
    ...OTHER,
    pieces: [row('x', 200), row('x', 50), row('', 60), row('y', 70), row(7, 80), row('y', 90)],
    sheets: [{ ...SHEETS[0], id: 'k' }, { ...SHEETS[0], id: 'k', w: 300 }],
  };
  fresh();
  withAlerts(() => assert.equal(openProjectText(JSON.stringify(data)), true));
  const ids = S.pieces.map((r) => r.id);
  assert.equal(ids[0], 'x');
  assert.equal(ids[3], 'y');
  assert.equal(new Set(ids).size, ids.length, ids.join());
  for (const id of ids) assert.equal(typeof id, 'string');
  assert.deepEqual(S.pieces.map((r) => r.w), [200, 50, 60, 70, 80, 90], 'every row stays, in its place, with its sizes');
  assert.equal(S.sheets[0].id, 'k');
  assert.notEqual(S.sheets[1].id, 'k');
  // The ids are saved: the next start finds the same ones.
  assert.deepEqual(reload().state.pieces.map((r) => r.id), ids);
});

test('a fuzzed file either opens whole or changes nothing', () => {
  const good = plnkPack(OTHER);
  let seed = 99;
  const rnd = () => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return seed / 4294967296; };
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/={}[]",:\n ';
  for (let n = 0; n < 2000; n++) {
    const chars = good.split('');
    const hits = 1 + Math.floor(rnd() * 3);
    for (let k = 0; k < hits; k++) chars[Math.floor(rnd() * chars.length)] = alphabet[Math.floor(rnd() * alphabet.length)];
    const { s, r, snap } = fresh();
    let opened;
    assert.doesNotThrow(() => { opened = openProjectText(chars.join('')); });
    if (opened) {
      assert.equal(S.project, 'Villa');
      assert.deepEqual(S.pieces, OTHER.pieces);
    } else {
      assert.equal(S, s);
      assert.equal(RESULT, r);
      assert.deepEqual(S, snap);
    }
  }
});

test('project file names: unsafe characters, the UTC date, the name of an unnamed project', () => {
  const keep = S.project;
  try {
    S.project = 'a/b:c*?';
    assert.equal(projectFileName(new Date('2026-12-14T12:00:00Z')), 'a-b-c---2026-12-14.plnk');
    // Half past midnight in Amman is still the 14th in UTC.
    assert.equal(projectFileName(new Date('2026-12-15T00:30:00+02:00')), 'a-b-c---2026-12-14.plnk');
    S.project = '';
    S.lang = 'en';
    assert.equal(projectFileName(new Date('2026-12-14T12:00:00Z')), 'plankora-project-2026-12-14.plnk');
    S.lang = 'ar';
    assert.equal(projectFileName(new Date('2026-12-14T12:00:00Z')), 'مشروع-قص-2026-12-14.plnk');
  } finally {
    S.project = keep;
  }
});
