// The result views' own rules that need no page: zoom steps, pattern grouping, the cut-order
// list's sections and words, and how a placed part is drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S } from '../../../model/state.js';
import { zoomStep, pieceSVG } from '../../../ui/results/cards.js';
import { groupPatterns } from '../../../ui/results/result.js';
import { planHTML } from '../../../ui/results/cutorder.js';

S.lang = 'en';
S.settings = { ...S.settings, unit: 'سم' };

test('zoom steps: finer below 2, capped at 6, never under 1', () => {
  const cases = [
    [1, 'in', 1.25], [1.75, 'in', 2], [2, 'in', 2.5], [5.5, 'in', 6], [6, 'in', 6],
    [2, 'out', 1.75], [2.5, 'out', 2], [1.25, 'out', 1], [1, 'out', 1],
    [4.5, 'reset', 1], [1.1, 'in', 1.35],
  ];
  for (const [z, dir, want] of cases) assert.equal(zoomStep(z, dir), want, `${dir} from ${z}`);
});

const unit = (typeKey, w, h, more = {}) => ({ typeKey, kind: 'single', w, h, members: [{ srcId: typeKey, label: typeKey, w, h, shape: 'rect', ox: 0, oy: 0 }], ...more });
const layout = (typeId, no, places, defects = [], size = [330, 160]) => ({
  sheet: { id: `${typeId}#${no}`, typeId, no, label: 'x', w: size[0], h: size[1], defects },
  placements: places.map(([k, x, y, w, h]) => ({ unit: unit(k, w, h), x, y, w, h, rot: false })),
  free: [], cuts: [],
});

test('pattern cards: equal signatures share a card, whatever the slab type', () => {
  const A = [['a', 1, 1, 100, 60], ['b', 101.5, 1, 80, 60]];
  const Arev = [['b', 101.5, 1, 80, 60], ['a', 1, 1, 100, 60]];
  const d = [{ x: 5, y: 5, w: 2, h: 2 }];
  const cases = [
    ['same placements in another order, another type', [layout('s1', 1, A), layout('s2', 4, Arev)], [[1, 4]]],
    ['different defects', [layout('s1', 1, A, d), layout('s1', 2, A)], [[1], [2]]],
    ['second decimal differs', [layout('s1', 1, A), layout('s1', 2, [['a', 1.01, 1, 100, 60], ['b', 101.5, 1, 80, 60]])], [[1], [2]]],
    ['third decimal rounds away', [layout('s1', 1, A), layout('s1', 2, [['a', 1.001, 1, 100, 60], ['b', 101.5, 1, 80, 60]])], [[1, 2]]],
    ['other slab size', [layout('s1', 1, A), layout('s2', 1, A, [], [300, 160])], [[1], [1]]],
    ['repeat after another pattern', [layout('s1', 1, A), layout('s1', 2, A, d), layout('s1', 3, A)], [[1, 3], [2]]],
  ];
  for (const [name, layouts, want] of cases) {
    const g = groupPatterns(layouts);
    assert.deepEqual(g.map((x) => x.nums), want, name);
    assert.equal(g[0].L, layouts[0], name);
  }
});

const cut = (no, stage, v, at, a, b) => ({ no, stage, v, at, a, b });
const sections = (html) => [...html.matchAll(/<div class="(cphead|cpsep)">([^<]*)<\/div>/g)].map((m) => (m[1] === 'cpsep' ? '|sep' : m[2]));

test('cut-order list: sections by plan kind', () => {
  const edge = [cut(1, 0, false, 1, 0, 330), cut(2, 0, false, 159, 0, 330)];
  const cases = [
    ['saw order, only through cuts', { order: 'saw', cuts: [...edge, cut(3, 1, true, 101, 1, 159)] },
      ['Trim the slab edges', 'Through cuts, from edge to edge of the slab']],
    ['saw order, both stages, trim 0', { order: 'saw', cuts: [cut(1, 1, true, 101, 0, 160), cut(2, 2, false, 60, 0, 101)] },
      ['Through cuts, from edge to edge of the slab', '|sep', 'Then each part in order: the block first, length and width, then inside it']],
    ['plain plan of three stages with part trims', { cuts: [cut(1, 1, true, 101, 0, 160), cut(2, 2, false, 60, 0, 101), cut(3, 3, true, 50, 0, 60), cut(4, 't', false, 58, 0, 50)] },
      ['Stage 1 — Through cuts, from edge to edge of the slab', '|sep', 'Stage 2 — Inside each part, from edge to edge', '|sep',
        'Stage 3 — Inside each part, from edge to edge', 'Trimming — separate the waste from the pieces']],
  ];
  for (const [name, P, want] of cases) assert.deepEqual(sections(planHTML(P, { w: 330, h: 160 })), want, name);
});

test('cut-order list: words, numbers and print visibility', () => {
  const P = { order: 'saw', kerfClash: true, feasible: true, cuts: [cut(5, 1, true, 120, 0, 37.5), cut(6, 1, false, 37.25, 0, 120)] };
  S.settings.hidePlanPrint = undefined;
  const wide = planHTML(P, { w: 330, h: 160 });
  assert.match(wide, /<details class="cutplan noprint"><summary>Cut order · 2 cuts — Two pieces touch/);
  assert.match(wide, /<li><b>5<\/b> · across · 120 cm from the left · length 37.5 cm<\/li>/);
  assert.match(wide, /<li><b>6<\/b> · along · 37.3 cm from the top · length 120 cm<\/li>/);
  // On a slab longer across y a vertical cut runs along it.
  assert.match(planHTML(P, { w: 160, h: 330 }), /<b>5<\/b> · along/);
  S.settings.hidePlanPrint = false;
  assert.match(planHTML(P, { w: 330, h: 160 }), /<details class="cutplan">/);
  S.settings.hidePlanPrint = true;
  assert.match(planHTML({ feasible: false, cuts: [] }, { w: 330, h: 160 }), /noprint.*0 cuts — Not cuttable with through cuts/);
});

const TH = { ink: '#000', acc: '#0a0' };
const boxes = (svg) => [...svg.matchAll(/<rect x="([^"]+)" y="([^"]+)" width="([^"]+)" height="([^"]+)"/g)].map((m) => m.slice(1, 5).map(Number));

test('a turned L lies with its notch at the bottom-left, sized as turned', () => {
  const u = { typeKey: 'L', kind: 'single', w: 100, h: 60, members: [{ srcId: 'p1', label: 'L', w: 100, h: 60, shape: 'L', notchW: 40, notchH: 20, ox: 0, oy: 0 }] };
  const turned = pieceSVG({ unit: u, x: 10, y: 5, w: 60, h: 100, rot: true }, 1, TH);
  // Box 60 × 100 from (10, 5); the notch 20 across and 40 down at the bottom-left corner.
  assert.match(turned, /d="M10 5L70 5L70 105L30 105L30 65L10 65Z"/);
  const flat = pieceSVG({ unit: u, x: 0, y: 0, w: 100, h: 60, rot: false }, 1, TH);
  assert.match(flat, /d="M0 0L100 0L100 40L60 40L60 60L0 60Z"/);
  assert.match(flat, />100×60<\/text>/);
});

test('a turned vein-group block is turned a quarter clockwise, not mirrored, and its vein with it', () => {
  // Block 100 × 121: member A 100 × 60 on top, member B 100 × 60.5 below it.
  const u = {
    typeKey: 'g', kind: 'group', veinEdge: 'w', w: 100, h: 121,
    members: [
      { srcId: 'a', label: 'A', w: 100, h: 60, shape: 'rect', ox: 0, oy: 0 },
      { srcId: 'b', label: 'B', w: 100, h: 60.5, shape: 'rect', ox: 0, oy: 60.5 },
    ],
  };
  const svg = pieceSVG({ unit: u, x: 200, y: 0, w: 121, h: 100, rot: true }, 1, TH);
  const [a, b, frame] = boxes(svg);
  // Turning clockwise brings the top member to the right side.
  assert.deepEqual(a, [261, 0, 60, 100]);
  assert.deepEqual(b, [200, 0, 60.5, 100]);
  assert.deepEqual(frame, [200, 0, 121, 100]);
  // The vein line crosses the joint and turns with the block: the turned "w" block's joint is
  // vertical at x 260.5, so its line runs across it, horizontally through the middle.
  assert.match(svg, /<line x1="200" y1="50" x2="321" y2="50"/);
  assert.doesNotMatch(svg, /<line x1="260.5"/);
  const flat = pieceSVG({ unit: u, x: 0, y: 0, w: 100, h: 121, rot: false }, 1, TH);
  assert.match(flat, /<line x1="50" y1="0" x2="50" y2="121"/);
  const side = pieceSVG({ unit: { ...u, veinEdge: 'h' }, x: 0, y: 0, w: 100, h: 121, rot: false }, 1, TH);
  assert.match(side, /<line x1="0" y1="60.5" x2="100" y2="60.5"/);
});
