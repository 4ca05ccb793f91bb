// The hand-filled quotation: its tab, its figures and its printable sheet.
import { $, esc, num } from '../../model/util.js';
import { S } from '../../model/state.js';
import { UI } from '../../model/hooks.js';
import { save } from '../../model/storage.js';
import { T } from '../../i18n/lang.js';
import { ico } from '../common/icons.js';
import * as dialogs from '../../files/dialogs.js';

export const QROW = () => ({ d: '', u: '', q: '', p: '' });
const QDEF = () => ({
  logo: '', org: '', client: '', no: '', date: '', notes: '', discount: '',
  withResult: false, printWithReport: false, showBrand: true, rows: [QROW(), QROW(), QROW()],
});

/** The quotation record, with the defaults put in place when it is missing. */
export function qState() {
  if (!S.quote || typeof S.quote !== 'object') S.quote = QDEF();
  // A stored quotation without a usable row list gets one empty row, so the tab always works.
  if (!Array.isArray(S.quote.rows)) S.quote.rows = [QROW()];
  // A row that is no record (a damaged file) becomes an empty one, so its index still holds a row.
  S.quote.rows.forEach((r, i) => { if (!r || typeof r !== 'object') S.quote.rows[i] = QROW(); });
  return S.quote;
}

const WHOLE_DEC = /^\s*[+-]?(\d+\.?\d*|\.\d+)\s*$/;

// Money is counted in whole cents from the decimal text of each number, so that a typed 1.005 is
// the tie it looks like (its binary value lies just below it) and sums never drift.

/** A finite number ≥ 0 as an exact decimal: the digits of its shortest text and how many follow the point. */
function decimal(n) {
  const [m, e = '0'] = String(n).split('e');
  const [i, f = ''] = m.split('.');
  const scale = f.length - Number(e);
  const digits = BigInt(i + f);
  return scale >= 0 ? { digits, scale: 10n ** BigInt(scale) } : { digits: digits * 10n ** BigInt(-scale), scale: 1n };
}

/** a / b to the nearest whole number, a tie away from zero (a ≥ 0, b > 0). */
const roundDiv = (a, b) => (2n * a + b) / (2n * b);

/** A number in cents, to the nearest cent, an exact tie away from zero. */
function cents(n) {
  if (!Number.isFinite(n) || n === 0) return 0n;
  const { digits, scale } = decimal(Math.abs(n));
  const c = roundDiv(digits * 100n, scale);
  return n < 0 ? -c : c;
}

const fromCents = (c) => Number(c) / 100;

/** Money: exactly two decimals, the nearest value with a tie away from zero, no grouping. */
export function money(v) {
  const c = cents(typeof v === 'number' ? v : WHOLE_DEC.test(String(v ?? '')) ? Number(String(v).trim()) : 0);
  const a = c < 0n ? -c : c;
  return `${c < 0n ? '-' : ''}${a / 100n}.${String(a % 100n).padStart(2, '0')}`;
}

// Every figure of the sheet is worked out from the figures as printed: a client adds the document
// up with the numbers in front of them (2137.91 − 106.90 must print 2031.01).
const priceCents = (r) => cents(num(r && r.p));
const lineCents = (r) => {
  const q = num(r && r.q);
  const p = priceCents(r);
  if (!(q > 0) || p <= 0n) return 0n;
  const { digits, scale } = decimal(q);
  return roundDiv(digits * p, scale);
};
const subCents = () => qState().rows.reduce((a, r) => a + lineCents(r), 0n);
function discountCents() {
  const t = String(qState().discount ?? '').trim();
  if (!t) return 0n;
  const sub = subCents();
  let d;
  if (/[%٪]/.test(t)) {
    const pct = num(t.replace(/[%٪]/g, ''));
    if (!(pct > 0)) return 0n;
    const { digits, scale } = decimal(pct);
    d = roundDiv(sub * digits, 100n * scale);
  } else {
    d = cents(num(t));
    if (d > sub) d = sub;
  }
  return d > 0n ? d : 0n;
}

/** The unit price as the sheet prints it. */
export const qPrice = (r) => fromCents(priceCents(r));
/** Quantity × the unit price as printed, to the cent; a negative or unreadable quantity or price gives 0. */
export const qLineTotal = (r) => fromCents(lineCents(r));
/** The sum of the line totals as printed. */
export const qSubtotal = () => fromCents(subCents());
/** The discount to the cent: a percentage of the printed subtotal, or an amount capped at it. */
export const qDiscount = () => fromCents(discountCents());
/** The printed subtotal less the printed discount, never below 0. */
export function qTotal() {
  const t = subCents() - discountCents();
  return t > 0n ? fromCents(t) : 0;
}

// Only an embedded image is ever drawn: a stored address would make a network request.
const safeLogo = (logo) => (typeof logo === 'string' && logo.startsWith('data:image/') ? logo : '');

const todayUTC = () => new Date().toISOString().slice(0, 10);

export function renderQuote() {
  const v = $('v-quote');
  if (!v) return;
  const q = qState();
  const logo = safeLogo(q.logo);
  const txt = (id, key, val, ph = '') =>
    `<div class="fld"><label for="${id}">${T(key)}</label><input id="${id}" type="text" value="${esc(val)}"${ph ? ` placeholder="${esc(ph)}"` : ''}></div>`;
  // A line's field is named by its column's label and the line's number.
  const named = (key, i) => ` aria-label="${esc(`${T(key)} ${i + 1}`)}"`;
  const rows = q.rows.map((r, i) => `<tr data-i="${i}">
      <td class="k-num">${i + 1}</td>
      <td data-l="${esc(T('qDesc'))}"><input${named('qDesc', i)} type="text" data-k="d" value="${esc(r.d)}"></td>
      <td data-l="${esc(T('qUnit'))}"><input${named('qUnit', i)} type="text" data-k="u" value="${esc(r.u)}" placeholder="${esc(T('qUnitPh'))}"></td>
      <td data-l="${esc(T('qQty'))}"><input${named('qQty', i)} type="number" inputmode="decimal" step="0.01" data-k="q" value="${esc(r.q)}"></td>
      <td data-l="${esc(T('qPrice'))}"><input${named('qPrice', i)} type="number" inputmode="decimal" step="0.01" data-k="p" value="${esc(r.p)}"></td>
      <td class="k-num qline" data-l="${esc(T('qLine'))}">${money(qLineTotal(r))}</td>
      <td class="rowbtns noprint"><button class="mini ic del" data-act="qdel" title="${esc(T('delRow'))}">${ico('trash')}</button></td>
    </tr>`).join('');
  v.innerHTML = `
  <div class="box noprint">
    <div class="grid">
      ${txt('q-org', 'qOrg', q.org, T('qOrgPh'))}
      ${txt('q-client', 'qClient', q.client)}
      ${txt('q-no', 'qNo', q.no)}
      <div class="fld"><label for="q-date">${T('qDate')}</label><input id="q-date" type="date" value="${esc(q.date)}"></div>
    </div>
    <div class="qlogo">
      ${logo ? `<img class="qlogo-img" src="${esc(logo)}" alt="">` : `<div class="qlogo-ph">${ico('image')}</div>`}
      <button id="q-pick" class="mini">${ico('upload')} ${T('qLogo')}</button>
      ${q.logo ? `<button id="q-clr" class="mini del">${T('qLogoClr')}</button>` : ''}
      <span class="hint">${T('qLogoHint')}</span>
      <input id="q-file" type="file" accept="image/*" hidden>
    </div>
  </div>
  <div class="box">
    <div class="scroll"><table id="qt" class="sumtab">
      <thead><tr><th>#</th><th>${T('qDesc')}</th><th>${T('qUnit')}</th><th>${T('qQty')}</th><th>${T('qPrice')}</th><th>${T('qLine')}</th><th class="noprint"></th></tr></thead>
      <tbody>${rows}</tbody>
    </table></div>
    <button id="q-add" class="mini noprint">${ico('plus')} ${T('qAddRow')}</button>
  </div>
  <div class="box qtot">
    <div class="prow"><span>${T('qSubtotal')}</span><b id="q-sub" class="k-num">${money(qSubtotal())}</b></div>
    <div class="prow"><label for="q-disc">${T('qDiscount')} <span class="hint">${T('qDiscHint')}</span></label>
      <input id="q-disc" class="qdisc" type="text" placeholder="0" value="${esc(q.discount)}"></div>
    <div class="prow"><span>${T('qDiscVal')}</span><b id="q-dval" class="k-num">${money(qDiscount())}</b></div>
    <div class="prow big"><span>${T('qTotal')}</span><b id="q-tot" class="k-num">${money(qTotal())}</b></div>
  </div>
  <div class="box"><div class="fld"><label for="q-notes">${T('qNotes')}</label><textarea id="q-notes" rows="3">${esc(q.notes)}</textarea></div></div>
  <div class="box noprint">
    <label class="chk"><input type="checkbox" id="q-wr"${q.withResult === true ? ' checked' : ''}> ${T('qWithResult')}</label>
    <label class="chk"><input type="checkbox" id="q-pw"${q.printWithReport === true ? ' checked' : ''}> ${T('qPrintWith')}</label>
    <label class="chk"><input type="checkbox" id="q-sb"${q.showBrand === true ? ' checked' : ''}> ${T('qShowBrand')}</label>
    <div class="toolbar">
      <button id="q-print" class="expbtn">${ico('printer')} ${T('qPrint')}</button>
      <button id="q-reset" class="mini del">${ico('trash')} ${T('qReset')}</button>
    </div>
  </div>`;
  bindQuote();
}

export function bindQuote() {
  const q = qState();
  for (const [id, k] of [['q-org', 'org'], ['q-client', 'client'], ['q-no', 'no'], ['q-notes', 'notes'], ['q-disc', 'discount']])
    $(id).oninput = (e) => { q[k] = e.target.value; save(); qRefresh(); };
  $('q-date').onchange = (e) => { q.date = e.target.value; save(); };
  for (const [id, k] of [['q-wr', 'withResult'], ['q-pw', 'printWithReport'], ['q-sb', 'showBrand']])
    $(id).onchange = (e) => { q[k] = e.target.checked; save(); UI.renderResult(); };
  $('q-add').onclick = () => { q.rows.push(QROW()); save(); renderQuote(); };
  $('q-pick').onclick = () => $('q-file').click();
  $('q-file').onchange = (e) => {
    const f = e.target.files && e.target.files[0];
    e.target.value = '';
    if (f) qLoadLogo(f);
  };
  const clr = $('q-clr');
  if (clr) clr.onclick = () => { q.logo = ''; save(); renderQuote(); };
  $('q-print').onclick = () => printQuote();
  $('q-reset').onclick = async () => {
    if (!(await dialogs.ask(T('qResetConfirm')))) return;
    S.quote = QDEF();
    save();
    renderQuote();
    UI.renderResult();
  };
}

/** Row fields and row buttons, delegated once on the view. */
export function installQuote() {
  const v = $('v-quote');
  if (!v) return;
  v.addEventListener('input', (e) => {
    const k = e.target.dataset && e.target.dataset.k;
    const tr = e.target.closest && e.target.closest('tr[data-i]');
    if (!k || !tr) return;
    const r = qState().rows[Number(tr.dataset.i)];
    if (!r) return;
    r[k] = e.target.value;
    save();
    qRefresh();
  });
  v.addEventListener('click', (e) => {
    const b = e.target.closest && e.target.closest('[data-act="qdel"]');
    const tr = b && b.closest('tr[data-i]');
    if (!tr) return;
    const q = qState();
    const i = Number(tr.dataset.i);
    if (!(i >= 0 && i < q.rows.length)) return;
    q.rows.splice(i, 1);
    if (!q.rows.length) q.rows.push(QROW());
    save();
    renderQuote();
  });
}

export function qRefresh() {
  const q = qState();
  const t = $('qt');
  if (t) for (const tr of t.querySelectorAll('tbody tr[data-i]')) {
    const cell = tr.querySelector('.qline');
    if (cell) cell.textContent = money(qLineTotal(q.rows[Number(tr.dataset.i)]));
  }
  const put = (id, v) => { const el = $(id); if (el) el.textContent = money(v); };
  put('q-sub', qSubtotal());
  put('q-dval', qDiscount());
  put('q-tot', qTotal());
}

/** Reads an image file into a logo at most 400 pixels wide, stored as PNG. */
export function qLoadLogo(file) {
  const fail = () => dialogs.say(T('qLogoFail'));
  if (!file || (file.type && !file.type.startsWith('image/'))) return fail();
  const rd = new FileReader();
  rd.onerror = fail;
  rd.onload = () => {
    const url = String(rd.result || '');
    if (!url.startsWith('data:image/')) return fail();
    const img = new Image();
    img.onerror = fail;
    img.onload = () => {
      try {
        const k = Math.min(1, 400 / img.width);
        const c = document.createElement('canvas');
        c.width = Math.round(img.width * k);
        c.height = Math.round(img.height * k);
        if (!c.width || !c.height) return fail();
        c.getContext('2d').drawImage(img, 0, 0, c.width, c.height);
        qState().logo = c.toDataURL('image/png');
        save();
        renderQuote();
      } catch (e) {
        fail();
      }
    };
    img.src = url;
  };
  rd.readAsDataURL(file);
}

const printedRows = () => qState().rows.filter((r) => String(r.d ?? '').trim() !== '' || num(r.q) > 0 || num(r.p) > 0);

/** The printable sheet, built from the quotation alone. */
export function quoteHTML() {
  const q = qState();
  const logo = safeLogo(q.logo);
  const meta = [];
  const item = (key, val) => `<span><b>${T(key)}:</b> ${esc(val)}</span>`;
  if (String(q.client ?? '') !== '') meta.push(item('qClient', q.client));
  if (String(q.no ?? '') !== '') meta.push(item('qNo', q.no));
  // The date is a figure: it reads left to right in Arabic too.
  meta.push(`<span><b>${T('qDate')}:</b> <span class="k-num">${esc(q.date || todayUTC())}</span></span>`);
  const rows = printedRows().map((r, i) => `<tr><td class="k-num">${i + 1}</td><td>${esc(r.d)}</td><td>${esc(r.u)}</td>
    <td class="k-num">${esc(r.q)}</td><td class="k-num">${money(qPrice(r))}</td><td class="k-num">${money(qLineTotal(r))}</td></tr>`).join('');
  const disc = qDiscount();
  const notes = String(q.notes ?? '');
  return `<div class="qsheet">
  <div class="qhead">${logo ? `<img class="qlogo-img" src="${esc(logo)}" alt="">` : ''}
    <div><div class="qorg">${esc(q.org)}</div><div class="qdoc">${T('qTitle')}</div></div></div>
  <div class="qmeta">${meta.join(' ')}</div>
  <table class="qtab"><thead><tr><th>#</th><th>${T('qDesc')}</th><th>${T('qUnit')}</th><th>${T('qQty')}</th><th>${T('qPrice')}</th><th>${T('qLine')}</th></tr></thead>
    <tbody>${rows}</tbody></table>
  <div class="qsum">
    <div><span>${T('qSubtotal')}</span><b class="k-num">${money(qSubtotal())}</b></div>
    ${disc > 0 ? `<div><span>${T('qDiscount')}</span><b class="k-num">-${money(disc)}</b></div>` : ''}
    <div class="qgrand"><span>${T('qTotal')}</span><b class="k-num">${money(qTotal())}</b></div>
  </div>
  ${notes ? `<div class="qnotes"><b>${T('qNotes')}</b><div>${esc(notes).replace(/\r?\n/g, '<br>')}</div></div>` : ''}
  <div class="qsign"><div><div class="sline"></div>${T('qSignClient')}</div><div><div class="sline"></div>${T('qSignOrg')}</div></div>
  ${q.showBrand === true ? `<div class="qbrand">${T('qBrandLine')}</div>` : ''}
</div>`;
}

/** The sheet as a standalone document, with every style sheet of the page. */
export function quoteDoc() {
  const dir = document.documentElement.dir || 'rtl';
  const lang = S.lang || 'ar';
  const css = [...document.querySelectorAll('style')].map((s) => s.textContent).join('\n');
  const title = esc(qState().org) || 'Plankora';
  return `<!DOCTYPE html><html dir="${esc(dir)}" lang="${esc(lang)}"><head><meta charset="utf-8"><title>${title}</title><style>${css}</style></head>` +
    `<body class="quoteonly" dir="${esc(dir)}"><div class="wrap">${quoteHTML()}</div></body></html>`;
}

/** Prints the sheet alone from the page itself (or hands it to a mobile shell's print bridge). */
export function printQuote() {
  const kind = typeof dialogs.envKind === 'function' ? dialogs.envKind() : 'browser';
  if (kind === 'mobile') {
    const name = `${T('qFile')}.html`;
    try {
      const bridge = window.PlankoraPrint;
      if (bridge && typeof bridge.print === 'function') {
        const done = bridge.print(quoteDoc(), T('qFile'));
        if (done && typeof done.then === 'function') {
          done.then(null, () => dialogs.download(name, quoteDoc(), 'text/html'));
        }
        return;
      }
    } catch (e) { /* falls back to saving the document */ }
    dialogs.download(name, quoteDoc(), 'text/html');
    return;
  }
  const block = document.createElement('div');
  block.id = 'qprint';
  block.innerHTML = quoteHTML();
  document.body.appendChild(block);
  document.body.classList.add('printing-quote');
  const clean = () => {
    document.body.classList.remove('printing-quote');
    block.remove();
    window.removeEventListener('afterprint', clean);
  };
  window.addEventListener('afterprint', clean);
  setTimeout(() => {
    try { window.print(); } catch (e) { clean(); }
  }, 60);
  setTimeout(clean, 60000);
}

/** The quotation as the result page carries it: on screen, in its print, both or neither. */
export function quoteBlock() {
  const q = qState();
  if (q.withResult !== true && q.printWithReport !== true) return '';
  const cls = `qwrap${q.withResult === true ? '' : ' printonly'}${q.printWithReport === true ? '' : ' noprint'}`;
  return `<div class="${cls}">${quoteHTML()}</div>`;
}
