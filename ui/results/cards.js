// Pattern cards: one card per distinct slab pattern, the slab drawn to scale in the slab frame
// (origin at the untrimmed slab's top-left corner, one drawing unit = one project unit), its
// figures, its legend, its cut-order list and a zoom of its own.
import { $, esc, num, colorFor, offcutMarks } from '../../model/util.js';
import { S, M2, ML } from '../../model/state.js';
import { T, UL, UM, UA, PCT, isJet } from '../../i18n/lang.js';
import { metricsOf } from '../../engine/web/engine.js';
import { ico, TH } from '../common/icons.js';
import { sizeText, bd, sawPlanOf, cutStats, planWarns, stageText, planHTML } from './cutorder.js';
import { fx } from '../common/format.js';

// How many patterns the result page shows, for the cards' "n/total" titles; set on each redraw.
let PATCOUNT = 0;
export const setPatternCount = (n) => { PATCOUNT = n; };

const r2 = (v) => fx(v, 2);
// Whole numbers for the offcut labels: halves go up.
const rnd = (v) => Math.floor(Number(v) + 0.5);

/** Line colour, width (in sw), dash (in sw) and badge of each cut stage. */
export function stageStyle(stage) {
  if (stage === 0) return { c: '#6B7280', w: 0.8, dash: [4, 3], badge: false };
  if (stage === 't' || stage === -1) return { c: '#6B7280', w: 0.8, dash: [4, 3], badge: true };
  if (stage === 1) return { c: '#DC2626', w: 1.8, dash: null, badge: true };
  if (stage === 2) return { c: '#2563EB', w: 1.3, dash: null, badge: true };
  return { c: '#7C3AED', w: 1.3, dash: null, badge: true };
}

// Share of the label space a drawn-in size label takes.
const LABEL_FIT = 0.96;

const memberName = (u) => (u && Array.isArray(u.members) ? u.members.map((m) => (m && m.label != null ? String(m.label) : '')) : []);

/**
 * Vector markup of one placement with stroke unit sw and drawing colours th.
 * A turned placement is the unit turned a quarter clockwise: a member at (ox, oy) of size w × h
 * in the unit's unturned box of height H lies at (H − oy − h, ox) with its sizes swapped.
 */
export function pieceSVG(p, sw, th) {
  const C = th || TH();
  const u = (p && p.unit) || {};
  const members = Array.isArray(u.members) ? u.members : [];
  const rot = !!p.rot;
  let out = '';
  for (const m of members) {
    const mw = num(m.w);
    const mh = num(m.h);
    const ox = num(m.ox);
    const oy = num(m.oy);
    const bx = rot ? p.x + (num(u.h) - oy - mh) : p.x + ox;
    const by = rot ? p.y + ox : p.y + oy;
    const bw = rot ? mh : mw;
    const bh = rot ? mw : mh;
    const paint = `fill="${colorFor(m.srcId == null ? '' : String(m.srcId))}" fill-opacity="0.88" stroke="${C.ink}" stroke-width="${sw}"`;
    // Label space: where the size text is centred and what limits its size.
    let lx = bx + bw / 2;
    let ly = by + bh / 2;
    let lw = bw;
    let lh = bh;
    if (m.shape === 'circle') {
      out += `<ellipse cx="${lx}" cy="${ly}" rx="${bw / 2}" ry="${bh / 2}" ${paint}/>`;
      lw = bw * 0.72;
      lh = bh * 0.72;
    } else if (m.shape === 'L') {
      const nx = Math.min(Math.max(rot ? num(m.notchH) : num(m.notchW), 0), bw);
      const ny = Math.min(Math.max(rot ? num(m.notchW) : num(m.notchH), 0), bh);
      const x2 = bx + bw;
      const y2 = by + bh;
      const pts = rot
        ? [[bx, by], [x2, by], [x2, y2], [bx + nx, y2], [bx + nx, y2 - ny], [bx, y2 - ny]]
        : [[bx, by], [x2, by], [x2, y2 - ny], [x2 - nx, y2 - ny], [x2 - nx, y2], [bx, y2]];
      out += `<path d="M${pts.map((q) => `${q[0]} ${q[1]}`).join('L')}Z" ${paint}/>`;
      lh = bh - ny;
      ly = by + lh / 2;
    } else {
      out += `<rect x="${bx}" y="${by}" width="${bw}" height="${bh}" ${paint}/>`;
    }
    const txt = sizeText(m.w, m.h);
    const fs = Math.min(0.42 * lh, lw / (0.56 * txt.length));
    if (fs > 2.2 * sw) {
      // The size allows 0.56 em per character, but the bold face's figures advance 0.6 em, so a
      // label at its width limit would run past its part: such a label is drawn in to fit.
      const adv = [...txt].reduce((a, ch) => a + (ch === '.' ? 0.31 : 0.6), 0) * fs;
      const fit = adv > LABEL_FIT * lw ? ` textLength="${r2(LABEL_FIT * lw)}" lengthAdjust="spacingAndGlyphs"` : '';
      out += `<text x="${lx}" y="${ly}" font-size="${r2(fs)}" font-weight="700"${fit} fill="${C.ink}" text-anchor="middle" dominant-baseline="central">${esc(txt)}</text>`;
    }
  }
  if (u.kind === 'group') {
    out += `<rect x="${p.x}" y="${p.y}" width="${p.w}" height="${p.h}" fill="none" stroke="${C.acc}" stroke-width="${2.5 * sw}"/>`;
    // The vein runs across the joints: vertical for a block joined along the length, horizontal
    // for one joined along the width, and a quarter turn of the block turns the line with it.
    const vert = (u.veinEdge === 'w') !== rot;
    const [x1, y1, x2, y2] = vert
      ? [p.x + p.w / 2, p.y, p.x + p.w / 2, p.y + p.h]
      : [p.x, p.y + p.h / 2, p.x + p.w, p.y + p.h / 2];
    out += `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" stroke="${C.acc}" stroke-width="${sw}" stroke-dasharray="${3 * sw} ${3 * sw}" opacity="0.85"/>`;
  }
  return `<g class="pl">${out}</g>`;
}

let hatchSeq = 0;

// A card's figures depend only on its layout and the two offcut minimums: each layout keeps the
// figures it was last measured to, so a redraw under the same minimums asks the engine nothing.
const MEASURED = new WeakMap();

/**
 * The engine's measures of one slab under the current offcut minimums: stone area, storable
 * offcuts (with its tolerance) and waste.
 */
export function slabMetrics(L) {
  const st = S.settings || {};
  const minL = num(st.minOffcutL);
  const minW = num(st.minOffcutW);
  const known = MEASURED.get(L);
  if (known && Object.is(known.minL, minL) && Object.is(known.minW, minW)) return known.lm;
  // The measures read the slab, its placements and its free list; the packer's segments and
  // settings stay behind.
  const slim = L && typeof L === 'object' ? { sheet: L.sheet, placements: L.placements, free: L.free } : L;
  const lm = metricsOf({ layouts: [slim] }, { minOffcutL: minL, minOffcutW: minW });
  MEASURED.set(L, { minL, minW, lm });
  return lm;
}

function freeSVG(f, good, sw, C, hatchId) {
  const { x, y, w, h } = f;
  const cx = x + w / 2;
  const cy = y + h / 2;
  const short = Math.min(w, h);
  const size = `${rnd(w)}×${rnd(h)}`;
  const txt = (ty, fs, col, extra = '') => `<text x="${cx}" y="${ty}" font-size="${r2(fs)}" fill="${col}" text-anchor="middle" dominant-baseline="central"${extra}>`;
  if (good) {
    let s = `<rect class="off" x="${x}" y="${y}" width="${w}" height="${h}" fill="${C.off}" stroke="${C.offS}" stroke-width="${sw}"/>`;
    if (w > 25 && h > 12) s += `${txt(cy, 0.2 * short, C.offT)}${size}</text>`;
    return s;
  }
  let s = `<rect class="waste" x="${x}" y="${y}" width="${w}" height="${h}" fill="url(#${hatchId})" stroke="${C.wasteS}" stroke-width="${sw}"/>`;
  if (w > 20 && h > 10) {
    const two = h >= 0.55 * w || short > 18;
    const fw = short * (two ? 0.17 : 0.2);
    if (two) {
      s += `${txt(cy - 0.62 * fw, fw, C.wasteT, ' font-weight="700"')}${esc(T('wasteWord'))}</text>`;
      s += `${txt(cy + 0.72 * fw, 0.92 * fw, C.wasteT)}${size}</text>`;
    } else {
      s += `${txt(cy, fw, C.wasteT)}${size}</text>`;
    }
  }
  return s;
}

function cutSVG(c, sw) {
  const k = stageStyle(c.stage);
  const line = c.v
    ? `x1="${c.at}" y1="${c.a}" x2="${c.at}" y2="${c.b}"`
    : `x1="${c.a}" y1="${c.at}" x2="${c.b}" y2="${c.at}"`;
  const dash = k.dash ? ` stroke-dasharray="${k.dash[0] * sw} ${k.dash[1] * sw}"` : '';
  let s = `<line class="cutln" ${line} stroke="${k.c}" stroke-width="${k.w * sw}"${dash}/>`;
  if (c.stage !== 0) {
    const r = 4.2 * sw;
    const [bx, by] = c.v ? [c.at, c.a + 1.4 * r] : [c.a + 1.4 * r, c.at];
    s += `<g class="cutno"><circle cx="${bx}" cy="${by}" r="${r}" fill="${k.c}"/>` +
      `<text x="${bx}" y="${by}" font-size="${r2(1.15 * r)}" font-weight="700" fill="#fff" text-anchor="middle" dominant-baseline="central">${esc(c.no)}</text></g>`;
  }
  return s;
}

// Where a card's markup names its hatch pattern. The id is new on every draw, so a card kept from
// an earlier draw takes the new one; "<" never stands in escaped text or in the card's own markup.
const HATCH = '<#>';

// A card's markup depends on its layout, its saw plan and figures (kept per layout, so the same
// objects while kerf, trim and minimums stay), its place and slab numbers, and the language, unit,
// mode, print option and drawing colours. Each layout keeps the markup it was last drawn with.
const DRAWN = new WeakMap();

/**
 * Markup of one pattern card, its hatch id left as HATCH, in pieces split there.
 * @param {object} L the layout drawn
 * @param {number} idx the pattern's index from 0
 * @param {number[]} [nums] the slab numbers sharing the pattern
 * @param {object} [plan] the layout's saw plan when the caller already has it
 * @param {object} [th] the drawing colours when the caller already read them
 * @param {number} [count] the number of patterns on the page
 * @returns {string[]}
 */
export function cardParts(L, idx, nums, plan, th, count = PATCOUNT) {
  const sheet = L.sheet || {};
  const C = th || TH();
  const jet = isJet();
  const list = Array.isArray(nums) && nums.length ? nums : [sheet.no];
  const lm = slabMetrics(L);
  const PLAN = jet ? null : plan === undefined ? sawPlanOf(L) : plan;
  const st = S.settings || {};
  const key = [S.lang, UL(), jet, st.hidePlanPrint === false, idx, count, list.join(' '), ...Object.values(C)].join('\n');
  const known = DRAWN.get(L);
  if (known && known.key === key && known.lm === lm && known.plan === PLAN) return known.parts;
  const parts = cardMarkup(L, idx, list, PLAN, lm, C, count).split(HATCH);
  if (L && typeof L === 'object') DRAWN.set(L, { key, lm, plan: PLAN, parts });
  return parts;
}

/**
 * Markup of one pattern card.
 * @param {object} L the layout drawn
 * @param {number} idx the pattern's index from 0
 * @param {number[]} [nums] the slab numbers sharing the pattern
 * @param {object} [plan] the layout's saw plan when the caller already has it
 * @param {object} [th] the drawing colours when the caller already read them
 */
export function slabHTML(L, idx, nums, plan, th) {
  const parts = cardParts(L, idx, nums, plan, th);
  hatchSeq += 1;
  return parts.join(`hatch${hatchSeq}`);
}

function cardMarkup(L, idx, list, PLAN, lm, C, count) {
  const sheet = L.sheet || {};
  const w = num(sheet.w);
  const h = num(sheet.h);
  const sw = w / 300;
  const jet = isJet();
  const defects = Array.isArray(sheet.defects) ? sheet.defects : [];
  const rep = list.length;

  const marks = offcutMarks(L, lm);
  const cs = cutStats(L, PLAN);
  const withCuts = !!(PLAN && Array.isArray(PLAN.cuts) && PLAN.cuts.length);
  const area = w * h;
  const utilPct = area > 0 ? (lm.used / area) * 100 : 0;

  // Header.
  let title = `${T('pattern')} ${idx + 1}/${count} — ${T('size')} ${bd(sizeText(w, h))}`;
  if (rep > 1) title += `<span class="repbadge">× ${rep} ${T('slabsN')}</span>`;
  else title += ` · ${T('inStock')} ${esc(sheet.no)}`;
  if (defects.length) title += ` · <span style="color:var(--dngTxt)">${defects.length} ${T('hasDefects')}</span>`;
  if (PLAN && planWarns(PLAN)) title += ` · <span class="stgtag warn">${stageText(PLAN)}</span>`;
  const head = `<div class="slabhead"><div>${title}</div>${rep > 1 ? `<div>${T('inStock')}: ${list.map(esc).join(' · ')}</div>` : ''}</div>`;

  // Figures.
  const it = (v, l) => `<span class="sstat"><b>${v}</b> ${l}</span>`;
  let figs = it(`${fx(utilPct, 1)}${PCT()}`, T('util'));
  figs += it(Array.isArray(L.placements) ? L.placements.length : 0, T('partsCount'));
  figs += it(cs.n, T('cutCount'));
  figs += it(`${fx(ML(cs.len), 1)} ${UM()}`, T(jet ? 'cutLenJet' : 'cutPath'));
  figs += it(`${r2(M2(lm.dead))} ${UA()}`, T('slabWaste'));
  figs += it(`${lm.usableCount}${lm.usableCount > 0 ? ` · ${r2(M2(lm.usable))} ${UA()}` : ''}`, T('slabOffcuts'));

  // Drawing, layer by layer.
  const t = 14 * sw;
  let g = `<defs><pattern id="${HATCH}" patternUnits="userSpaceOnUse" width="${t}" height="${t}" patternTransform="rotate(45)">` +
    `<rect width="${t}" height="${t}" fill="${C.free}"/><line x1="0" y1="0" x2="0" y2="${t}" stroke="${C.hatch}" stroke-width="${3 * sw}"/></pattern></defs>`;
  g += `<rect x="0" y="0" width="${w}" height="${h}" fill="${C.bg}"/>`;
  (Array.isArray(L.free) ? L.free : []).forEach((f, i) => { g += freeSVG(f, marks[i], sw, C, HATCH); });
  for (const d of defects) {
    const dx = num(d.x);
    const dy = num(d.y);
    const dw = num(d.w);
    const dh = num(d.h);
    g += `<g class="defect"><rect x="${dx}" y="${dy}" width="${dw}" height="${dh}" fill="${C.def}" fill-opacity="0.85"/>` +
      `<line x1="${dx}" y1="${dy}" x2="${dx + dw}" y2="${dy + dh}" stroke="${C.defS}" stroke-width="${2 * sw}"/>` +
      `<line x1="${dx + dw}" y1="${dy}" x2="${dx}" y2="${dy + dh}" stroke="${C.defS}" stroke-width="${2 * sw}"/></g>`;
  }
  for (const p of Array.isArray(L.placements) ? L.placements : []) g += pieceSVG(p, sw, C);
  if (withCuts) for (const c of PLAN.cuts) g += cutSVG(c, sw);
  const svg = `<svg class="sheet" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${w} ${h}" preserveAspectRatio="xMidYMid meet">${g}</svg>`;

  const zb = (z, icon, tip) => `<button type="button" class="mini ic" data-z="${z}" title="${esc(T(tip))}" aria-label="${esc(T(tip))}">${ico(icon)}</button>`;
  const zoom = `<div class="zoomctl noprint">${zb('out', 'minus', 'zoomOut')}<span class="zval">100%</span>${zb('in', 'plus', 'zoomIn')}${zb('reset', 'fit', 'zoomReset')}</div>`;

  // Legend: one entry per part name, in the colour of its first placement.
  const names = new Map();
  for (const p of Array.isArray(L.placements) ? L.placements : []) {
    const name = memberName(p.unit).join(' + ');
    const e = names.get(name);
    if (e) e.n += 1;
    else {
      const m0 = p.unit && p.unit.members && p.unit.members[0];
      names.set(name, { n: 1, c: colorFor(m0 && m0.srcId != null ? String(m0.srcId) : '') });
    }
  }
  let lg = '';
  for (const [name, e] of names) lg += `<span><i style="background:${e.c}"></i>${bd(esc(name))} × ${e.n}</span>`;
  lg += `<span class="lgd"><i class="lg-off"></i>${T('lgOff')}</span><span class="lgd"><i class="lg-waste"></i>${T('lgWaste')}</span>`;
  if (defects.length) lg += `<span class="lgd"><i class="lg-def"></i>${T('lgDef')}</span>`;

  return `<div class="slab">${head}<div class="slabstats">${figs}</div>` +
    `<div class="sheetwrap" data-zoom="1">${zoom}<div class="sheetview">${svg}</div></div>` +
    `<div class="legend">${lg}</div>${withCuts ? planHTML(PLAN, sheet) : ''}</div>`;
}

const hund = (v) => Math.round(v * 100) / 100;

/** The zoom after one click on a zoom button. */
export function zoomStep(z, dir) {
  if (dir === 'in') return Math.min(6, hund(z + (z < 2 ? 0.25 : 0.5)));
  if (dir === 'out') return Math.max(1, hund(z - (z <= 2 ? 0.25 : 0.5)));
  return 1;
}

// Drawing texts drawn smaller than this on screen are hidden until the zoom makes them readable.
const MIN_TEXT_PX = 9;
let textWatch = null;
let firstFit = null;

/**
 * Marks the texts of a slab drawing that are smaller than MIN_TEXT_PX at its size on screen.
 * @param {SVGSVGElement} svg
 * @param {number} [px] the drawing's width on screen when the caller knows it
 */
export function fitText(svg, px = svg ? svg.getBoundingClientRect().width : 0) {
  const vb = svg && svg.viewBox && svg.viewBox.baseVal;
  // A drawing that is not on show (another tab) is measured when it shows.
  if (!vb || !(vb.width > 0) || !(px > 0)) return;
  const k = px / vb.width;
  for (const t of svg.querySelectorAll('text[font-size]')) {
    t.classList.toggle('tiny', Number.parseFloat(t.getAttribute('font-size')) * k < MIN_TEXT_PX);
  }
}

/** Keeps every drawing under `root` fitted as its size changes (zoom, window, tab shown). */
export function watchText(root) {
  document.documentElement.classList.add('fittext');
  const svgs = root ? root.querySelectorAll('svg.sheet') : [];
  if (typeof ResizeObserver !== 'function') { svgs.forEach(fitText); return; }
  if (textWatch) textWatch.disconnect();
  else textWatch = new ResizeObserver((seen) => { for (const e of seen) fitText(e.target); });
  svgs.forEach((svg) => textWatch.observe(svg));
  if (firstFit) firstFit.disconnect();
  if (!svgs.length) return;
  // A card off screen is laid out only as it comes near the window, and its drawing is measured
  // then. Every drawing of a new page is as wide as the first (each card spans the page at zoom 1),
  // so once the page is on show they all take their marks from the first one's width.
  firstFit = new ResizeObserver((seen) => {
    if (!seen.some((e) => e.contentRect.width > 0)) return;
    firstFit.disconnect();
    firstFit = null;
    const px = svgs[0].isConnected ? svgs[0].getBoundingClientRect().width : 0;
    if (px > 0) svgs.forEach((svg) => fitText(svg, px));
  });
  firstFit.observe(root);
}

/** Sets zoom z on a drawing wrapper: the drawing's width, the label and the frame's scroll mark. */
export function applyZoom(wrap, z) {
  if (!wrap) return;
  wrap.setAttribute('data-zoom', String(z));
  const svg = wrap.querySelector('.sheet');
  if (svg) svg.style.width = `${z * 100}%`;
  const lab = wrap.querySelector('.zval');
  if (lab) lab.textContent = `${Math.round(z * 100)}%`;
  const view = wrap.querySelector('.sheetview');
  if (view) view.classList.toggle('zoomed', z > 1);
}

const zoomOf = (wrap) => {
  const z = Number.parseFloat(wrap.getAttribute('data-zoom'));
  return Number.isFinite(z) ? z : 1;
};

/** Installs the zoom listeners on the result container once; they serve every card drawn later. */
export function bindZoom() {
  const v = $('v-result');
  if (!v || v.dataset.zoomBound === '1') return;
  v.dataset.zoomBound = '1';
  v.addEventListener('click', (ev) => {
    const btn = ev.target && ev.target.closest ? ev.target.closest('[data-z]') : null;
    if (!btn || !v.contains(btn)) return;
    const wrap = btn.closest('.sheetwrap');
    if (!wrap) return;
    applyZoom(wrap, zoomStep(zoomOf(wrap), btn.getAttribute('data-z')));
  });
  v.addEventListener('wheel', (ev) => {
    if (!ev.ctrlKey) return;
    const wrap = ev.target && ev.target.closest ? ev.target.closest('.sheetwrap') : null;
    if (!wrap || !v.contains(wrap)) return;
    ev.preventDefault();
    const z = zoomOf(wrap) + (ev.deltaY < 0 ? 0.25 : -0.25);
    applyZoom(wrap, Math.min(6, Math.max(1, z)));
  }, { passive: false });
}
