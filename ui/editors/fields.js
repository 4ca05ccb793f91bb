// Markup of labelled form fields and select options, shared by every form of the page.
import { esc } from '../../model/util.js';

/** One labelled field: the label markup `l`, then the control markup `c` (both ready markup). */
export const fld = (l, c) => `<div class="fld"><label>${l}</label>${c}</div>`;

/** One option; selected only when `cur` is exactly `v` (callers pass text). */
export const opt = (v, t, cur) => `<option value="${esc(v)}"${cur === v ? ' selected' : ''}>${t}</option>`;

/** Whether the dialog box is open and still holds `el`. */
export function modalHolds(el) {
  const box = document.getElementById('modal');
  return !!(box && el && !box.classList.contains('hide') && box.contains(el));
}

/** A figure with fixed decimals; a sum that overflowed shows as the infinity sign, not as a word. */
export const fixedOr = (v, d) => (Number.isFinite(v) ? v.toFixed(d) : '∞');
