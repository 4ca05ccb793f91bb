import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, setS, RESULT, setResult, DEF } from '../../../model/state.js';
import { MEM, KEY } from '../../../model/storage.js';
import { UI } from '../../../model/hooks.js';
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

test('a file whose redraw fails is refused: the previous project and result come back, nothing is saved', () => {
  // The page's views draw every file that passes the shape check; a redraw can still fail (a view
  // with a fault), and then the open project must survive it.
  const { s, r, snap } = fresh();
  MEM.set(KEY, 'before');
  const drawn = [];
  const keep = UI.renderAll;
  UI.renderAll = () => {
    drawn.push(S.project);
    if (S.pieces.includes(null)) throw new TypeError('cannot draw a null row');
  };
  try {
    assert.equal(openProjectText(JSON.stringify({ ...OTHER, pieces: [null] })), false);
  } finally {
    UI.renderAll = keep;
  }
  assert.deepEqual(drawn, ['Villa', 'open one'], 'drawn again from the kept state');
  assert.equal(S, s);
  assert.equal(RESULT, r);
  assert.deepEqual(S, snap);
  assert.equal(MEM.get(KEY), 'before');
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
