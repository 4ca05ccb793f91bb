// Text lookup, placeholder filling and the words and signs that follow the interface language.
// It reads the language from the state and neither saves nor draws: the switch lives in the shell.
import { STR } from './texts.js';
import { S } from '../model/state.js';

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
