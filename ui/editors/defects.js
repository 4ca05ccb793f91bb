// The defect editor: the defective spots of one numbered slab, drawn to the slab's real size.
import { $, esc, num, whole } from '../../model/util.js';
import { S, invalidate } from '../../model/state.js';
import { UI } from '../../model/hooks.js';
import { save } from '../../model/storage.js';
import { T, fill, UL, DG, PCT } from '../../i18n/lang.js';
import { ico, TH } from '../common/icons.js';
import { ask, say } from '../../files/dialogs.js';
import { openModal, closeModal } from '../common/modal.js';
import { modalHolds } from '../common/fields.js';
import { gridOf, cellAt, openDefects, rectsFromSel, readTyped, typedOk, clampZ, zoomIn, zoomOut, coverageOf } from './grid.js';

export { rectsFromSel };

/** The slab a stored defect lies on: missing, unreadable, 0 or negative all mean slab 1. */
export function slabNoOf(d) {
  const n = whole(d && d.slabNo);
  return n != null && n >= 1 ? n : 1;
}

const FALLBACK = { free: '#F1F5F9', freeS: '#94A3B8', def: '#FEE2E2', defS: '#B91C1C', acc: '#059669' };
function theme() {
  const t = typeof TH === 'function' ? TH() : TH;
  return { ...FALLBACK, ...(t || {}) };
}

const defectsOf = (s) => (Array.isArray(s.defects) ? s.defects.filter((d) => d && typeof d === 'object') : []);
const f2 = (v) => String(Math.round(v * 100) / 100);
const attr = (v) => esc(Number.isFinite(v) ? +v.toFixed(4) : 0);

// The working state of the open editor; kept so that the editor can be drawn again after a question.
let ED = null;

// Margins in slab units: the fixed minimums, widened with the font so that a millimetre slab's numbers fit.
const marginsFor = (fs) => ({ l: Math.max(30, fs * 3.6), t: Math.max(22, fs * 1.9), r: Math.max(22, fs * 1.4), b: Math.max(8, fs * 0.9) });

function hintFor(key, mm) {
  let t = String(T(key));
  // Only the first hint names a unit; the edge hint's Arabic holds the same letters inside a word.
  if (key === 'defHint1') t = t.replace(/سم|cm|مم|mm/, () => UL());
  if (mm) t = t.replace(/[5٥]/, (d) => (d === '5' ? '50' : '٥٠'));
  return DG(t);
}

/** Opens the editor for slab `slabNo` of slab type `s`. */
export function drawDefect(s, slabNo) {
  const W = num(s.w), H = num(s.h);
  if (!(W > 0 && H > 0)) { say(T('needSheet')); return; }
  const mm = !!S.settings && S.settings.unit === 'مم';
  const g = gridOf(W, H, mm ? 50 : 5);
  const mine = defectsOf(s).filter((d) => slabNoOf(d) === slabNo).map((d) => ({ x: num(d.x), y: num(d.y), w: num(d.w), h: num(d.h) }));
  const { sel, exact } = openDefects(g, mine);
  ED = { s, slabNo, g, mm, sel, exact, Z: 1, ptrs: new Map(), stroke: null, pending: null, pinch: null, pinchLock: false };
  showEditor(ED);
}

function showEditor(st) {
  const { g } = st;
  st.ptrs = new Map();
  st.stroke = st.pending = st.pinch = null;
  st.pinchLock = false;
  const u = esc(UL());
  const field = (id, key) => `<label>${T(key)} <input id="${id}" type="text" inputmode="decimal" autocomplete="off"> ${u}</label>`;
  const zb = (id, icon, title) => `<button type="button" id="${id}" class="mini ic" title="${esc(T(title))}" aria-label="${esc(T(title))}">${ico(icon)}</button>`;
  const body = openModal(`<div class="defed">
    <h3>${T('defTitle')} ${esc(st.slabNo)} — ${T('defSize')} ${esc(g.W)} × ${esc(g.H)} ${u}</h3>
    <p class="note">${esc(hintFor('defHint1', st.mm))} <b style="color:var(--acc)">${T('defHint2')}</b> ${T('defHint3')}${g.edge ? ` <b style="color:var(--dngTxt)">${esc(hintFor('defHint4', st.mm))}</b>` : ''} <b>${T('defTouch')}</b></p>
    <div class="defbar">${zb('gZo', 'minus', 'zoomOut')}<span id="gZv" class="zval">100%</span>${zb('gZi', 'plus', 'zoomIn')}${zb('gZr', 'fit', 'zoomReset')}</div>
    <div id="gview" class="gview" dir="ltr"><svg id="gsvg" xmlns="http://www.w3.org/2000/svg" style="display:block;width:100%;height:auto;touch-action:none;cursor:crosshair"></svg></div>
    <div class="defnum"><b>${T('defNumT')}</b> ${field('gnx', 'defNumX')} ${field('gny', 'defNumY')} ${field('gnw', 'defNumW')} ${field('gnh', 'defNumH')}
      <button type="button" id="gAdd" class="mini">${ico('plus')}${T('defNumAdd')}</button></div>
    <div id="gNumErr" class="note hide" style="color:var(--dngTxt)"></div>
    <div id="gInfo" class="note"></div>
    <div class="toolbar"><button type="button" id="gOk" class="go">${T('ok')}</button><button type="button" id="gClr" class="mini">${T('clearAllBtn')}</button><button type="button" id="gX" class="mini">${T('cancel')}</button></div>
  </div>`);
  if (!body) return;
  paint(st);
  setZoom(st, st.Z);
  wire(st);
}

function paint(st) {
  const svg = $('gsvg');
  if (!svg) return;
  const { g } = st;
  const { W, H } = g;
  const th = theme();
  const lw = Math.max(W, H) / 900;
  // The axis numbers are at least 9 px on screen: on a narrow window the font grows, and the
  // margins with it, until the drawing as shown gives them that size.
  let fs = Math.max(W, H) / 52;
  const px = svg.getBoundingClientRect().width / (st.Z > 0 ? st.Z : 1);
  for (let i = 0; px > 0 && i < 4; i++) {
    const mm = marginsFor(fs);
    fs = Math.max(fs, (9 * (W + mm.l + mm.r)) / px);
  }
  const m = marginsFor(fs);
  st.m = m;
  st.vw = W + m.l + m.r;
  st.vh = H + m.t + m.b;
  svg.setAttribute('viewBox', `0 0 ${attr(st.vw)} ${attr(st.vh)}`);
  const line = (x1, y1, x2, y2, sw, extra = '') => `<line x1="${attr(x1)}" y1="${attr(y1)}" x2="${attr(x2)}" y2="${attr(y2)}" stroke-width="${attr(sw)}"${extra}/>`;
  const text = (x, y, t, anchor, extra = '') => `<text x="${attr(x)}" y="${attr(y)}" text-anchor="${anchor}"${extra}>${esc(t)}</text>`;
  let h = `<g transform="translate(${attr(m.l)},${attr(m.t)})">`;
  h += `<rect x="0" y="0" width="${attr(W)}" height="${attr(H)}" fill="${esc(th.free)}" stroke="${esc(th.freeS)}" stroke-width="${attr(3 * lw)}"/>`;
  // Grid lines: too many to see on an absurdly large slab, so they are left out there.
  if (g.nc + g.nr <= 4000) {
    h += `<g stroke="${esc(th.freeS)}" stroke-opacity="0.35">`;
    for (let i = 1; i < g.nc; i++) h += line(g.cx(i), 0, g.cx(i), H, lw);
    for (let j = 1; j < g.nr; j++) h += line(0, g.cy(j), W, g.cy(j), lw);
    h += '</g>';
  }
  let step = g.G * 10;
  while (Math.max(W, H) / step > 200) step *= 10;
  h += `<g stroke="${esc(th.freeS)}" fill="${esc(th.freeS)}" font-size="${attr(fs)}">`;
  for (let x = step; x < W - 0.06 * W; x += step) h += line(x, 0, x, H, 2 * lw) + text(x, -5, f2(x), 'middle', ' stroke="none"');
  for (let y = step; y < H - 0.09 * H; y += step) h += line(0, y, W, y, 2 * lw) + text(-5, y, f2(y), 'end', ' stroke="none" dominant-baseline="middle"');
  h += text(0, -5, '0', 'middle', ' stroke="none"');
  h += '</g>';
  h += `<g fill="${esc(th.acc)}" font-size="${attr(fs)}" font-weight="bold">${text(W, -5, String(W), 'middle')}${text(-5, H, String(H), 'end', ' dominant-baseline="middle"')}</g>`;
  const grid = rectsFromSel(st.sel, g.nc, g.nr, g.cx, g.cy, g.cw, g.ch);
  const regions = grid.map((r) => ({ ...r, ex: -1 })).concat(st.exact.map((r, k) => ({ ...r, ex: k })));
  regions.forEach((r, i) => {
    const dash = r.ex >= 0 ? ` stroke-dasharray="${attr(6 * lw)} ${attr(4 * lw)}"` : '';
    h += `<rect class="${r.ex >= 0 ? 'gdefx' : 'gdef'}" x="${attr(r.x)}" y="${attr(r.y)}" width="${attr(r.w)}" height="${attr(r.h)}" fill="${esc(th.def)}" stroke="${esc(th.defS)}" stroke-width="${attr(2 * lw)}"${dash}/>`;
    const ts = Math.min(0.55 * r.h, r.w / 2.2);
    if (ts > 0.5 * fs) h += `<text x="${attr(r.x + r.w / 2)}" y="${attr(r.y + r.h / 2)}" text-anchor="middle" dominant-baseline="central" font-size="${attr(ts)}" font-weight="bold" fill="${esc(th.defS)}">#${i + 1}</text>`;
  });
  h += '</g>';
  svg.innerHTML = h;
  const info = $('gInfo');
  if (!info) return;
  if (!regions.length) { info.innerHTML = esc(DG(T('defNone'))); return; }
  const items = regions.map((r, i) => {
    const n = (v) => `<span class="k-num">${esc(v)}</span>`;
    // Grid regions are already rounded; typed ones show the numbers as entered.
    let it = `#${i + 1} ${T('coordX')}${n(r.x)} ${T('coordY')}${n(r.y)} (${n(`${r.w}×${r.h}`)})`;
    if (r.ex >= 0) it += ` · ${T('defExact')} <button type="button" class="mini ic" data-gx="${r.ex}" title="${esc(T('cancel'))}" aria-label="${esc(T('cancel'))}" style="width:26px;height:26px;min-width:26px;min-height:26px;padding:0">${ico('x', 14)}</button>`;
    return `<bdi>${it}</bdi>`;
  });
  info.innerHTML = `<b>${regions.length}</b> ${T('defRegions')}: ${items.join(' \u00a0·\u00a0 ')}`;
}

// Zoom with one point fixed: the drawing's fraction (fx, fy) ends up under the screen point (px, py).
function setZoom(st, z, px, py, fx, fy) {
  const view = $('gview'), svg = $('gsvg');
  if (!view || !svg) return;
  const before = svg.getBoundingClientRect();
  if (px === undefined) {
    const vr = view.getBoundingClientRect();
    px = vr.left + vr.width / 2;
    py = vr.top + vr.height / 2;
  }
  if (fx === undefined) {
    fx = before.width ? (px - before.left) / before.width : 0;
    fy = before.height ? (py - before.top) / before.height : 0;
  }
  st.Z = clampZ(z);
  svg.style.width = `${st.Z * 100}%`;
  const zv = $('gZv');
  if (zv) zv.textContent = `${Math.round(st.Z * 100)}%`;
  const after = svg.getBoundingClientRect();
  view.scrollLeft = Math.max(0, view.scrollLeft + (after.left + fx * after.width - px));
  view.scrollTop = Math.max(0, view.scrollTop + (after.top + fy * after.height - py));
}

function cellOf(st, e) {
  const svg = $('gsvg');
  const r = svg.getBoundingClientRect();
  if (!r.width || !r.height) return null;
  const x = ((e.clientX - r.left) / r.width) * st.vw - st.m.l;
  const y = ((e.clientY - r.top) / r.height) * st.vh - st.m.t;
  return cellAt(st.g, x, y);
}

function begin(st, cell) {
  st.stroke = { mode: st.sel.has(cell) ? 'remove' : 'add', copy: new Set(st.sel) };
  mark(st, cell);
}

function mark(st, cell) {
  if (!cell || !st.stroke) return;
  const has = st.sel.has(cell);
  if (st.stroke.mode === 'add' && !has) st.sel.add(cell);
  else if (st.stroke.mode === 'remove' && has) st.sel.delete(cell);
  else return;
  paint(st);
}

const midOf = (st) => {
  const [a, b] = [...st.ptrs.values()];
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, d: Math.hypot(a.x - b.x, a.y - b.y) };
};

function endPointer(st, e, tap) {
  st.ptrs.delete(e.pointerId);
  if (st.pending && st.pending.id === e.pointerId) {
    if (tap) begin(st, st.pending.cell);
    st.pending = null;
  }
  if (!tap) st.pending = null;
  if (st.ptrs.size < 2) st.pinch = null;
  if (!st.ptrs.size) { st.stroke = null; st.pinchLock = false; }
}

function wire(st) {
  const svg = $('gsvg');
  const view = $('gview');
  svg.addEventListener('pointerdown', (e) => {
    st.ptrs.set(e.pointerId, { x: e.clientX, y: e.clientY });
    try { svg.setPointerCapture(e.pointerId); } catch { /* a pointer that cannot be captured still marks */ }
    e.preventDefault();
    if (st.ptrs.size === 2) {
      // A second finger: the first finger's marks were meant as a gesture, not a stroke.
      if (st.stroke) { st.sel = st.stroke.copy; paint(st); }
      st.stroke = null;
      st.pending = null;
      const mid = midOf(st);
      const r = svg.getBoundingClientRect();
      st.pinch = { fx: (mid.x - r.left) / r.width, fy: (mid.y - r.top) / r.height, d0: mid.d || 1, z0: st.Z };
      st.pinchLock = true;
      return;
    }
    if (st.ptrs.size > 2 || st.pinchLock) return;
    const cell = cellOf(st, e);
    if (!cell) return;
    if (e.pointerType === 'touch') st.pending = { id: e.pointerId, x: e.clientX, y: e.clientY, cell };
    else begin(st, cell);
  });
  svg.addEventListener('pointermove', (e) => {
    const p = st.ptrs.get(e.pointerId);
    if (!p) return;
    p.x = e.clientX; p.y = e.clientY;
    if (st.pinch && st.ptrs.size === 2) {
      const mid = midOf(st);
      setZoom(st, st.pinch.z0 * (mid.d / st.pinch.d0), mid.x, mid.y, st.pinch.fx, st.pinch.fy);
      return;
    }
    if (st.pending && st.pending.id === e.pointerId) {
      if (Math.hypot(e.clientX - st.pending.x, e.clientY - st.pending.y) < 6) return;
      const cell = st.pending.cell;
      st.pending = null;
      begin(st, cell);
    }
    if (st.stroke) mark(st, cellOf(st, e));
  });
  svg.addEventListener('pointerup', (e) => endPointer(st, e, true));
  svg.addEventListener('pointercancel', (e) => endPointer(st, e, false));
  view.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    setZoom(st, st.Z * (e.deltaY < 0 ? 1.25 : 0.8), e.clientX, e.clientY);
  }, { passive: false });
  $('gZi').onclick = () => setZoom(st, zoomIn(st.Z));
  $('gZo').onclick = () => setZoom(st, zoomOut(st.Z));
  $('gZr').onclick = () => setZoom(st, 1);
  $('gAdd').onclick = () => addTyped(st);
  for (const id of ['gnx', 'gny', 'gnw', 'gnh']) $(id).onkeydown = (e) => { if (e.key === 'Enter') { e.preventDefault(); addTyped(st); } };
  $('gInfo').onclick = (e) => {
    const b = e.target.closest('[data-gx]');
    if (!b) return;
    st.exact.splice(Number(b.dataset.gx), 1);
    paint(st);
  };
  $('gClr').onclick = () => { st.sel.clear(); st.exact = []; paint(st); };
  $('gX').onclick = () => { ED = null; closeModal(); };
  $('gOk').onclick = () => applyEditor(st);
}

function addTyped(st) {
  const [x, y, w, h] = ['gnx', 'gny', 'gnw', 'gnh'].map((id) => readTyped($(id).value));
  const err = $('gNumErr');
  if (!typedOk(x, y, w, h, st.g.W, st.g.H)) {
    err.textContent = fill(T('defNumBad'), { w: st.g.W, h: st.g.H, u: UL() });
    err.classList.remove('hide');
    return;
  }
  err.classList.add('hide');
  st.exact.push({ x, y, w, h });
  for (const id of ['gnx', 'gny', 'gnw', 'gnh']) $(id).value = '';
  paint(st);
}

async function applyEditor(st) {
  const { g } = st;
  const regions = rectsFromSel(st.sel, g.nc, g.nr, g.cx, g.cy, g.cw, g.ch).concat(st.exact.map((r) => ({ ...r })));
  const cov = coverageOf(regions, g.W, g.H);
  if (cov > 0.4) {
    const yes = await ask(fill(T('defBig'), { p: `${Math.floor(cov * 100 + 0.5)}${PCT()}` }));
    if (!yes) {
      // The in-page question takes the box over; bring the editor back with every mark it held.
      if (ED === st && !modalHolds($('gsvg'))) showEditor(st);
      return;
    }
  }
  const s = st.s;
  const keep = defectsOf(s).filter((d) => slabNoOf(d) !== st.slabNo);
  s.defects = keep.concat(regions.map((r) => ({ slabNo: st.slabNo, x: r.x, y: r.y, w: r.w, h: r.h })));
  ED = null;
  closeModal(); invalidate(); UI.renderSheets(); save();
}
