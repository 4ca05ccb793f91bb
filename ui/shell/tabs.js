// The tab switch: one view shown at a time; opening the pricing or result tab redraws it.
import { $ } from '../../model/util.js';
import { RESULT } from '../../model/state.js';
import { UI } from '../../model/hooks.js';

export const VIEWS = ['pieces', 'sheets', 'pricing', 'quote', 'settings', 'result'];

function onTab(ev) {
  const btn = ev.currentTarget;
  const name = btn.getAttribute('data-t');
  for (const t of document.querySelectorAll('.tab')) t.classList.remove('on');
  btn.classList.add('on');
  for (const v of VIEWS) {
    const view = $('v-' + v);
    if (view) view.classList.toggle('hide', v !== name);
  }
  // Opening these two always redraws them, so neither shows a price older than the settings.
  if (name === 'pricing') UI.priceOut();
  if (name === 'result' && RESULT) UI.renderResult();
}

export function installTabs() {
  for (const b of document.querySelectorAll('.tab')) b.addEventListener('click', onTab);
}

/** Opens a tab by clicking its button, so the handler does the whole switch. */
export function showTab(name) {
  const btn = document.querySelector(`.tab[data-t="${String(name).replace(/["\\]/g, '')}"]`);
  if (btn) btn.click();
}
