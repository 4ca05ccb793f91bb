// Price formula and pricing arguments: turns the typed prices and the current result into a
// price per square metre. The only pricing code that reads the page state is pricingArgs.
import { S, RESULT, M2 } from '../../model/state.js';
import { blank } from '../common/fields.js';
import { fx } from '../common/format.js';

/** Allowed range and label key of each ranged pricing field, in the order of the check. */
export const PR_RANGE = [
  { k: 'pricePerM2', lo: 0, hi: Infinity, label: 'rawPrice' },
  { k: 'cutFee', lo: 0, hi: Infinity, label: 'cutFee' },
  { k: 'slabPrice', lo: 0, hi: Infinity, label: 'slabPrice' },
  { k: 'taxPct', lo: 0, hi: 100, label: 'tax' },
  { k: 'profit', lo: 0, hi: Infinity, label: 'profit' },
  { k: 'wasteOverride', lo: 0, hi: 90, label: 'wasteOv' },
];

const LEAD = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/;

/** The leading decimal number of a value's text; NaN when there is none. */
export function leadNum(v) {
  if (typeof v === 'number') return v;
  const m = LEAD.exec(v == null ? '' : String(v));
  return m ? Number(m[0]) : NaN;
}

// A price field as the range check reads it; nothing readable counts as 0.
const priceNum = (v) => {
  const n = leadNum(v);
  return Number.isFinite(n) ? n : 0;
};

/** The clamped pricing arguments of the current state and result, with the clamped fields named. */
export function pricingArgs() {
  const pr = { ...(S.pricing || {}) };
  pr._bad = [];
  for (const r of PR_RANGE) {
    const raw = pr[r.k];
    if (blank(raw)) continue;
    const n = leadNum(raw);
    const used = Number.isFinite(n) ? Math.min(r.hi, Math.max(r.lo, n)) : r.lo;
    if (!Number.isFinite(n) || used !== n) {
      pr[r.k] = String(used);
      pr._bad.push({ k: r.k, label: r.label, v: used });
    }
  }
  const m = RESULT && RESULT.m;
  if (pr.mode === 'slab' && m) {
    const areas = (RESULT.layouts || []).map((l) => priceNum(l.sheet && l.sheet.w) * priceNum(l.sheet && l.sheet.h));
    const sum = areas.reduce((a, b) => a + b, 0);
    const count = areas.length;
    const largest = count ? Math.max(...areas) : 0;
    pr._sheets = m.sheets;
    pr._sheetM2 = count ? M2(sum / count) : 0;
    pr._soldM2 = M2(m.used);
    const sp = priceNum(pr.slabPrice);
    // A typed slab price is that of the largest slab used; smaller ones cost by area.
    if (sp > 0 && count && largest > 0) pr.slabPrice = String((sp * (sum / count)) / largest);
  }
  return pr;
}

/** The waste ratio pricing uses: dead area over the stone consumed, storable offcuts excluded. */
export function priceWaste(m) {
  if (!m) return 0;
  const base = (m.total || 0) - (m.usable || 0);
  return base > 0 ? m.dead / base : m.wasteRatio;
}

/** Price per square metre of produced parts by the chosen method. Of `m` only wasteRatio is read. */
export function priceOf(m, pr) {
  const raw = priceNum(pr.pricePerM2);
  const cut = priceNum(pr.cutFee);
  const tax = priceNum(pr.taxPct) / 100;
  const profit = priceNum(pr.profit) / 100;
  let wr = blank(pr.wasteOverride) ? (m ? m.wasteRatio : 0) : priceNum(pr.wasteOverride) / 100;
  if (!(wr >= 0)) wr = 0;
  if (wr > 0.99) wr = 0.99;
  const net = pr.rawInclTax === true ? raw / (1 + tax) : raw;

  if (pr.mode === 'slab') {
    const sheets = priceNum(pr._sheets);
    const sheetM2 = priceNum(pr._sheetM2);
    const sold = priceNum(pr._soldM2);
    const typed = priceNum(pr.slabPrice);
    const slabCost = typed > 0 ? typed : net * sheetM2;
    const rawNet = typed > 0 && pr.rawInclTax === true ? typed / (1 + tax) : slabCost;
    const stone = sheets * rawNet;
    const perSold = sold > 0 ? stone / sold : 0;
    return {
      wasteRatio: wr,
      perM2: (perSold + cut) * (1 + profit) * (1 + tax),
      rawNet,
      wasteCost: perSold - net,
      slabCost,
      sheets,
      boughtM2: sheets * sheetM2,
      soldM2: sold,
    };
  }
  const gross = net / (1 - wr);
  return {
    wasteRatio: wr,
    perM2: (gross + cut) * (1 + profit) * (1 + tax),
    rawNet: net,
    wasteCost: gross - net,
  };
}

/**
 * The order's price as printed beside its two factors: the price per square metre and the area,
 * each to the cent as shown, so that the line can be checked by multiplying what it shows.
 */
export function orderTotal(perM2, soldM2) {
  return Number(fx(Number(fx(perM2, 2)) * Number(fx(soldM2, 2)), 2));
}

/**
 * The price of a result's metrics under the current pricing arguments, as the result page shows
 * it: the arguments, the breakdown, and the order total for an area sold.
 */
export function priceResult(m) {
  const pa = pricingArgs();
  const pr = priceOf({ ...m, wasteRatio: priceWaste(m) }, pa);
  return { pa, pr: { ...pr, orderTotal: (soldM2) => orderTotal(pr.perM2, soldM2) } };
}
