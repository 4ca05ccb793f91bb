// Project record, labels, ids, row rules and unit conversions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { esc, colorFor, isOff } from '../../../model/util.js';
import {
  S, setS, DEF, EMPTY, uid, lblOf, sheetLbl, OLD_DEF_SHEET, RESULT, setResult, invalidate,
  validPieces, allValid, zeroQtyRows, M2, ML, uniqueIds,
} from '../../../model/state.js';
import { zeroQtyLine } from '../../../ui/editors/summary.js';
import { UI } from '../../../model/hooks.js';

const withState = (patch, fn) => {
  const saved = S;
  setS({ ...JSON.parse(JSON.stringify(DEF)), ...patch });
  try { return fn(); } finally { setS(saved); }
};

test('esc escapes every markup character and writes missing values as nothing', () => {
  assert.equal(esc('&<>"\''), '&amp;&lt;&gt;&quot;&#39;');
  assert.equal(esc('a&amp;b'), 'a&amp;amp;b');
  for (const [v, want] of [[undefined, ''], [null, ''], [5, '5'], [0, '0'], [false, 'false']]) assert.equal(esc(v), want);
});

test('colorFor hashes the id into the palette', () => {
  for (const [id, want] of [['', '#5EA8C9'], ['abc', '#9C5EC9'], ['p1', '#C95E5E']]) assert.equal(colorFor(id), want);
  // Long ids must stay inside the modulus, never overflow into a wrong colour.
  assert.match(colorFor('p'.repeat(5000)), /^#[0-9A-F]{6}$/);
});

test('lblOf writes both sizes as stored, or a dash until both are sizes', () => {
  const cases = [
    [{ w: 330, h: '' }, '—'], [{ w: '330.0', h: 160 }, '330.0×160'], [{ w: '330.50', h: '160' }, '330.50×160'],
    [{ w: 0, h: 5 }, '—'], [{ w: '-3', h: 5 }, '—'], [{ w: 'abc', h: 5 }, '—'], [{}, '—'], [null, '—'],
  ];
  for (const [row, want] of cases) assert.equal(lblOf(row), want, JSON.stringify(row));
});

test('sheetLbl replaces empty, old-default, dash and stale size labels by the current size', () => {
  const cases = [
    [{ label: '330×160', w: 3300, h: 1600 }, '3300×1600'],
    [{ label: 'Grey stock', w: 1, h: 1 }, 'Grey stock'],
    [{ label: '', w: 0, h: 160 }, '—'],
    [{ label: OLD_DEF_SHEET, w: '330', h: '160.50' }, '330×160.5'],
    [{ label: '—', w: 200, h: 100 }, '200×100'],
    [{ w: 10, h: 20 }, '10×20'],
    // Only a bare size gives way: a name that merely contains one stays.
    [{ label: 'Slab 330×160', w: 1, h: 1 }, 'Slab 330×160'],
    [{ label: '330x160', w: 1, h: 1 }, '330x160'],
  ];
  for (const [type, want] of cases) assert.equal(sheetLbl(type), want, JSON.stringify(type));
  assert.equal(OLD_DEF_SHEET, '\u0643\u0648\u0627\u0631\u062A\u0632 330×160');
});

test('uid counts up within a load and ends in four random characters', () => {
  const a = uid('p');
  const b = uid('s');
  const [, na] = /^p(\d+)_[0-9a-z]{4}$/.exec(a);
  const [, nb] = /^s(\d+)_[0-9a-z]{4}$/.exec(b);
  assert.equal(Number(nb), Number(na) + 1);
  // The first id of a load is the first default row's.
  assert.match(DEF.pieces[0].id, /^p1_[0-9a-z]{4}$/);
});

test('the start state has rows and a slab type of its own and the documented defaults', () => {
  assert.equal(S.pieces.length, 10);
  assert.equal(S.sheets.length, 1);
  const defIds = new Set([...DEF.pieces, ...DEF.sheets].map((r) => r.id));
  assert.ok([...S.pieces, ...S.sheets].every((r) => !defIds.has(r.id)));
  assert.equal(new Set(S.pieces.map((r) => r.id)).size, 10);
  const { id, ...row } = EMPTY();
  assert.match(id, /^p\d+_/);
  assert.deepEqual(row, {
    label: '', w: '', h: '', qty: '', orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '',
    veinEdge: 'w', veinAlign: 'start',
  });
  const { id: sid, ...sheet } = S.sheets[0];
  assert.match(sid, /^s\d+_/);
  assert.deepEqual(sheet, { label: '', w: 330, h: 160, qty: 30, cost: 0, enabled: true, defects: [] });
  assert.equal(S.settings.unit, 'سم');
  assert.equal(S.settings.maxStages, 2);
  assert.ok(!('hidePlanPrint' in S.settings) && !('holesFirst' in S.settings));
  assert.equal(S.quote.rows.length, 3);
  assert.deepEqual(S.brand, { app: 'Plankora', org: '', accent: '#B45309' });
  assert.deepEqual(Object.keys(S), ['project', 'lang', 'brand', 'settings', 'pricing', 'quote', 'pieces', 'sheets']);
});

test('invalidate drops a result or a failed result and redraws, and does nothing without one', () => {
  const drawn = [];
  const old = UI.renderResult;
  UI.renderResult = () => drawn.push(RESULT);
  try {
    invalidate();
    assert.deepEqual(drawn, []);
    for (const r of [{ layouts: [] }, { error: 'x' }]) {
      setResult(r);
      invalidate();
      assert.equal(RESULT, null);
    }
    // The redraw sees the result already gone.
    assert.deepEqual(drawn, [null, null]);
  } finally {
    UI.renderResult = old;
    setResult(null);
  }
});

test('the row rules split rows into those that run, those counted and those reported', () => {
  const rows = {
    ok: { w: 120, h: 60, qty: 2.7 },
    half: { w: 120, h: 60, qty: 0.5 },
    off: { w: 120, h: 60, qty: 2, off: true },
    offText: { w: 120, h: 60, qty: 2, off: 'true' },
    noH: { w: 120, h: '', qty: 3 },
    typed: { w: '120cm', h: ' 60', qty: '3 pcs' },
    neg: { w: 50, h: 50, qty: '-1' },
    empty: { w: 50, h: 50, qty: '' },
    offZero: { w: 50, h: 50, qty: 0, off: true },
  };
  withState({ pieces: [...Object.values(rows), null] }, () => {
    const names = (list) => list.map((r) => Object.keys(rows).find((k) => rows[k] === r));
    assert.deepEqual(names(validPieces()), ['ok', 'offText', 'typed']);
    assert.deepEqual(names(allValid()), ['ok', 'off', 'offText', 'typed']);
    assert.deepEqual(names(zeroQtyRows()), ['half', 'neg', 'empty']);
    assert.equal(isOff(rows.off), true);
    assert.equal(isOff(rows.offText), false);
  });
  // A state whose parts are not a list counts nothing rather than breaking every view.
  withState({ pieces: 'x' }, () => assert.deepEqual(validPieces(), []));
});

test('zeroQtyLine reports the count in the interface language, or nothing', () => {
  withState({ lang: 'en', pieces: [{ w: 1, h: 1, qty: 0 }, { w: 1, h: 1, qty: '' }] }, () => {
    assert.equal(zeroQtyLine(),
      '<div style="margin-top:6px;color:var(--wrnTxt)">2 rows have valid sizes but zero quantity — they were not included. Set a quantity or delete the row.</div>');
  });
  withState({ pieces: [{ w: 1, h: 1, qty: 1 }] }, () => assert.equal(zeroQtyLine(), ''));
});

test('M2 and ML count every unit but centimetres as millimetres', () => {
  const cases = [['سم', 52800, 5.28, 3300, 33], ['مم', 52800, 0.0528, 3300, 3.3], ['cm', 1e6, 1, 1000, 1], [undefined, 1e6, 1, 1000, 1]];
  for (const [unit, a, m2, l, ml] of cases) {
    withState({ settings: { unit } }, () => {
      assert.equal(M2(a), m2, `M2 ${unit}`);
      assert.equal(ML(l), ml, `ML ${unit}`);
    });
  }
});

test('uniqueIds: a repeated or missing id becomes a new one, the first of an id keeps it', () => {
  const rows = [{ id: 'x' }, { id: 'x' }, { id: '' }, {}, null, { id: 5 }, { id: 'y' }, { id: 'y' }];
  const out = uniqueIds(rows, 'p');
  assert.equal(out, rows, 'changed in place');
  assert.equal(rows[0].id, 'x');
  assert.equal(rows[6].id, 'y');
  assert.equal(rows[4], null, 'what is no row is left alone');
  const ids = rows.filter(Boolean).map((r) => r.id);
  assert.equal(new Set(ids).size, ids.length, ids.join());
  for (const id of ids.filter((i) => i !== 'x' && i !== 'y')) assert.match(id, /^p\d+_[0-9a-z]{4}$/);
});
