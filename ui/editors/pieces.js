// The parts table and the part options dialog.
import { $, esc, num, whole, isOff } from '../../model/util.js';
import { S, EMPTY, uid, lblOf, invalidate, validPieces, hasSize, hasQty, M2, ML } from '../../model/state.js';
import { zeroQtyLine } from './summary.js';
import { save } from '../../model/storage.js';
import { T, fill, UL, UM, UA, isRTL } from '../../i18n/lang.js';
import { ico } from '../common/icons.js';
import { ask, say } from '../../files/dialogs.js';
import { openModal, closeModal } from '../common/modal.js';
import { fld, options, sel, numF, fixedOr } from '../common/fields.js';
import { openImport } from './import.js';

// The last focused length, width or quantity cell: where "Down a column" starts.
let LASTCELL = null;

const rows = () => (Array.isArray(S.pieces) ? S.pieces : []);
// The live list, made one when a stored state lacks it, so that rows can always be added.
const live = () => (Array.isArray(S.pieces) ? S.pieces : (S.pieces = []));
const isRow = (r) => r && typeof r === 'object';
const byId = (id) => rows().find((r) => isRow(r) && String(r.id) === id);
const tenRows = () => Array.from({ length: 10 }, () => EMPTY());
const inGroup = (r) => String(r.group ?? '').trim() !== '';
// The engine turns parts only when the switch is exactly true; a state without it must not offer turning.
const rotOn = () => !!S.settings && S.settings.allowRotation === true;
/** A label still follows the size while it is empty, "—" or the size it was made from. */
const autoLabel = (label, w, h) => label == null || label === '' || label === '—' || label === lblOf({ w, h });
const unitHead = (key) => `${T(key)} (${esc(UL())})`;

const SHAPES = () => [['rect', T('rect')], ['circle', T('circle')], ['L', T('lshape')]];
const ORIENTS = () => [['auto', T('auto')], ['h', T('horiz')], ['v', T('vert')]];
const EDGES = () => [['w', T('length')], ['h', T('width')]];
const ALIGNS = () => [['start', T('start')], ['center', T('center')], ['end', T('end')]];

// A table control's accessible name: its column's label and the row's number.
const named = (label, i) => ` aria-label="${esc(`${label} ${i + 1}`)}"`;

function numInput(r, k, c, disabled = false, name = '') {
  const qty = k === 'qty';
  return `<input${name} type="number" class="${qty || k === 'notchW' || k === 'notchH' ? 'wqty' : 'wnum'}" inputmode="${qty ? 'numeric' : 'decimal'}"${qty ? ' min="1"' : ' step="0.1"'} data-k="${k}"${c === undefined ? '' : ` data-c="${c}"`} value="${esc(r[k] ?? '')}"${disabled ? ' disabled' : ''}>`;
}

/**
 * The markup of one table row, for the columns `cols`. What every row shares (column labels,
 * option lists, the row buttons' icons) is worked out once per table, not once per row. The row
 * buttons' cell is left empty; what goes in it, row by row, is kept in `buttons` (see fillButtons).
 * @param {object} cols
 * @param {string[]} buttons
 * @returns {(r: object, i: number) => string}
 */
function rowMaker(cols, buttons) {
  const label = (key) => {
    const text = T(key);
    return { text, cell: ` data-l="${esc(text)}"` };
  };
  const L = {
    length: label('length'), width: label('width'), qty: label('qty'), shape: label('shape'), dir: label('dir'),
    notchLF: label('notchLF'), notchWF: label('notchWF'), vein: label('vein'), veinEdge: label('veinEdge'), veinAlign: label('veinAlign'),
  };
  const cell = (l, inner, cls = '') => `<td${cls ? ` class="${cls}"` : ''}${l.cell}>${inner}</td>`;
  // The options of one list with one value selected, kept per value.
  const optionsOf = (list) => {
    const made = new Map();
    return (cur) => {
      let html = made.get(cur);
      if (html === undefined) { html = options(list, cur); made.set(cur, html); }
      return html;
    };
  };
  const shapes = optionsOf(SHAPES());
  const orients = optionsOf(ORIENTS());
  const edges = optionsOf(EDGES());
  const aligns = optionsOf(ALIGNS());
  const btn = (act, icon, title, cls = '') => `<button type="button" class="mini ic${cls}" data-act="${act}" title="${esc(title)}" aria-label="${esc(title)}">${ico(icon)}</button>`;
  const rest = `${btn('opts', 'sliders', T('pieceOptsT'), ' optbtn')}${btn('dup', 'copy', T('copyRow'))}${btn('del', 'trash', T('delRow'), ' del')}`;
  const inCell = {
    on: `${btn('off', 'eye', T('turnOff'))}${rest}`,
    off: `${btn('off', 'eyeOff', T('turnOn'), ' offon')}${rest}`,
  };
  return (r, i) => {
    const shapeL = r.shape === 'L';
    const g = inGroup(r);
    const off = r.off === true;
    let h = `<tr data-id="${esc(r.id)}"${off ? ' class="off"' : ''}><td class="rn" data-l="#">${i + 1}</td>`;
    h += cell(L.length, numInput(r, 'w', 0, false, named(L.length.text, i)));
    h += cell(L.width, numInput(r, 'h', 1, false, named(L.width.text, i)));
    h += cell(L.qty, numInput(r, 'qty', 2, false, named(L.qty.text, i)));
    h += cell(L.shape, `<select${named(L.shape.text, i)} data-k="shape">${shapes(r.shape)}</select>`, 'opt');
    if (cols.rot) h += cell(L.dir, `<select${named(L.dir.text, i)} data-k="orient">${orients(r.orient)}</select>`, 'opt');
    if (cols.L) {
      h += cell(L.notchLF, numInput(r, 'notchW', undefined, !shapeL, named(L.notchLF.text, i)), 'opt');
      h += cell(L.notchWF, numInput(r, 'notchH', undefined, !shapeL, named(L.notchWF.text, i)), 'opt');
    }
    h += cell(L.vein, `<input${named(L.vein.text, i)} type="text" class="wgrp" data-k="group" placeholder="—" value="${esc(r.group ?? '')}">`, 'opt');
    if (cols.vein) {
      h += cell(L.veinEdge, `<select${named(L.veinEdge.text, i)} data-k="veinEdge"${g ? '' : ' disabled'}>${edges(r.veinEdge)}</select>`, 'opt');
      h += cell(L.veinAlign, `<select${named(L.veinAlign.text, i)} data-k="veinAlign"${g ? '' : ' disabled'}>${aligns(r.veinAlign)}</select>`, 'opt');
    }
    buttons.push(off ? inCell.off : inCell.on);
    return h + '<td class="rowbtns" data-l=""></td></tr>';
  };
}

/**
 * Puts each row's buttons into its last cell, `buttons` in row order. They are the same markup in
 * nearly every row and, with their four icons, half the table's parsing: each distinct cell is
 * parsed once and copied into the rows that have it, which gives the same elements.
 * @param {HTMLTableElement} table
 * @param {string[]} buttons
 */
function fillButtons(table, buttons) {
  const parsed = new Map();
  let i = 0;
  for (let tr = table.tBodies[0].firstElementChild; tr; tr = tr.nextElementSibling) {
    const html = buttons[i++];
    let t = parsed.get(html);
    if (!t) {
      t = document.createElement('template');
      t.innerHTML = html;
      parsed.set(html, t);
    }
    tr.lastElementChild.append(document.importNode(t.content, true));
  }
}

function sumInner() {
  // One pass over the table: the line is rewritten on every keystroke. The rows counted are those
  // of validPieces (and, switched off, allValid), summed in table order.
  let n = 0, q = 0, k = 0, a = 0, p = 0;
  for (const r of rows()) {
    if (!hasSize(r) || !hasQty(r)) continue;
    if (isOff(r)) { k += 1; continue; }
    const w = num(r.w), h = num(r.h), qn = whole(r.qty);
    n += 1;
    q += qn;
    a += w * h * qn;
    p += 2 * (w + h) * qn;
  }
  const area = M2(a);
  const per = ML(p);
  const parts = [`<b>${n}</b> ${T('typesN')}`, `<b>${q}</b> ${T('piecesN')}`];
  if (k > 0) parts.push(`<b class="offcount">${k}</b> ${T('offCount')}`);
  parts.push(`<b>${fixedOr(area, 2)}</b> ${UA()}`, `${T('perimeter')} <b>${fixedOr(per, 1)}</b> ${UM()}`);
  return parts.join(' · ') + zeroQtyLine();
}

/** Rewrites only the summary line, so the field being typed in keeps its focus and caret. */
export function refreshSum() {
  // The line the table was last built with: a query from the document would walk the whole table
  // before reaching it, on every keystroke.
  const el = BUILT.sum && BUILT.sum.isConnected ? BUILT.sum : document.querySelector('#v-pieces .sum');
  if (!el) return;
  // A keystroke that leaves the totals as they were (a vein group, a label) leaves the line alone.
  const html = sumInner();
  if (html !== SUMHTML.get(el)) { el.innerHTML = html; SUMHTML.set(el, html); }
}
// The markup each summary line was last given: reading it back from the line would give the
// browser's serialisation, not the text written.
const SUMHTML = new WeakMap();

// The optional columns the table shows: they follow the rotation switch and the rows' shapes and groups.
const colsOf = (list) => ({ rot: rotOn(), L: list.some((r) => r.shape === 'L'), vein: list.some(inGroup) });
// The table last built, the columns it was built with and its summary line.
let BUILT = { table: null, cols: null, sum: null };

export function renderPieces() {
  const v = $('v-pieces');
  if (!v) return;
  const list = rows().filter(isRow);
  const cols = colsOf(list);
  const th = (label, text, cls = '') => `<th${cls ? ` class="${cls}"` : ''} data-l="${esc(label)}">${text}</th>`;
  let head = `<th class="rn" data-l="#">#</th>${th(T('length'), unitHead('length'))}${th(T('width'), unitHead('width'))}${th(T('qty'), T('qty'))}${th(T('shape'), T('shape'), 'opt')}`;
  if (cols.rot) head += th(T('dir'), T('dir'), 'opt');
  if (cols.L) head += th(T('notchLF'), T('notchL'), 'opt') + th(T('notchWF'), T('notchW'), 'opt');
  head += th(T('vein'), T('vein'), 'opt');
  if (cols.vein) head += th(T('veinEdge'), T('veinEdge'), 'opt') + th(T('veinAlign'), T('veinAlign'), 'opt');
  head += '<th class="rowbtns" data-l=""></th>';
  const tb = (id, icon, text, cls = '', title = '') =>
    `<button type="button" id="${id}" class="mini${cls}"${title ? ` title="${esc(title)}"` : ''}>${ico(icon)}${text}</button>`;
  const notes = [];
  const buttons = [];
  if (!cols.rot) notes.push(isRTL() ? 'التدوير مُطفأ — كل قطعة تُقص بالاتجاه المُدخل.' : 'Rotation is off — every part is cut as entered.');
  if (cols.vein) notes.push(T('veinNote'));
  v.innerHTML = `<div class="box">
    <div class="projrow noprint"><label for="projName">${T('project')}</label><input type="text" id="projName" value="${esc(S.project ?? '')}" placeholder="${esc(T('projectPH'))}"></div>
    <div class="toolbar noprint">${tb('addRows', 'plus', T('addRows'))}${tb('impBtn', 'paste', T('paste'))}${tb('clrRows', 'eraser', T('clearEmpty'))}${tb('clrAll', 'trash', T('clearAll'), ' del')}${tb('colDown', 'down', T('colDown'), '', T('colDownT'))}<span class="hint">${T('hintNav')}</span></div>
    <div class="scroll"><table id="pt"><thead><tr>${head}</tr></thead><tbody>${list.map(rowMaker(cols, buttons)).join('')}</tbody></table></div>
    <div class="sum">${sumInner()}</div>
    ${notes.map((n) => `<p class="note">${n}</p>`).join('')}
  </div>`;
  BUILT = { table: $('pt'), cols, sum: v.querySelector('.sum') };
  fillButtons(BUILT.table, buttons);
  bindToolbar();
}

function bindToolbar() {
  $('projName').oninput = (e) => { S.project = e.target.value; save(); };
  $('addRows').onclick = () => { for (let i = 0; i < 10; i++) live().push(EMPTY()); renderPieces(); save(); };
  $('impBtn').onclick = () => openImport();
  $('clrRows').onclick = () => {
    const keep = rows().filter((r) => isRow(r) && (num(r.w) > 0 || num(r.h) > 0 || !(r.label == null || r.label === '' || r.label === '—')));
    S.pieces = keep.length ? keep : tenRows();
    invalidate(); renderPieces(); save();
  };
  $('clrAll').onclick = clearAll;
  const down = $('colDown');
  down.onmousedown = (e) => e.preventDefault();
  down.onclick = () => {
    const v = $('v-pieces');
    const start = LASTCELL && document.contains(LASTCELL) ? LASTCELL : v.querySelector('#pt [data-c="0"]');
    if (!start) return;
    if (document.activeElement !== start) start.focus();
    moveDown(start);
  };
}

async function clearAll() {
  const n = validPieces().length;
  if (n === 0) { await say(T('noPieces')); return; }
  if (!(await ask(fill(T('clrConfirm'), { n })))) return;
  S.pieces = tenRows();
  invalidate(); renderPieces(); save();
}

const tableRows = () => [...document.querySelectorAll('#v-pieces #pt tbody tr[data-id]')];

function focusCell(ri, c) {
  const tr = tableRows()[ri];
  const el = tr && tr.querySelector(`[data-c="${c}"]`);
  if (!el) return;
  LASTCELL = el;
  el.focus();
  el.select?.();
}

function appendRow() { live().push(EMPTY()); renderPieces(); save(); }

function moveDown(el) {
  const tr = el.closest('tr');
  const all = tableRows();
  const ri = all.indexOf(tr);
  if (ri < 0) return;
  if (ri === all.length - 1) appendRow();
  focusCell(ri + 1, el.dataset.c);
}

// A number field never reports its caret: it counts as standing at both ends.
const caretAt = (el, end) => {
  const s = el.selectionStart;
  if (s == null) return true;
  if (s !== el.selectionEnd) return false;
  return end ? s === String(el.value).length : s === 0;
};

function onKey(e) {
  const el = e.target;
  if (!el.dataset || el.dataset.c === undefined || e.isComposing) return;
  const k = e.key;
  const arrowSide = k === 'ArrowRight' || k === 'ArrowLeft';
  if (!(k === 'Enter' || k === 'ArrowDown' || k === 'ArrowUp' || arrowSide)) return;
  if (k === 'ArrowRight' && !caretAt(el, true)) return;
  if (k === 'ArrowLeft' && !caretAt(el, false)) return;
  e.preventDefault();
  const tr = el.closest('tr');
  const ri = tableRows().indexOf(tr);
  if (ri < 0) return;
  const c = Number(el.dataset.c);
  const cols = [...tr.querySelectorAll('[data-c]')].map((x) => Number(x.dataset.c)).sort((a, b) => a - b);
  const ci = cols.indexOf(c);
  const last = ri === tableRows().length - 1;
  if (k === 'Enter') {
    if (ci < cols.length - 1) focusCell(ri, cols[ci + 1]);
    else { if (last) appendRow(); focusCell(ri + 1, cols[0]); }
  } else if (k === 'ArrowDown') moveDown(el);
  else if (k === 'ArrowUp') { if (ri > 0) focusCell(ri - 1, c); }
  else {
    const fwd = k === (isRTL() ? 'ArrowLeft' : 'ArrowRight');
    const to = ci + (fwd ? 1 : -1);
    if (to >= 0 && to < cols.length) focusCell(ri, cols[to]);
  }
}

/**
 * A new shape or group changes only the disabled states of its own row while the table keeps
 * its columns: the row is brought to what a rebuild would draw, in place, so the control being
 * used keeps its focus and caret. False when the columns change and the table must be rebuilt.
 */
function updateRow(tr, r) {
  const table = BUILT.table;
  if (!table || !document.contains(table) || !table.contains(tr)) return false;
  const cols = colsOf(rows().filter(isRow));
  const was = BUILT.cols;
  if (!was || cols.rot !== was.rot || cols.L !== was.L || cols.vein !== was.vein) return false;
  const set = (key, off) => {
    const c = tr.querySelector(`[data-k="${key}"]`);
    if (c && c.disabled !== off) c.disabled = off;
  };
  if (cols.L) for (const key of ['notchW', 'notchH']) set(key, r.shape !== 'L');
  if (cols.vein) for (const key of ['veinEdge', 'veinAlign']) set(key, !inGroup(r));
  return true;
}

function onInput(e) {
  const el = e.target;
  const k = el.dataset && el.dataset.k;
  const tr = el.closest && el.closest('tr[data-id]');
  if (!k || !tr) return;
  const r = byId(tr.dataset.id);
  if (!r) return;
  const auto = autoLabel(r.label, r.w, r.h);
  r[k] = String(el.value);
  if ((k === 'w' || k === 'h') && auto) r.label = lblOf(r);
  invalidate();
  if ((k === 'shape' || k === 'group') && !updateRow(tr, r)) {
    // The rebuilt table gets the same control back under the cursor.
    const caret = k === 'group' ? [el.selectionStart, el.selectionEnd] : null;
    renderPieces();
    const again = tableRows().find((t) => t.dataset.id === tr.dataset.id)?.querySelector(`[data-k="${k}"]`);
    if (again) { again.focus(); if (caret && caret[0] != null) again.setSelectionRange(caret[0], caret[1]); }
  } else refreshSum();
  save();
}

function onClick(e) {
  const b = e.target.closest && e.target.closest('[data-act]');
  const tr = b && b.closest('tr[data-id]');
  if (!tr) return;
  const list = rows();
  const i = list.findIndex((r) => isRow(r) && String(r.id) === tr.dataset.id);
  if (i < 0) return;
  const r = list[i];
  const act = b.dataset.act;
  if (act === 'opts') { pieceOpts(r.id); return; }
  if (act === 'off') { r.off = r.off !== true; invalidate(); renderPieces(); save(); return; }
  if (act === 'dup') {
    const copy = JSON.parse(JSON.stringify(r));
    copy.id = uid('p');
    list.splice(i + 1, 0, copy);
  } else if (act === 'del') list.splice(i, 1);
  else return;
  if (!list.length) S.pieces = tenRows();
  invalidate(); renderPieces(); save();
}

/** Opens the options dialog of one row; every field of the row, the optional columns included. */
export function pieceOpts(id) {
  const r = byId(String(id));
  if (!r) return;
  const rot = rotOn();
  const size = num(r.w) > 0 ? ` <span class="hint">${esc(r.w)}×${esc(r.h)}</span>` : '';
  const body = openModal(`<h3>${T('pieceOptsT')}${size}</h3>
    <div class="grid">
      ${fld(unitHead('length'), numF('po-w', r.w))}
      ${fld(unitHead('width'), numF('po-h', r.h))}
      ${fld(T('qty'), numF('po-q', r.qty, false))}
      ${fld(T('shape'), sel('po-s', SHAPES(), r.shape))}
      ${rot ? fld(T('dir'), sel('po-o', ORIENTS(), r.orient)) : ''}
      ${fld(T('vein'), `<input type="text" id="po-g" placeholder="${esc(T('emptyNone'))}" value="${esc(r.group ?? '')}">`)}
      ${fld(T('veinEdge'), sel('po-ve', EDGES(), r.veinEdge))}
      ${fld(T('veinAlign'), sel('po-va', ALIGNS(), r.veinAlign))}
    </div>
    <div id="po-L" class="grid${r.shape === 'L' ? '' : ' hide'}">
      ${fld(T('notchLF'), numF('po-nw', r.notchW))}
      ${fld(T('notchWF'), numF('po-nh', r.notchH))}
    </div>
    <div class="toolbar"><button type="button" id="po-ok" class="go">${T('ok')}</button><button type="button" id="po-x" class="mini">${T('cancel')}</button></div>`);
  if (!body) return;
  const val = (fid) => String($(fid).value);
  $('po-s').onchange = () => $('po-L').classList.toggle('hide', $('po-s').value !== 'L');
  $('po-x').onclick = closeModal;
  $('po-ok').onclick = () => {
    if (!rows().includes(r)) { closeModal(); return; }
    const w0 = r.w, h0 = r.h;
    r.w = val('po-w'); r.h = val('po-h'); r.qty = val('po-q'); r.shape = val('po-s');
    if ($('po-o')) r.orient = val('po-o');
    r.group = val('po-g'); r.veinEdge = val('po-ve'); r.veinAlign = val('po-va');
    r.notchW = val('po-nw'); r.notchH = val('po-nh');
    if (autoLabel(r.label, w0, h0)) r.label = lblOf(r);
    closeModal(); invalidate(); renderPieces(); save();
  };
  $('po-w').focus();
}

/** The four delegated listeners of the parts tab, installed once; they serve every redraw. */
export function installPieces() {
  const v = $('v-pieces');
  if (!v) return;
  v.addEventListener('focusin', (e) => { if (e.target.dataset && e.target.dataset.c !== undefined) LASTCELL = e.target; });
  v.addEventListener('input', onInput);
  v.addEventListener('click', onClick);
  v.addEventListener('keydown', onKey);
}
