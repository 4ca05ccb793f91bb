// The result page: what entered the run, the figures, the warnings, the summary with its pricing,
// the lists, and one card per distinct slab pattern. Rebuilt whole from S, RESULT and RUNINFO.
import { $, esc, num, whole } from '../../model/util.js';
import { S, RESULT, RUNINFO, validPieces, M2, ML } from '../../model/state.js';
import { save } from '../../model/storage.js';
import { T, fill, UL, UM, UA, PCT, isJet } from '../../i18n/lang.js';
import { ico, TH } from '../common/icons.js';
import { UI } from '../../model/hooks.js';
import { fld, blank, bareLabel } from '../common/fields.js';
import { exportReport } from '../../files/dialogs.js';
import * as exportsMod from '../../files/exports.js';
import { saveProject } from '../../files/project.js';
import { fx, sf, sizeText, bd, sawPlanOf, cutTotals } from './cutorder.js';
import { slabHTML, cardParts, slabMetrics, bindZoom, watchText, setPatternCount } from './cards.js';

let minTimer = null;

/** One two-cell table row; both arguments are markup. */
export const row = (a, b) => `<tr><td>${a}</td><td style="text-align:left">${b}</td></tr>`;

/** One stat card: value over label, coloured by kind k when given. */
export const stat = (v, l, k) => `<div class="stat${k ? ` s-${k}` : ''}"><b>${v}</b><span>${l}</span></div>`;

const r2 = (v) => fx(v, 2);
const pct1 = (v) => `${fx(v * 100, 1)}${PCT()}`;

/** A unit's name: its members' labels joined by sep. */
const unitName = (u, sep) => (u && Array.isArray(u.members) ? u.members.map((m) => (m && m.label != null ? String(m.label) : '')).join(sep) : '');
const boxSize = (u) => sizeText(u && u.w, u && u.h);

/** Pattern signature: slab size, sorted placements, the slab's defects in their own order. */
export function patternSig(L) {
  const s = L.sheet || {};
  const pl = (Array.isArray(L.placements) ? L.placements : [])
    .map((p) => [p.unit && p.unit.typeKey, fx(p.x, 2), fx(p.y, 2), fx(p.w, 2), fx(p.h, 2)].join(','))
    .sort();
  const df = (Array.isArray(s.defects) ? s.defects : []).map((d) => [d.x, d.y, d.w, d.h].join(':'));
  return `${sf(s.w)}x${sf(s.h)}|${pl.join(';')}|${df.join(';')}`;
}

// A stored result's layouts never change, and the draw and the work before it ask for the same
// grouping several times: it is worked out once per list of layouts.
const GROUPED = new WeakMap();
const patternsOf = (layouts) => {
  let g = GROUPED.get(layouts);
  if (!g) {
    g = groupPatterns(layouts);
    GROUPED.set(layouts, g);
  }
  return g;
};

/** The layouts grouped by pattern, in the order of first appearance. */
export function groupPatterns(layouts) {
  const groups = [];
  const bySig = new Map();
  for (const L of layouts || []) {
    const sig = patternSig(L);
    const g = bySig.get(sig);
    if (g) g.nums.push(L.sheet && L.sheet.no);
    else {
      const ng = { L, nums: [L.sheet && L.sheet.no] };
      bySig.set(sig, ng);
      groups.push(ng);
    }
  }
  return groups;
}

function printHead() {
  const org = S.brand && !blank(S.brand.org) ? S.brand.org : (S.brand && S.brand.app) || '';
  const meta = [];
  if (!blank(S.project)) meta.push(bd(esc(S.project)));
  const en = S.lang === 'en';
  meta.push(esc(new Date().toLocaleDateString(en ? 'en-GB' : 'ar-EG')));
  meta.push(T(isJet() ? 'modeJet' : 'modeSaw'));
  if (RUNINFO) meta.push(fill(T('ranWith'), { a: RUNINFO.types, b: RUNINFO.all }));
  return `<div class="printhead"><div><span class="ph-org">${esc(org)}</span><span class="ph-doc">${T('cutPlans')}</span></div>` +
    `<div class="ph-meta">${meta.map((x) => `<span>${x}</span>`).join('')}</div></div>`;
}

function runLines() {
  if (!RUNINFO) return '';
  let h = '';
  const zq = Number(RUNINFO.zeroQty) || 0;
  if (zq > 0) h += `<div class="runinfo" style="background:var(--wrnBg);color:var(--wrnTxt)">${ico('eyeOff')}<span>${fill(T('zeroQtyNote'), { n: zq })}</span></div>`;
  if (RUNINFO.all > RUNINFO.types) {
    h += `<div class="runinfo">${ico('eyeOff')}<span>${fill(T('ranWith'), { a: RUNINFO.types, b: RUNINFO.all })} · ${RUNINFO.all - RUNINFO.types} ${T('offCount')}</span></div>`;
  }
  return h;
}

const distinct = (arr) => [...new Set(arr)];

function oversizeBox(res) {
  if (!Array.isArray(res.oversize) || !res.oversize.length) return '';
  const names = distinct(res.oversize.map((u) => `${unitName(u, '+')} (${boxSize(u)})`));
  const shown = (n) => bd(esc(n));
  const notes = [];
  for (const u of res.oversize) {
    const name = unitName(u, '+');
    if (u.kind === 'group') {
      // A block turns as a whole; only a block with one way to lie is locked.
      if (Array.isArray(u.orients) && u.orients.length === 1) notes.push(`${name} — ${T('pinGroup')}`);
    } else if (S.settings && S.settings.allowRotation === true) {
      const o = u.members && u.members[0] && u.members[0].orient;
      if (o === 'h' || o === 'v') notes.push(`${name} — ${T('pinFixed')} ${T(o === 'h' ? 'horiz' : 'vert')}`);
    }
  }
  let h = `<div class="warn">${ico('warn')}<div><b>${T('oversizeWarn')}</b><div class="wd">${names.map(shown).join(' · ')}</div>`;
  const ns = distinct(notes);
  if (ns.length) h += `<div class="wd">${T('pinned')}: ${ns.map(shown).join(' · ')}. ${T('pinHint')}</div>`;
  h += `<div class="wd">${fill(T('trimSmall'), { t: `${esc(S.settings && S.settings.trim)} ${esc(UL())}` })}</div></div></div>`;
  return h;
}

function unplacedBox(res) {
  if (!Array.isArray(res.unplaced) || !res.unplaced.length) return '';
  const counts = new Map();
  for (const u of res.unplaced) {
    const name = unitName(u, '+') || boxSize(u);
    counts.set(name, (counts.get(name) || 0) + 1);
  }
  const defective = (Array.isArray(S.sheets) ? S.sheets : []).some((t) => t && t.enabled !== false && Array.isArray(t.defects)
    && t.defects.some((d) => d && num(d.w) > 0 && num(d.h) > 0));
  let h = `<div class="warn">${ico('warn')}<div><b>${T('outOfSlabs')}</b><div class="wd">${res.unplaced.length} ${T('piecesN')} ${T('addSlabs')}</div>`;
  if (defective) h += `<div class="wd">${T('unplacedDefects')}</div>`;
  h += `<div class="restbox">${[...counts].map(([n, c]) => `<div>${c} × ${bd(esc(n))}</div>`).join('')}</div>`;
  return `${h}</div></div>`;
}

function safetyLine(res) {
  if (Array.isArray(res.issues) && res.issues.length) {
    return `<div class="warn">${ico('warn')}<div><b>${T('safetyFail')}</b> ${res.issues.map(esc).join(' · ')}</div></div>`;
  }
  return `<div class="ok">${ico('check')}<div>${T('safetyOk')}</div></div>`;
}

function minBox() {
  const st = S.settings || {};
  const inp = (id, v) => `<input type="number" id="${id}" inputmode="decimal" step="0.1" value="${esc(v == null ? '' : v)}">`;
  return `<div class="box noprint"><div class="grid">${fld(T('minL'), inp('rs-ol', st.minOffcutL))}${fld(T('minW'), inp('rs-ow', st.minOffcutW))}</div>` +
    `<div class="note">${T('minOffcutNote')}</div></div>`;
}

function summaryBox(m, cut, pa, pr) {
  const soldM2 = M2(m.used);
  const clean = m.defSheets > 0 ? ` (${m.cleanSheets} ${T('sumClean')} + ${m.defSheets} ${T('sumDef')})` : '';
  let t = row(T('usedSheets'), `${m.sheets}${clean}`);
  t += row(T('sheetsArea'), `${r2(M2(m.total))} ${UA()}`);
  t += row(T('producedArea'), `${r2(soldM2)} ${UA()} (${pct1(m.util)})`);
  t += row(T('storable'), `${r2(M2(m.usable))} ${UA()} · ${m.usableCount} · ${T('notWaste')}`);
  t += row(`<b>${T('realWaste')}</b>`, `<b>${r2(M2(m.dead))} ${UA()} = ${pct1(m.wasteRatio)}</b>`);
  t += row(T('cutCount'), cut.n);
  t += row(T(isJet() ? 'cutLenJet' : 'cutPath'), `${fx(ML(cut.len), 1)} ${UM()}`);
  t += row(T('perimeter'), `${fx(ML(m.perimeter), 1)} ${UM()}`);

  const n2 = (v) => r2(num(v));
  let p = row(T('rawPrice'), n2(pa.pricePerM2));
  if (pa.mode === 'slab') {
    p += row(T('slabsUsed'), esc(pr.sheets || 0));
    p += row(T('boughtM2'), `${r2(pr.boughtM2 || 0)} ${UA()}`);
    p += row(T('slabCostRow'), r2(pr.slabCost || 0));
  } else {
    const manual = !blank(S.pricing && S.pricing.wasteOverride);
    p += row(T('wasteUsed'), `${pct1(pr.wasteRatio)} (${T(manual ? 'manualW' : 'fromRun')})`);
    p += row(T('wasteVal'), r2(pr.wasteCost));
  }
  p += row(T('cutFee'), n2(pa.cutFee));
  p += row(bareLabel('tax'), `${sf(pa.taxPct)}${PCT()}`);
  p += row(bareLabel('profit'), `${sf(pa.profit)}${PCT()}`);
  p += row(`<b>${T('pricePerM2')}</b>`, `<b class="hi">${r2(pr.perM2)}</b>`);
  p += row(`<b>${T('orderTotal')} · ${r2(soldM2)} ${UA()}</b>`, `<b class="hi">${r2(pr.orderTotal(soldM2))}</b>`);
  const noPrint = S.pricing && S.pricing.printPrices === false ? ' noprint' : '';
  return `<div class="box"><h3>${T('summary')}</h3><table class="sumtab">${t}</table>` +
    `<div class="pricepart${noPrint}"><h3>${T('pricing')}</h3><table class="sumtab">${p}</table></div></div>`;
}

// Slab number of a defect: missing, unreadable, 0 or below is the first slab.
const slabNoOf = (d) => {
  const n = whole(d && d.slabNo);
  return n == null || n <= 0 ? 1 : n;
};

function defectTable(res) {
  const rows = [];
  for (const t of Array.isArray(S.sheets) ? S.sheets : []) {
    if (!t || t.enabled !== true || !Array.isArray(t.defects)) continue;
    for (const d of t.defects) {
      if (!d || !(num(d.w) > 0 && num(d.h) > 0)) continue;
      const no = slabNoOf(d);
      const used = (res.layouts || []).some((L) => L.sheet && L.sheet.typeId === t.id && L.sheet.no === no);
      const status = used
        ? `<b style="color:var(--okTxt)">${T('defAvoided')}</b>`
        : `<span style="color:var(--mut)">${T('notUsed')}</span>`;
      rows.push(`<tr><td>${bd(sizeText(t.w, t.h))} ${T('no')} ${no}</td><td>${T('csvX')}=${bd(sf(d.x))} ${T('csvY')}=${bd(sf(d.y))}</td>` +
        `<td>${bd(sizeText(d.w, d.h))}</td><td>${status}</td></tr>`);
    }
  }
  if (!rows.length) return '';
  return `<div class="box"><h3>${T('defectSheets')}</h3><div class="scroll"><table><thead><tr><th>${T('slab')}</th><th>${T('defectPos')}</th>` +
    `<th>${T('defectSize')}</th><th>${T('status')}</th></tr></thead><tbody>${rows.join('')}</tbody></table></div></div>`;
}

function partsTable() {
  const rows = validPieces();
  if (!rows.length) return '';
  const rot = S.settings && S.settings.allowRotation === true;
  const anyL = rows.some((p) => p.shape === 'L');
  const anyVein = rows.some((p) => p.group != null && String(p.group).trim() !== '');
  let head = `<th>#</th><th>${T('length')}</th><th>${T('width')}</th><th>${T('qty')}</th><th>${T('shape')}</th>`;
  if (rot) head += `<th>${T('dir')}</th>`;
  if (anyL) head += `<th>${T('notchL')}</th><th>${T('notchW')}</th>`;
  if (anyVein) head += `<th>${T('vein')}</th>`;
  head += `<th>${T('area')} ${UA()}</th>`;
  // Every cell carries its column's label: a narrow screen shows each row as a labelled block.
  const c = (key, inner, extra = '') => `<td data-l="${esc(key === 'area' ? `${T('area')} ${UA()}` : T(key))}">${inner}${extra}</td>`;
  let qSum = 0;
  let aSum = 0;
  const body = rows.map((p, i) => {
    const w = num(p.w);
    const h = num(p.h);
    const q = whole(p.qty) || 0;
    const L = p.shape === 'L';
    const notch = L ? Math.min(Math.max(num(p.notchW), 0), w) * Math.min(Math.max(num(p.notchH), 0), h) : 0;
    const a = M2((w * h - notch) * q);
    qSum += q;
    aSum += a;
    let r = `<td data-l="#">${i + 1}</td>${c('length', sf(w))}${c('width', sf(h))}${c('qty', `<b>${q}</b>`)}` +
      c('shape', T(p.shape === 'circle' ? 'circle' : L ? 'lshape' : 'rect'));
    if (rot) r += c('dir', T(p.orient === 'h' ? 'horiz' : p.orient === 'v' ? 'vert' : 'auto'));
    if (anyL) r += L ? c('notchL', sf(p.notchW)) + c('notchW', sf(p.notchH)) : c('notchL', '—') + c('notchW', '—');
    if (anyVein) r += c('vein', p.group != null && String(p.group).trim() !== '' ? esc(p.group) : '—');
    return `<tr>${r}${c('area', fx(a, 3))}</tr>`;
  }).join('');
  const span = 1 + (rot ? 1 : 0) + (anyL ? 2 : 0) + (anyVein ? 1 : 0);
  const total = `<tr style="background:var(--surf2);font-weight:700"><td colspan="3"><b>${T('total')} · ${rows.length} ${T('typesN')}</b></td>` +
    `${c('qty', `<b>${qSum}</b>`)}<td colspan="${span}"></td>${c('area', `<b>${r2(aSum)}</b>`)}</tr>`;
  return `<div class="box pagestart"><h3>${T('allParts')}</h3><div class="scroll"><table class="rflow"><thead><tr>${head}</tr></thead>` +
    `<tbody>${body}${total}</tbody></table></div></div>`;
}

function offcutTable(m) {
  if (!Array.isArray(m.offcuts) || !m.offcuts.length) return '';
  const list = m.offcuts.map((o, i) => ({ o, i, a: o.w * o.h }));
  list.sort((x, y) => y.a - x.a || x.i - y.i);
  const body = list.map(({ o, a }) => `<tr><td>${bd(esc(o.sheet))} ${T('no')} ${esc(o.no)}</td><td>${fx(Math.max(o.w, o.h), 1)}</td>` +
    `<td>${fx(Math.min(o.w, o.h), 1)}</td><td>${r2(M2(a))}</td></tr>`).join('');
  return `<div class="box"><h3>${T('storableOffcuts')}</h3><div class="scroll"><table><thead><tr><th>${T('slab')}</th><th>${T('length')}</th>` +
    `<th>${T('width')}</th><th>${T('area')} ${UA()}</th></tr></thead><tbody>${body}</tbody></table></div></div>`;
}

function exportBar() {
  const b = (id, icon, key) => `<button type="button" class="expbtn" id="${id}">${ico(icon)}<span>${T(key)}</span></button>`;
  return `<div class="exportbar noprint">${b('expPrint', 'printer', 'exportPdf')}${b('expCsv', 'sheet', 'exportCsv')}` +
    `${b('expDxf', 'layers', 'exportDxf')}${b('expProj', 'save', 'saveProj')}<span class="hint">${T('plansBelow')}</span></div>` +
    `<div class="printtip">${ico('printer')}<span>${T('printTip')}</span></div>`;
}


/** Typing in an offcut minimum: stored and measured at once, redrawn after a pause. */
function onMinInput(ev) {
  const el = ev.target;
  const key = el.id === 'rs-ol' ? 'minOffcutL' : 'minOffcutW';
  if (!S.settings) S.settings = {};
  S.settings[key] = el.value;
  // The settings tab shows the same value, so its arrows never write back an older one.
  const twin = $(el.id === 'rs-ol' ? 'st-ol' : 'st-ow');
  if (twin && twin !== el) twin.value = el.value;
  save();
  UI.minMetrics();
  clearTimeout(minTimer);
  minTimer = setTimeout(() => {
    minTimer = null;
    const f = document.activeElement;
    const id = f && f.id;
    UI.recalcMetrics();
    if (id === 'rs-ol' || id === 'rs-ow') {
      // The field being typed in is kept, with its text, caret and selection.
      const fresh = $(id);
      if (fresh && fresh !== f) {
        fresh.replaceWith(f);
        f.focus();
      }
    }
  }, 500);
}

function bind() {
  const on = (id, fn) => {
    const el = $(id);
    if (el) el.addEventListener('click', fn);
  };
  on('expPrint', () => exportReport());
  on('expCsv', () => exportsMod.exportCsv && exportsMod.exportCsv());
  on('expDxf', () => exportsMod.exportDxf && exportsMod.exportDxf());
  on('expProj', () => saveProject());
  for (const id of ['rs-ol', 'rs-ow']) {
    const el = $(id);
    if (el) el.addEventListener('input', onMinInput);
  }
  bindZoom();
  watchText($('v-result'));
}

/** Redraws the result page from S, RESULT and RUNINFO. */
export function renderResult() {
  const v = $('v-result');
  if (!v) return;
  if (!RESULT) {
    v.innerHTML = `<div class="box" style="color:#94a3b8">${T('pressCalc')}</div>`;
    return;
  }
  if (RESULT.stale) {
    // A run whose inputs changed while it went: no figure of it is shown (ui/shell/run.js).
    v.innerHTML = `<div class="warn" role="status">${ico('warn')}<div>${esc(T('runStale'))}</div></div>`;
    return;
  }
  if (RESULT.error) {
    v.innerHTML = failBox(RESULT.error);
    return;
  }
  let h;
  try {
    h = resultHTML(RESULT);
  } catch (e) {
    // A figure the engine could not give leaves a clear message, never half a page.
    v.innerHTML = failBox(e && e.message ? e.message : String(e));
    return;
  }
  v.innerHTML = h;
  bind();
}

const failBox = (msg) => `<div class="warn">${ico('warn')}<div>${T('errOccurred')} ${esc(msg)}</div></div>`;

/**
 * Works out, within about `ms` milliseconds, what drawing the result will ask: each slab's saw
 * plan, each pattern card's figures and each card's markup, which the draw then finds already made.
 * @returns {boolean} true when nothing is left to work out
 */
export function prepareResult(res, ms) {
  const t0 = performance.now();
  const layouts = res && Array.isArray(res.layouts) ? res.layouts : [];
  const groups = patternsOf(layouts);
  let th = null;
  const card = (g, i) => () => cardParts(g.L, i, g.nums, undefined, th || (th = TH()), groups.length);
  const work = [
    ...(isJet() ? [] : layouts.map((L) => () => sawPlanOf(L))),
    ...groups.map((g) => () => slabMetrics(g.L)),
    ...groups.map(card),
  ];
  // Work already done costs nothing, so each call starts again from the first piece. A piece the
  // engine refuses is left to the draw, which shows the error in place of the page.
  for (const w of work) {
    try { w(); } catch { /* the draw meets it again */ }
    if (performance.now() - t0 >= ms) return w === work[work.length - 1];
  }
  return true;
}

function resultHTML(res) {
  const m = res.m || {};
  const layouts = Array.isArray(res.layouts) ? res.layouts : [];
  // The pricing view prices the result; the shell hands its answer over, so no view imports another.
  const { pa, pr } = UI.priceResult(m);
  // Each layout's saw plan once per render: the figures and the cards read the same plans.
  const plans = new Map();
  if (!isJet()) for (const L of layouts) plans.set(L, sawPlanOf(L));
  const cut = cutTotals(res, plans);
  const groups = patternsOf(layouts);
  setPatternCount(groups.length);

  let h = printHead() + runLines();
  h += '<div class="stats">';
  h += stat(m.sheets || 0, T('usedSheets'), 'main');
  if (m.defSheets > 0) h += stat(`${m.cleanSheets} + ${m.defSheets}`, T('cleanDef'), 'def');
  h += stat(pct1(m.util || 0), T('util'), 'good');
  h += stat(pct1(m.wasteRatio || 0), T('wasteRatio'), 'bad');
  h += stat(m.usableCount || 0, T('usableCount'), 'off');
  h += stat(`${fx(ML(m.perimeter || 0), 0)} ${UM()}`, T('perimeter'));
  h += stat(cut.n, T('cutCount'));
  h += stat(`${fx(ML(cut.len), 0)} ${UM()}`, T(isJet() ? 'cutLenJet' : 'cutPath'));
  h += '</div>';
  h += exportBar();
  h += oversizeBox(res) + unplacedBox(res) + safetyLine(res);
  if (m.defSheets > 0) {
    h += `<div class="ok">${ico('check')}<div>${fill(T('defUsedNote'), { d: m.defSheets, c: m.cleanSheets })}` +
      `${res.comparedVariants > 1 ? T('defCompared') : ''}</div></div>`;
  }
  h += minBox();
  h += summaryBox(m, cut, pa, pr);
  h += defectTable(res) + partsTable() + offcutTable(m);
  h += `<div class="patline noprint">${ico('grid')}<span>${fill(T('patternsNote'), { p: groups.length, s: layouts.length })}</span></div>`;
  // The drawing colours are read from the style once: each reading makes the browser bring the
  // page's style up to date.
  const th = TH();
  h += groups.map((g, i) => slabHTML(g.L, i, g.nums, plans.has(g.L) ? plans.get(g.L) : undefined, th)).join('');
  h += UI.quoteBlock();
  return h;
}
