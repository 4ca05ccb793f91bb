// Parts-list import from pasted spreadsheet cells or a CSV file.
import { $, esc, num } from '../../model/util.js';
import { S, EMPTY, invalidate, uniqueIds } from '../../model/state.js';
import { UI } from '../../model/hooks.js';
import { save } from '../../model/storage.js';
import { T, fill, isRTL } from '../../i18n/lang.js';
import { ico } from '../common/icons.js';
import { openModal, closeModal } from '../common/modal.js';
import { parseRow, linesOf } from './importrow.js';

export { parseRow };

const BAD = '#b91c1c';

/** Parses the text area, writes the preview into the message line and returns the rows. */
export function previewImport() {
  const ta = $('imp');
  const msg = $('impMsg');
  const rows = [];
  let skipped = 0;
  for (const line of linesOf(ta ? ta.value : '')) {
    const r = parseRow(line);
    if (r) rows.push(r); else skipped++;
  }
  if (!msg) return rows;
  const rtl = isRTL();
  msg.style.color = '';
  if (!rows.length) {
    msg.style.color = BAD;
    msg.textContent = rtl ? 'لم يُقرأ أي سطر صالح — تأكّد أن الأعمدة: الطول · العرض · الكمية' : 'No valid rows — columns must be: Length · Width · Qty';
    return rows;
  }
  const acc = (v) => `<b style="color:var(--acc)">${v}</b>`;
  const qty = rows.reduce((a, r) => a + r.qty, 0);
  let h = `${acc(rows.length)} ${T('typesN')} · ${acc(qty)} ${T('piecesN')}`;
  if (skipped) h += ` <span style="color:${BAD}">(${skipped}${rtl ? ' سطر تُخطّي' : ' skipped'})</span>`;
  // Each row an isolated left-to-right run, so that its sizes keep their order in Arabic text.
  const first = rows.slice(0, 3).map((r) => `<span class="k-num">${esc(`${r.w}×${r.h} × ${r.qty}`)}</span>`).join(esc('  ·  '));
  h += `<br><span class="hint">${rtl ? 'أول الأسطر: ' : 'First rows: '}${first}</span>`;
  msg.innerHTML = h;
  return rows;
}

/** Imports the previewed rows, replacing the part list or appending to its rows that have a length. */
export function doImport(replace) {
  const made = previewImport().map((r) => Object.assign(EMPTY(), r));
  if (!made.length) return;
  const kept = replace ? [] : (Array.isArray(S.pieces) ? S.pieces : []).filter((r) => r && typeof r === 'object' && num(r.w) > 0);
  const list = kept.concat(made);
  while (list.length < 10) list.push(EMPTY());
  // Rows kept from the table may share an id (a hand-edited file): each comes out with its own.
  S.pieces = uniqueIds(list, 'p');
  closeModal(); invalidate(); UI.renderPieces(); save();
}

function readFile(file) {
  if (!file) return;
  const msg = $('impMsg');
  const fail = () => { if (msg) { msg.style.color = '#f87171'; msg.textContent = T('fileReadErr'); } };
  let fr;
  try { fr = new FileReader(); } catch { fail(); return; }
  fr.onload = () => {
    const text = String(fr.result ?? '').replace(/^\uFEFF/, '');
    const ta = $('imp');
    if (!ta) return;
    ta.value = text;
    previewImport();
    const trimmed = text.trim();
    const n = trimmed ? trimmed.split(/\r?\n/).length : 0;
    msg.style.color = '#4ade80';
    msg.textContent = fill(T('fileRead'), { f: file.name, n });
  };
  fr.onerror = fail;
  try { fr.readAsText(file, 'UTF-8'); } catch { fail(); }
}

/** Opens the import dialog; it starts empty at each opening. */
export function openImport() {
  const body = openModal(`<h3>${T('importT')}</h3>
    <p class="note">${T('impUpload')} <b>CSV</b> ${T('impFromXls')}<br>${T('impOrder')} <b>${T('impCols')}</b> ${T('impNote')}</p>
    <div id="drop" class="drop">${ico('upload', 28)}
      <button type="button" id="pickFile" class="mini">${T('impPick')}</button>
      <input type="file" id="csvFile" accept=".csv,.txt" class="hide">
      <span class="note">${T('impDrop')}</span>
    </div>
    <p class="note">${T('impPaste')}</p>
    <textarea id="imp" placeholder="290&#9;64&#9;6" spellcheck="false"></textarea>
    <div id="impMsg" class="note"></div>
    <div class="toolbar"><button type="button" id="doImp" class="go">${T('impReplace')}</button><button type="button" id="addImp" class="mini">${T('impAppend')}</button><button type="button" id="closeImp" class="mini">${T('close')}</button></div>`);
  if (!body) return;
  const file = $('csvFile');
  $('pickFile').onclick = () => file.click();
  // Emptied after each read, so that choosing the same file again reads it again.
  file.onchange = () => { readFile(file.files && file.files[0]); file.value = ''; };
  const drop = $('drop');
  const over = (on) => (e) => { e.preventDefault(); e.stopPropagation(); drop.style.borderColor = on ? 'var(--acc)' : ''; };
  drop.addEventListener('dragenter', over(true));
  drop.addEventListener('dragover', over(true));
  drop.addEventListener('dragleave', over(false));
  drop.addEventListener('drop', (e) => { over(false)(e); readFile(e.dataTransfer && e.dataTransfer.files[0]); });
  $('imp').oninput = previewImport;
  $('doImp').onclick = () => doImport(true);
  $('addImp').onclick = () => doImport(false);
  $('closeImp').onclick = closeModal;
  $('imp').focus();
}
