// Cut figures, the cut-order list and the before-print listener. Every cut figure on the result
// page comes from here, so a slab shows the same count and length on its card, in the stat cards
// and in the summary.
import { esc, num } from '../../model/util.js';
import { S } from '../../model/state.js';
import { T, fill, UL, isJet } from '../../i18n/lang.js';
import { cutPlan, realCuts } from '../../engine/web/engine.js';
import { fx } from '../common/format.js';

export { fx };

/**
 * Isolates a size or a name from the text around it: in a right-to-left line "330×160" would
 * otherwise show its numbers swapped. A text with Arabic or Hebrew letters runs right to left,
 * anything else left to right. Takes markup.
 */
export const bd = (html) => `<bdi dir="${RTL_CHARS.test(html) ? 'rtl' : 'ltr'}">${html}</bdi>`;
const RTL_CHARS = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/;

/** Shortest decimal form of a number read from a stored value. */
export const sf = (v) => String(num(v) === 0 ? 0 : num(v));

/** A size label "w×h" from stored values. */
export const sizeText = (w, h) => `${sf(w)}×${sf(h)}`;

// A result's layouts never change once stored, and a plan depends only on its layout, kerf and
// trim: each layout keeps the plan it was last given, so a redraw does not search its cut order
// again. Plans are only read, never changed, by those who ask.
const PLANS = new WeakMap();

/** The saw plan of a layout under the current kerf and trim; null on the waterjet. */
export function sawPlanOf(L) {
  if (isJet()) return null;
  const st = S.settings || {};
  const kerf = num(st.kerf);
  const trim = num(st.trim);
  const known = L && typeof L === 'object' ? PLANS.get(L) : undefined;
  if (known && Object.is(known.kerf, kerf) && Object.is(known.trim, trim)) return known.plan;
  // A plan reads only the slab and its placements: the free list, the packer's segments and its
  // settings stay behind, so the engine has about a quarter less text to read.
  const plan = cutPlan(L && typeof L === 'object' ? { sheet: L.sheet, placements: L.placements } : L, kerf, trim);
  if (L && typeof L === 'object') PLANS.set(L, { kerf, trim, plan });
  return plan;
}

const hasCuts = (P) => !!(P && Array.isArray(P.cuts) && P.cuts.length > 0);

/**
 * Cut figures of one layout. `plan` may be passed when the caller already holds the layout's
 * saw plan (undefined: compute it).
 * @returns {{n:number, len:number}}
 */
export function cutStats(L, plan) {
  const P = plan === undefined ? sawPlanOf(L) : plan;
  if (hasCuts(P)) {
    let len = 0;
    for (const c of P.cuts) len += c.b - c.a;
    return { n: P.cuts.length, len };
  }
  // No numbered plan (waterjet, or nothing a through cut separates): the packer's own segments.
  const rc = realCuts(L);
  return { n: (rc && rc.count) || 0, len: (rc && rc.length) || 0 };
}

/** Cut figures summed over every slab of a run result; `plans` may hold the layouts' plans. */
export function cutTotals(res, plans) {
  const out = { n: 0, len: 0 };
  if (!res || !Array.isArray(res.layouts)) return out;
  for (const L of res.layouts) {
    const s = cutStats(L, plans ? plans.get(L) : undefined);
    out.n += s.n;
    out.len += s.len;
  }
  return out;
}

/** True when the plan cannot be cut as planned. */
export const planWarns = (P) => !!P && (P.kerfClash === true || P.feasible === false);

/** Caption of a plan that has a kerf clash or is not feasible. */
export const stageText = (P) => T(P && P.kerfClash ? 'stgClash' : 'stgNo');

// Positions and lengths in the list: 1 decimal, a trailing ".0" dropped.
const pf = (v) => fx(v, 1).replace(/\.0$/, '');

const isTrim = (c) => c.stage === 't' || c.stage === -1;

/**
 * Markup of the cut-order list of plan P on slab s (only its w and h are read).
 * @param {{cuts:object[], order?:string, kerfClash?:boolean, feasible?:boolean}} P
 * @param {{w:number, h:number}} s
 */
export function planHTML(P, s) {
  const cuts = hasCuts(P) ? P.cuts : [];
  const longX = num(s && s.w) >= num(s && s.h);
  const ul = esc(UL());
  const item = (c) => {
    const along = c.v ? !longX : longX;
    const pos = fill(T(c.v ? 'planLeft' : 'planTop'), { x: `${pf(c.at)} ${ul}` });
    const len = fill(T('planLen'), { l: `${pf(c.b - c.a)} ${ul}` });
    return `<li><b>${esc(c.no)}</b> · ${T(along ? 'planAlong' : 'planAcross')} · ${pos} · ${len}</li>`;
  };
  const list = (arr) => `<ol>${arr.map(item).join('')}</ol>`;
  const sec = (head, arr) => `<div class="cphead">${head}</div>${list(arr)}`;
  const sep = `<div class="cpsep">${T('planSep')}</div>`;
  const of = (k) => cuts.filter((c) => c.stage === k);

  let body = '';
  const edge = of(0);
  if (edge.length) body += sec(T('planEdge'), edge);
  if (P && P.order === 'saw') {
    const s1 = of(1);
    const s2 = of(2);
    if (s1.length) body += sec(T('planStage1'), s1);
    if (s1.length && s2.length) body += sep;
    if (s2.length) body += sec(T('planInside'), s2);
  } else {
    let top = 0;
    for (const c of cuts) if (typeof c.stage === 'number' && c.stage > top) top = c.stage;
    for (let k = 1; k <= top; k++) {
      body += sec(`${fill(T('planStage'), { n: k })} — ${T(k === 1 ? 'planStage1' : 'planStageN')}`, of(k));
      if (k < top) body += sep;
    }
    const trims = cuts.filter(isTrim);
    if (trims.length) body += sec(T('planTrim'), trims);
  }
  const printed = S.settings && S.settings.hidePlanPrint === false;
  const warn = planWarns(P) ? ` — ${stageText(P)}` : '';
  return `<details class="cutplan${printed ? '' : ' noprint'}"><summary>${T('planT')} · ${fill(T('planN'), { n: cuts.length })}${warn}</summary>${body}</details>`;
}

let printHooked = false;

/** Opens every cut-order list just before the page prints: the cutter reads the paper. */
export function installBeforePrint() {
  if (printHooked || typeof window === 'undefined') return;
  printHooked = true;
  window.addEventListener('beforeprint', () => {
    for (const d of document.querySelectorAll('details.cutplan')) d.open = true;
  });
}
