// Text lookup, placeholder filling, the words and signs that follow the interface language, and
// the switch between Arabic (right to left) and English (left to right).
import { STR } from './texts.js';
import { S, BUSY } from '../model/state.js';
import { save } from '../model/storage.js';
import { UI } from '../model/hooks.js';

const own = (o, k) => o != null && Object.prototype.hasOwnProperty.call(o, k);
// The language is stored and comes with project files, so it is looked up as an own key only:
// a value such as "constructor" must not reach the object's inherited members.
const textIn = (lang, key) => {
  const half = own(STR, lang) ? STR[lang] : null;
  const t = own(half, key) ? half[key] : '';
  return typeof t === 'string' ? t : '';
};

const lang = () => (S && S.lang) || 'ar';
const isEn = () => !!S && S.lang === 'en';

/** The text of `key` in the interface language; the Arabic text when that is missing or empty; else the key. */
export function T(key) {
  return textIn(lang(), key) || textIn('ar', key) || String(key);
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * Fills `{name}` placeholders in one pass. Values go in literally ("$&" stays "$&") and inserted
 * text is never scanned again, so a part named "{p}" shows as written.
 */
export function fill(text, values) {
  const s = text == null ? '' : String(text);
  if (values == null) return s;
  return s.replace(PLACEHOLDER, (match, name) => (own(values, name) ? String(values[name]) : match));
}

/** True for the Arabic interface (also when the language is empty). */
export const isRTL = () => lang() === 'ar';

/** The percent sign of the interface. */
export const PCT = () => (isEn() ? '%' : '٪');

/** The length unit word. Every unit other than centimetres is counted as millimetres, so it shows as such. */
export function UL() {
  const cm = !!(S && S.settings) && S.settings.unit === 'سم';
  if (isEn()) return cm ? 'cm' : 'mm';
  return cm ? 'سم' : 'مم';
}

/** The word for metre. */
export const UM = () => (isEn() ? 'm' : 'م');

/** The word for square metre. */
export const UA = () => (isEn() ? 'm²' : 'م²');

/** In the English interface, Arabic-Indic digits of an Arabic fallback text become ASCII digits. */
export function DG(text) {
  if (!isEn()) return text;
  return String(text == null ? '' : text).replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660));
}

/** True on the waterjet. */
export const isJet = () => !!(S && S.settings) && S.settings.mode === 'jet';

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
    if (own(STR.ar, key)) tab.textContent = T(key);
  }
  // While a run is going the button keeps its Stop label; the run driver restores the idle one.
  const go = document.getElementById('goBtn');
  if (go && !BUSY) go.innerHTML = `${UI.ico('play')}<span>${T('calc')}</span>`;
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
