// What enters a calculation: the input checks and the copies the run driver hands to the engine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, setS, DEF } from '../../../model/state.js';
import { checkInputs, runSheets, runPieces, runSettings, variantsFor } from '../../../ui/shell/run.js';

const row = (o) => ({ id: 'p1', label: '', w: 100, h: 60, qty: 1, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start', ...o });
const sheet = (o) => ({ id: 's1', label: '', w: 330, h: 160, qty: 5, cost: 0, enabled: true, defects: [], ...o });

function withState(patch, fn) {
  const keep = S;
  setS({ ...JSON.parse(JSON.stringify(DEF)), lang: 'en', pieces: [row()], sheets: [sheet()], ...patch });
  try { return fn(); } finally { setS(keep); }
}

const BAD = (p) => `L piece “${p}”: the notch must be larger than zero and smaller than the piece in both directions.`;

test('input checks, in order, with the tab that holds the problem', () => {
  const cases = [
    ['no rows', { pieces: [] }, ['Enter parts first — length, width and quantity.', 'pieces']],
    ['only rows without quantity or switched off', { pieces: [row({ qty: 0 }), row({ off: true })] }, ['Enter parts first — length, width and quantity.', 'pieces']],
    ['L with notch 0 × 0 runs as a rectangle', { pieces: [row({ shape: 'L', notchW: 0, notchH: 0 })] }, null],
    ['L with an empty notch', { pieces: [row({ shape: 'L' })] }, null],
    ['notch 0 × 20', { pieces: [row({ shape: 'L', notchW: 0, notchH: 20, label: 'Top' })] }, [BAD('Top'), 'pieces']],
    ['notch as deep as the part', { pieces: [row({ shape: 'L', notchW: 40, notchH: 60, label: 'Top' })] }, [BAD('Top'), 'pieces']],
    ['negative notch', { pieces: [row({ shape: 'L', notchW: -5, notchH: 10, label: 'Top' })] }, [BAD('Top'), 'pieces']],
    ['unlabelled row named by its size', { pieces: [row({ shape: 'L', w: '120', h: '60', notchW: 120, notchH: 20 })] }, [BAD('120×60'), 'pieces']],
    ['a name is inserted literally', { pieces: [row({ shape: 'L', notchW: 0, notchH: 20, label: '$& {p}' })] }, [BAD('$& {p}'), 'pieces']],
    ['switched-off bad L is not checked', { pieces: [row(), row({ shape: 'L', notchW: 0, notchH: 20, off: true })] }, null],
    ['slab type without a width', { sheets: [sheet({ h: 0 })] }, ['No valid slab type.', 'sheets']],
    ['disabled slab type', { sheets: [sheet({ enabled: false })] }, ['No valid slab type.', 'sheets']],
    ['a bad type beside a good one', { sheets: [sheet({ h: 0 }), sheet({ id: 's2' })] }, null],
  ];
  for (const [what, patch, want] of cases) assert.deepEqual(withState(patch, checkInputs), want, what);
});

test('the run copies slab types with numbers, counts and defects read the one way', () => {
  const sheets = withState({
    sheets: [
      sheet({ w: '330', h: 0 }),
      sheet({ id: 'a', enabled: false }),
      sheet({ id: 'b', label: '330×160', w: '300', h: '150.5', qty: '', defects: [
        { slabNo: 0, x: '1', y: 2, w: 5, h: 5 }, { slabNo: -2, x: 0, y: 0, w: 1, h: 1 }, { slabNo: 'x', x: 0, y: 0, w: 1, h: 1 },
        { slabNo: '2', x: 0, y: 0, w: 1, h: 1 }, { slabNo: 3, x: 0, y: 0, w: 0, h: 5 }] }),
      sheet({ id: 'c', label: 'Grey', qty: 0 }),
      sheet({ id: 'd', qty: '3.7' }),
    ],
  }, runSheets);
  assert.deepEqual(sheets.map((t) => [t.id, t.label, t.w, t.h, t.qty]), [['b', '300×150.5', 300, 150.5, 1], ['c', 'Grey', 330, 160, 1], ['d', '330×160', 330, 160, 3]]);
  assert.deepEqual(sheets[0].defects.map((d) => d.slabNo), [1, 1, 1, 2], 'missing, unreadable, 0 or below is slab 1');
  assert.deepEqual(sheets[0].defects[0], { slabNo: 1, x: 1, y: 2, w: 5, h: 5 });
});

test('the run copies parts and settings; later edits do not reach them', () => {
  withState({ pieces: [row({ w: '240.5', h: '60', qty: '2.9', notchW: '', holes: [{ shape: 'circle', d: 8 }] }), row({ qty: '' })] }, () => {
    const parts = runPieces();
    assert.deepEqual(parts.map((p) => [p.w, p.h, p.qty, p.notchW, p.notchH]), [[240.5, 60, 2, 0, 0]]);
    S.pieces[0].holes[0].d = 99;
    assert.equal(parts[0].holes[0].d, 8);
  });
  const cases = [
    [{ kerf: '0.4', trim: 'x', minOffcutL: '100', minOffcutW: '' }, { kerf: 0.4, trim: 0, minOffcutL: 100, minOffcutW: 0, maxStages: 2 }],
    [{ maxStages: '3' }, { maxStages: 3 }],
    [{ maxStages: undefined }, { maxStages: 0 }],
    [{ maxStages: 'none' }, { maxStages: 0 }],
    [{ mode: 'jet', maxStages: 3 }, { maxStages: 0 }],
  ];
  for (const [set, want] of cases) {
    const st = withState({ settings: { ...DEF.settings, ...set } }, runSettings);
    for (const [k, v] of Object.entries(want)) assert.equal(st[k], v, `${JSON.stringify(set)} ${k}`);
    assert.equal(st.defectsFirst, true, 'other keys as stored');
  }
});

test('variants: defective slabs first and then not, only when a defect is in play', () => {
  const withDef = [{ defects: [{ slabNo: 9, x: 0, y: 0, w: 1, h: 1 }] }];
  const none = [{ defects: [] }];
  const cases = [
    [withDef, { defectsFirst: true }, [true, false]],
    [withDef, {}, [true, false]],
    [withDef, { defectsFirst: 'no' }, [true, false]],
    [withDef, { defectsFirst: false }, [false]],
    [none, { defectsFirst: true }, [true]],
    [none, { defectsFirst: false }, [false]],
    [none, {}, [true]],
  ];
  for (const [sheets, st, want] of cases) assert.deepEqual(variantsFor(sheets, st), want, JSON.stringify([sheets, st]));
});
