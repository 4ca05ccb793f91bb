// The pricing tab and its live price panel. Prices never clear a result: they change no layout.
import { $, esc, num } from '../../model/util.js';
import { S, RESULT, M2 } from '../../model/state.js';
import { UI } from '../../model/hooks.js';
import { save } from '../../model/storage.js';
import { T, fill, UA, PCT } from '../../i18n/lang.js';
import { fld, sel, blank, bareLabel } from '../common/fields.js';
import { fx } from '../common/format.js';
import { pricingArgs, priceWaste, priceOf, orderTotal } from './price.js';

const numField = (id, value, step, extra = '') =>
  `<input type="number" id="${id}" inputmode="decimal" step="${step}" value="${esc(value)}"${extra}>`;

export function renderPricing() {
  const v = $('v-pricing');
  if (!v) return;
  const p = S.pricing || {};
  const mode = p.mode === 'slab' ? 'slab' : 'auto';
  const modeSel = sel('pr-mode', [['auto', T('prModeAuto')], ['slab', T('prModeSlab')]], mode);
  const last = mode === 'slab'
    ? fld(`${T('slabPrice')} <span class="hint">${T('slabPriceHint')}</span>`,
      numField('pr-slab', p.slabPrice ?? '', '0.01', ` placeholder="${esc(T('wasteAuto'))}"`))
    : fld(`${T('wasteOv')} <span class="hint">${T('wasteHint')}</span>`,
      numField('pr-wo', p.wasteOverride ?? '', '0.1', ` placeholder="${esc(T('wasteAuto'))}"`));
  v.innerHTML = `<div class="box">
    ${fld(T('prMode'), modeSel)}
    <p class="note">${T(mode === 'slab' ? 'prModeSlabNote' : 'prModeAutoNote')}</p>
    <div class="grid">
      ${fld(T('rawPrice'), numField('pr-raw', p.pricePerM2 ?? '', '0.01') +
        `<label class="chk"><input type="checkbox" id="pr-incl"${p.rawInclTax === true ? ' checked' : ''}> ${T('rawIncl')}</label>`)}
    </div>
    <label class="chk"><input type="checkbox" id="pr-print"${p.printPrices === false ? '' : ' checked'}> ${T('printPrices')}</label>
    <div class="grid">
      ${fld(T('cutFee'), numField('pr-cut', p.cutFee ?? '', '0.01'))}
      ${fld(T('tax'), numField('pr-tax', p.taxPct ?? '', '0.1'))}
      ${fld(T('profit'), numField('pr-pro', p.profit ?? '', '0.01'))}
      ${last}
    </div>
    <div id="prOut"></div>
  </div>`;
  bind();
  priceOut();
}

function bind() {
  const set = (k, val) => { S.pricing = S.pricing || {}; S.pricing[k] = val; save(); };
  $('pr-mode').onchange = (e) => { set('mode', e.target.value); renderPricing(); UI.renderResult(); };
  $('pr-incl').onchange = (e) => { set('rawInclTax', e.target.checked); renderPricing(); UI.renderResult(); };
  $('pr-print').onchange = (e) => { set('printPrices', e.target.checked); UI.renderResult(); };
  const slab = $('pr-slab');
  if (slab) slab.oninput = (e) => { set('slabPrice', e.target.value); priceOut(); UI.renderResult(); };
  for (const [id, k] of [['pr-raw', 'pricePerM2'], ['pr-cut', 'cutFee'], ['pr-tax', 'taxPct'], ['pr-pro', 'profit'], ['pr-wo', 'wasteOverride']]) {
    const el = $(id);
    if (el) el.oninput = (e) => { set(k, e.target.value); priceOut(); };
  }
}

const row = (label, value, cls = 'prow') => `<div class="${cls}"><span>${label}</span><b>${value}</b></div>`;

/** Redraws only the price panel from the current settings and result. */
export function priceOut() {
  const out = $('prOut');
  if (!out) return;
  const p = S.pricing || {};
  const manual = !blank(p.wasteOverride);
  const run = !!(RESULT && RESULT.m);
  const slab = p.mode === 'slab';
  // No figure is ever assumed: without a run the slab method has nothing to price from.
  if (!run && (slab || !manual)) {
    out.innerHTML = `<div class="pricebox">${row(T('wasteUsed'), `<span class="hint">${T('needRun')}</span>`)}</div>`;
    return;
  }
  const args = pricingArgs();
  const wr = manual ? num(args.wasteOverride) / 100 : priceWaste(RESULT.m);
  const r = priceOf({ wasteRatio: wr }, args);
  let h = '';
  if (slab) {
    h += row(T('slabsUsed'), esc(r.sheets || 0));
    h += row(T('boughtM2'), `${fx(r.boughtM2 || 0, 2)} ${UA()}`);
    h += row(T('soldM2'), `${fx(r.soldM2 || 0, 2)} ${UA()}`);
    h += row(T('slabCostRow'), fx(r.slabCost || 0, 2));
  } else {
    h += row(T('wasteUsed'), `${fx((r.wasteRatio || 0) * 100, 1)}${PCT()} <span class="hint">(${T(manual ? 'manualW' : 'fromRun')} · ${T('wasteOfStone')})</span>`);
  }
  if (p.rawInclTax === true) h += row(T('rawNet'), fx(r.rawNet, 2));
  h += row(T('wasteVal'), fx(r.wasteCost, 2));
  for (const b of args._bad) h += row(esc(fill(T('prBad'), { v: b.v, f: bareLabel(b.label) })), '', 'prow warn');
  h += row(T('pricePerM2'), fx(r.perM2, 2), 'prow big');
  if (run) {
    const sold = M2(RESULT.m.used);
    h += row(`${T('orderTotal')} · ${fx(sold, 2)} ${UA()}`, fx(orderTotal(r.perM2, sold), 2), 'prow big');
  }
  out.innerHTML = `<div class="pricebox">${h}</div>`;
}
