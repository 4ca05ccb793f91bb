// Markup of labelled form fields and select options, shared by every form of the page.
import { esc } from '../../model/util.js';
import { T } from '../../i18n/lang.js';

/**
 * One labelled field: the label markup `l`, then the control markup `c` (both ready markup). The
 * label names the control's first element with an id, so that it is the control's accessible name.
 */
export const fld = (l, c) => {
  const id = /\bid="([^"]+)"/.exec(c);
  return `<div class="fld"><label${id ? ` for="${id[1]}"` : ''}>${l}</label>${c}</div>`;
};

/** One option; selected only when `cur` is exactly `v` (callers pass text). */
export const opt = (v, t, cur) => `<option value="${esc(v)}"${cur === v ? ' selected' : ''}>${t}</option>`;

/** The options of a list of [value, text] pairs, `cur` selected. */
export const options = (list, cur) => list.map(([v, t]) => opt(v, t, cur)).join('');

/** A select with id `id` over a list of [value, text] pairs. */
export const sel = (id, list, cur) => `<select id="${id}">${options(list, cur)}</select>`;

/** A number field with id `id`: a decimal measure, or a whole count of at least 1 when `dec` is false. */
export const numF = (id, v, dec = true) =>
  `<input type="number" id="${id}" inputmode="${dec ? 'decimal' : 'numeric'}"${dec ? ' step="0.1"' : ' min="1"'} value="${esc(v ?? '')}">`;

/** Whether the dialog box is open and still holds `el`. */
export function modalHolds(el) {
  const box = document.getElementById('modal');
  return !!(box && el && !box.classList.contains('hide') && box.contains(el));
}

// A field's label without its trailing percent sign: "Tax %" gives "Tax".
export const bareLabel = (key) => String(T(key)).replace(/\s*[%٪]\s*$/, '');

/** Whether a stored value was left empty (absent, null or the empty text); 0 and false are values. */
export const blank = (v) => v === undefined || v === null || v === '';

/** A figure with fixed decimals; a sum that overflowed shows as the infinity sign, not as a word. */
export const fixedOr = (v, d) => (Number.isFinite(v) ? v.toFixed(d) : '∞');
