import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pricingArgs, priceOf, priceWaste, orderTotal } from '../../../ui/pricing/price.js';
import { S, setS, setResult } from '../../../model/state.js';

const DEFAULTS = { mode: 'auto', pricePerM2: 75, cutFee: 15, taxPct: 16, profit: 20, wasteOverride: '', rawInclTax: false, printPrices: true, slabPrice: '' };
const close = (a, b, msg) => assert.ok(Math.abs(a - b) < 5e-3, `${msg}: ${a} != ${b}`);

function withState(pricing, result, unit = 'سم') {
  setS({ ...S, settings: { ...(S.settings || {}), unit }, pricing: { ...DEFAULTS, ...pricing } });
  setResult(result);
  return pricingArgs();
}

test('auto method: waste loads the metre price', () => {
  const cases = [
    { name: 'waste 0.2', pr: {}, wr: 0.2, perM2: 151.38, wasteCost: 18.75, rawNet: 75 },
    { name: 'no waste', pr: {}, wr: 0, perM2: 125.28, wasteCost: 0, rawNet: 75 },
    { name: 'raw price includes tax', pr: { rawInclTax: true }, wr: 0.2, perM2: 133.38, rawNet: 64.6552 },
    { name: 'waste above 0.99 is priced at 0.99', pr: {}, wr: 1.5, wasteCost: 7500 - 75, usedWr: 0.99 },
    { name: 'negative waste is priced at 0', pr: {}, wr: -0.3, perM2: 125.28, usedWr: 0 },
    { name: 'typed waste 95 is clamped to 90', pr: { wasteOverride: '95' }, wr: 0.1, perM2: 1064.88, usedWr: 0.9 },
  ];
  for (const c of cases) {
    const p = priceOf({ wasteRatio: c.wr }, withState(c.pr, null));
    if (c.perM2 !== undefined) close(p.perM2, c.perM2, c.name);
    if (c.wasteCost !== undefined) close(p.wasteCost, c.wasteCost, c.name);
    if (c.rawNet !== undefined) close(p.rawNet, c.rawNet, c.name);
    if (c.usedWr !== undefined) close(p.wasteRatio, c.usedWr, c.name);
  }
});

test('range check clamps, reports in order and leaves empty fields alone', () => {
  const pr = withState({ wasteOverride: '95', taxPct: -5, profit: 'abc', slabPrice: '', cutFee: '16%' }, null);
  assert.deepEqual(pr._bad, [
    { k: 'taxPct', label: 'tax', v: 0 },
    { k: 'profit', label: 'profit', v: 0 },
    { k: 'wasteOverride', label: 'wasteOv', v: 90 },
  ]);
  assert.equal(pr.wasteOverride, '90');
  assert.equal(pr.taxPct, '0');
  assert.equal(pr.slabPrice, '');
  // Tax and profit were clamped to 0 and the waste to 90 %; a stored "16%" is read as 16, never as 0.
  close(priceOf({ wasteRatio: 0 }, pr).perM2, 75 / 0.1 + 16, 'cut fee read as its leading number');
  assert.equal(S.pricing.taxPct, -5, 'the stored settings are never changed');
});

test('slab method spreads the cost of the slabs consumed', () => {
  const m = { wasteRatio: 0.1 };
  const slab = (extra) => priceOf(m, { ...DEFAULTS, mode: 'slab', _sheets: 3, _sheetM2: 5.28, _soldM2: 12, ...extra });
  const cases = [
    { name: 'derived slab price', pr: {}, slabCost: 396, perM2: 158.688, wasteCost: 24, boughtM2: 15.84 },
    { name: 'derived, raw incl. tax', pr: { rawInclTax: true }, slabCost: 341.3793, rawNet: 341.3793, perM2: 139.68 },
    { name: 'typed 396', pr: { slabPrice: '396' }, slabCost: 396, perM2: 158.688 },
    { name: 'typed 396, raw incl. tax', pr: { slabPrice: '396', rawInclTax: true }, slabCost: 396, perM2: 139.68 },
    { name: 'typed 500', pr: { slabPrice: '500' }, perM2: 194.88 },
    { name: 'typed 500, raw incl. tax', pr: { slabPrice: '500', rawInclTax: true }, rawNet: 431.0345, perM2: 170.88 },
  ];
  for (const c of cases) {
    const p = slab(c.pr);
    for (const k of ['slabCost', 'perM2', 'wasteCost', 'boughtM2', 'rawNet']) if (c[k] !== undefined) close(p[k], c[k], `${c.name} ${k}`);
  }
});

test('slab method without a result prices the cutting fee alone', () => {
  const p = priceOf({ wasteRatio: 0 }, withState({ mode: 'slab' }, null));
  close(p.perM2, 20.88, 'perM2');
  close(p.wasteCost, -75, 'wasteCost');
});

test('slab price is rescaled to the mean slab used', () => {
  const result = {
    layouts: [{ sheet: { w: 330, h: 160 }, placements: [] }, { sheet: { w: 165, h: 160 }, placements: [] }],
    m: { sheets: 2, used: 40000, total: 79200, wasteRatio: 0.2 },
  };
  const pr = withState({ mode: 'slab', slabPrice: '600' }, result);
  assert.equal(pr._sheets, 2);
  close(pr._sheetM2, 3.96, '_sheetM2');
  assert.equal(pr.slabPrice, '450');
  const p = priceOf(result.m, pr);
  close(p.sheets * p.rawNet, 900, 'stone cost');
});

test('priceWaste excludes storable offcuts from the base', () => {
  close(priceWaste({ total: 10.56, used: 7.5, usable: 2.0, dead: 1.06, wasteRatio: 0.1004 }), 0.1238, 'with offcuts');
  close(priceWaste({ total: 10, dead: 1, wasteRatio: 0.1 }), 0.1, 'missing usable counts as 0');
  assert.equal(priceWaste(null), 0);
  assert.equal(priceWaste({ total: 0, usable: 0, dead: 0, wasteRatio: 0.3 }), 0.3);
});

test('the order total is the printed price per square metre times the printed area', () => {
  const cases = [[123.456, 15.844, 1955.61], [80.126, 20.004, 1602.60], [0, 10, 0], [99.999, 0.004, 0]];
  for (const [perM2, m2, want] of cases) assert.equal(orderTotal(perM2, m2), want, `${perM2} × ${m2}`);
});
