// The settings tab: cutting and offcut settings, and the project buttons.
import { $, esc } from '../../model/util.js';
import { S, DEF, EMPTY, RESULT, setS, setResult, invalidate, inputsChanged } from '../../model/state.js';
import { save } from '../../model/storage.js';
import { T, UL, isJet, isRTL } from '../../i18n/lang.js';
import { UI } from '../../model/hooks.js';
import { saveProject, openProject } from '../../files/project.js';
import { ask } from '../../files/dialogs.js';
import { fld, sel, numF, blank } from '../common/fields.js';
import { renderPieces } from './pieces.js';
import { renderSheets } from './sheets.js';

const chk = (id, on, text) => `<label class="chk"><input type="checkbox" id="${id}"${on ? ' checked' : ''}> ${text}</label>`;

/** Rebuilds the whole tab from the state; safe to call at any time, it moves no focus. */
export function renderSettings() {
  const v = $('v-settings');
  if (!v) return;
  if (!S.settings || typeof S.settings !== 'object') S.settings = {};
  const st = S.settings;
  const jet = isJet();
  const mode = blank(st.mode) ? 'saw' : String(st.mode);
  const stages = blank(st.maxStages) || Number(st.maxStages) === 0 ? '0' : String(st.maxStages);
  const rtl = isRTL();
  const ol = esc(st.minOffcutL ?? ''), ow = esc(st.minOffcutW ?? '');
  const offNote = rtl
    ? `أي بقيّة طولها ≥ ${ol} وعرضها ≥ ${ow} ${esc(UL())} تُحسب مستفاداً منها ولا تدخل في الهدر. ويمكن تغييرهما من شاشة النتيجة.`
    : `Any offcut with long side ≥ ${ol} and short side ≥ ${ow} is counted as usable, not waste. Both can be changed from the result screen.`;
  v.innerHTML = `<div class="box">
    <h3>${T('cutting')}</h3>
    <div class="grid">
      ${fld(T('unit'), sel('st-unit', [['سم', T('cm')], ['مم', T('mm')]], String(st.unit ?? '')))}
      ${fld(T('cutMode'), sel('st-mode', [['saw', T('modeSaw')], ['jet', T('modeJet')]], mode))}
      ${fld(T(jet ? 'gapJet' : 'kerf'), numF('st-kerf', st.kerf))}
      ${fld(T('trim'), numF('st-trim', st.trim))}
      ${fld(T('cutDir'), sel('st-dir', [['auto', T('dirAuto')], ['length', T('dirLen')], ['width', T('dirWid')]], String(st.cutDir ?? '')))}
      ${jet ? '' : fld(T('maxStagesL'), sel('st-maxst', [['0', T('msFree')], ['3', T('ms3')], ['2', T('ms2')]], stages))}
    </div>
    <p class="note">${T(jet ? 'jetNote' : 'sawNote')}</p>
    ${jet ? '' : chk('st-planprt', st.hidePlanPrint !== false, T('planPrintHide'))}
    <h3>${T('offcuts')}</h3>
    <div class="grid">
      ${fld(T('minL'), numF('st-ol', st.minOffcutL))}
      ${fld(T('minW'), numF('st-ow', st.minOffcutW))}
    </div>
    <p class="note">${offNote}</p>
    ${chk('st-rem', !!st.remnantsFirst, T('remnantsFirst'))}
    ${chk('st-def', st.defectsFirst !== false, T('defectsFirst'))}
    <p class="note">${rtl
      ? 'اللوح المعيب بضاعة راكدة يصعب بيعها، فالأولى استهلاكه. وعند التفعيل يجرّب البرنامج مسارَي توزيع ويختار ما يستهلك ألواحاً سليمة أقل.'
      : 'A defective slab is stagnant stock, so it is better consumed first. When enabled the app tries two packing paths and picks the one using fewer clean slabs.'}</p>
    <div class="projbtns noprint">
      <button type="button" id="saveProj" class="mini">${T('saveToFile')}</button>
      <button type="button" id="openProj" class="mini">${T('openProj')}</button>
      <input type="file" id="fileIn" accept=".plnk,.json" class="hide">
      <button type="button" id="resetAll" class="mini del">${T('resetAll')}</button>
    </div>
  </div>`;
  bind();
}

function bind() {
  const st = S.settings;
  const on = (id, ev, fn) => { const el = $(id); if (el) el[ev] = (e) => fn(e.target); };
  const steer = (k, read = (el) => String(el.value)) => (el) => { S.settings[k] = read(el); invalidate(); save(); };
  on('st-unit', 'onchange', (el) => { st.unit = String(el.value); invalidate(); save(); renderPieces(); renderSheets(); });
  on('st-mode', 'onchange', (el) => {
    const before = blank(st.mode) ? 'saw' : String(st.mode);
    const chosen = String(el.value);
    st.mode = chosen;
    if (before !== chosen) st.kerf = chosen === 'jet' ? 1 : 0.5;
    inputsChanged();
    setResult(null);
    save();
    renderSettings();
    UI.renderResult();
  });
  on('st-kerf', 'oninput', steer('kerf'));
  on('st-trim', 'oninput', steer('trim'));
  on('st-dir', 'onchange', steer('cutDir'));
  on('st-maxst', 'onchange', steer('maxStages'));
  on('st-planprt', 'onchange', (el) => { st.hidePlanPrint = el.checked; save(); if (RESULT) UI.renderResult(); });
  // The minimums change no layout: the shown result is measured again instead of dropped.
  on('st-ol', 'oninput', (el) => { S.settings.minOffcutL = String(el.value); save(); UI.recalcMetrics(); });
  on('st-ow', 'oninput', (el) => { S.settings.minOffcutW = String(el.value); save(); UI.recalcMetrics(); });
  on('st-rem', 'onchange', steer('remnantsFirst', (el) => el.checked));
  on('st-def', 'onchange', steer('defectsFirst', (el) => el.checked));
  on('saveProj', 'onclick', () => saveProject());
  on('openProj', 'onclick', () => $('fileIn').click());
  on('fileIn', 'onchange', (input) => {
    const file = input.files && input.files[0];
    if (!file) return;
    openProject(file);
    // Emptied at once, so that choosing the same file again opens it again.
    input.value = '';
  });
  on('resetAll', 'onclick', resetAll);
}

async function resetAll() {
  if (!(await ask(T('resetConfirm')))) return;
  const lang = S.lang;
  const next = JSON.parse(JSON.stringify(DEF));
  next.lang = lang;
  next.pieces = Array.from({ length: 10 }, () => EMPTY());
  setS(next);
  setResult(null);
  UI.renderAll();
  save();
}
