// The language switch: applies Arabic (right to left) or English (left to right) to the frame and
// redraws everything when the user changes it.
import { S, BUSY } from '../../model/state.js';
import { save } from '../../model/storage.js';
import { UI } from '../../model/hooks.js';
import { STR } from '../../i18n/texts.js';
import { T, isRTL } from '../../i18n/lang.js';
import { ico } from '../common/icons.js';

/** Applies the interface language and writing direction to the frame. */
export function applyLang() {
  const rtl = isRTL();
  if (typeof document === 'undefined' || !document.body) return;
  const root = document.documentElement;
  root.setAttribute('lang', rtl ? 'ar' : 'en');
  root.setAttribute('dir', rtl ? 'rtl' : 'ltr');
  document.body.style.direction = rtl ? 'rtl' : 'ltr';

  for (const tab of document.querySelectorAll('.tab')) {
    const key = tab.getAttribute('data-t');
    if (Object.prototype.hasOwnProperty.call(STR.ar, key)) tab.textContent = T(key);
  }
  // While a run is going the button keeps its Stop label; the run driver restores the idle one.
  const go = document.getElementById('goBtn');
  if (go && !BUSY) go.innerHTML = `${ico('play')}<span>${T('calc')}</span>`;
  const btn = document.getElementById('langBtn');
  if (btn) {
    btn.textContent = rtl ? 'EN' : 'ع';
    btn.title = T('language');
  }
  const tagline = document.getElementById('tagline');
  if (tagline) tagline.textContent = T('tagline');
  // The banner's storage warning follows the language; it must never stop the rest of a redraw.
  try { UI.renderBanners(); } catch { /* ignored */ }
}

/** The language button: switch, save, redraw everything (a result stays; it is only drawn again). */
export function switchLang() {
  S.lang = S.lang === 'ar' || !S.lang ? 'en' : 'ar';
  save();
  UI.renderAll();
}

export function installLangButton() {
  const btn = document.getElementById('langBtn');
  if (btn) btn.addEventListener('click', switchLang);
}
