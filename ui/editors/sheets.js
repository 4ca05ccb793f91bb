// The slab-type list and the defective slabs listed under each type.
import { $, esc, num, whole } from '../../model/util.js';
import { S, uid, lblOf, invalidate, M2 } from '../../model/state.js';
import { save } from '../../model/storage.js';
import { T, UL, UA, DG } from '../../i18n/lang.js';
import { ico } from '../common/icons.js';
import { askText } from '../../files/dialogs.js';
import { drawDefect, slabNoOf } from './defects.js';
import { fixedOr } from '../common/fields.js';

const types = () => (Array.isArray(S.sheets) ? S.sheets : []);
const isType = (s) => s && typeof s === 'object';
const byId = (id) => types().find((s) => isType(s) && String(s.id) === id);
const defectsOf = (s) => (Array.isArray(s.defects) ? s.defects.filter((d) => d && typeof d === 'object') : []);
const countOf = (s) => Math.max(0, whole(s.qty) || 0);

/** A new slab type: one 330 × 160 slab in the project unit. */
const newType = () => ({ id: uid('s'), label: '', w: 330, h: 160, qty: 1, cost: 0, enabled: true, defects: [] });

function defectRows(s) {
  const bySlab = new Map();
  for (const d of defectsOf(s)) {
    const no = slabNoOf(d);
    if (!bySlab.has(no)) bySlab.set(no, []);
    bySlab.get(no).push(d);
  }
  return [...bySlab.keys()].sort((a, b) => a - b).map((no) => {
    const ds = bySlab.get(no);
    const area = M2(ds.reduce((a, d) => a + num(d.w) * num(d.h), 0));
    const sizes = ds.map((d) => `<span class="k-num">${esc(`${num(d.w)}×${num(d.h)}`)}</span>`).join(T('listSep'));
    return `<tr class="defrow" data-id="${esc(s.id)}" data-no="${no}">
      <td colspan="3">↳ ${T('slabNo')} <b style="color:var(--dngSoftTxt)">${no}</b> — <b>${ds.length}</b> ${T('defectAreas')} · ${fixedOr(area, 3)} ${UA()} <span class="hint">(${sizes})</span></td>
      <td></td>
      <td class="rowbtns" colspan="2"><button type="button" class="mini" data-act="draw">${ico('pencil')}${T('editDraw')}</button><button type="button" class="mini ic del" data-act="deldef" title="${esc(T('delSlabDefects'))}" aria-label="${esc(T('delSlabDefects'))}">${ico('trash')}</button></td>
    </tr>`;
  }).join('');
}

function typeRow(s, i) {
  // A control's accessible name: its column's label and the slab type's place in the list.
  const named = (label) => ` aria-label="${esc(`${label} ${i + 1}`)}"`;
  const numIn = (k, qty, label) => `<input${named(label)} type="number" class="${qty ? 'wqty' : 'wnum'}" inputmode="${qty ? 'numeric' : 'decimal'}"${qty ? ' min="1"' : ' step="0.1"'} data-k="${k}" value="${esc(s[k] ?? '')}">`;
  return `<tr data-id="${esc(s.id)}">
    <td data-l="${esc(`${T('length')} (${UL()})`)}">${numIn('w', false, `${T('length')} (${UL()})`)}</td>
    <td data-l="${esc(`${T('width')} (${UL()})`)}">${numIn('h', false, `${T('width')} (${UL()})`)}</td>
    <td data-l="${esc(T('count'))}">${numIn('qty', true, T('count'))}</td>
    <td data-l="${esc(T('available'))}" style="text-align:center"><input${named(T('available'))} type="checkbox" data-k="enabled"${s.enabled ? ' checked' : ''}></td>
    <td class="rowbtns" colspan="2"><button type="button" class="mini" data-act="defect">${ico('grid')}${T('defectSlab')}</button><button type="button" class="mini ic del" data-act="del" title="${esc(T('delType'))}" aria-label="${esc(T('delType'))}">${ico('trash')}</button></td>
  </tr>${defectRows(s)}`;
}

export function renderSheets() {
  const v = $('v-sheets');
  if (!v) return;
  const list = types().filter(isType);
  const on = list.filter((s) => s.enabled);
  const slabs = on.reduce((a, s) => a + countOf(s), 0);
  const area = M2(on.reduce((a, s) => a + num(s.w) * num(s.h) * countOf(s), 0));
  v.innerHTML = `<div class="box">
    <div class="scroll"><table id="st"><thead><tr><th>${T('length')} (${esc(UL())})</th><th>${T('width')} (${esc(UL())})</th><th>${T('count')}</th><th style="text-align:center">${T('available')}</th><th colspan="2"></th></tr></thead>
    <tbody>${list.map((s, i) => typeRow(s, i)).join('')}</tbody></table></div>
    <button type="button" id="addSheet" class="add">${ico('plus')}${T('addSheet')}</button>
    <div class="sum"><b>${slabs}</b> ${T('availSlab')} · <b>${fixedOr(area, 2)}</b> ${UA()}</div>
    <p class="note"><b>${T('defNote')}</b> ${T('defNote2')}</p>
  </div>`;
  $('addSheet').onclick = () => {
    if (!Array.isArray(S.sheets)) S.sheets = [];
    S.sheets.push(newType());
    invalidate(); renderSheets(); save();
  };
}

function onInput(e) {
  const el = e.target;
  const k = el.dataset && el.dataset.k;
  const tr = el.closest && el.closest('tr[data-id]');
  if (!k || !tr || tr.classList.contains('defrow')) return;
  const s = byId(tr.dataset.id);
  if (!s) return;
  s[k] = k === 'enabled' ? el.checked : String(el.value);
  if (k === 'w' || k === 'h') s.label = lblOf(s);
  invalidate(); save();
}

/** Asks which slab of the type carries the defect, proposing the lowest one without defects. */
async function chooseSlab(s) {
  if (!(num(s.w) > 0 && num(s.h) > 0)) { window.alert(T('needSheet')); return; }
  const q = Math.max(1, whole(s.qty) || 0);
  const marked = new Set(defectsOf(s).map(slabNoOf));
  let n = 1;
  while (marked.has(n) && n < q) n++;
  const ans = await askText(DG(`${T('defSlabNo')} (1 – ${q}):`), String(n));
  if (ans == null) return;
  // Only leading digits count: a sign or any other character first means slab 1.
  const m = /^\s*(\d+)/.exec(String(ans));
  const no = Math.min(q, Math.max(1, m ? Number(m[1]) : 1));
  drawDefect(s, no);
}

async function onClick(e) {
  const b = e.target.closest && e.target.closest('[data-act]');
  const tr = b && b.closest('tr[data-id]');
  if (!tr || !$('v-sheets').contains(b)) return;
  const s = byId(tr.dataset.id);
  if (!s) return;
  const act = b.dataset.act;
  if (act === 'defect') { await chooseSlab(s); return; }
  if (act === 'draw') { drawDefect(s, Math.max(1, whole(tr.dataset.no) || 1)); return; }
  if (act === 'del') S.sheets.splice(S.sheets.indexOf(s), 1);
  else if (act === 'deldef') {
    const no = Math.max(1, whole(tr.dataset.no) || 1);
    s.defects = defectsOf(s).filter((d) => slabNoOf(d) !== no);
  } else return;
  invalidate(); renderSheets(); save();
}

/** The two delegated listeners of the slab tab, installed once. */
export function installSheets() {
  const v = $('v-sheets');
  if (!v) return;
  v.addEventListener('input', onInput);
  v.addEventListener('click', onClick);
}
