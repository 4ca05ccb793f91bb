// The page's smallest helpers: element lookup, markup escaping, part colours and the readers of
// loosely typed values. Stored values are numbers or the text typed, so every reader takes both.

/** The page element with this id, or null. */
export const $ = (id) => document.getElementById(id);

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Text safe to put into markup; a missing or null value gives the empty text. */
export const esc = (v) => (v == null ? '' : String(v)).replace(/[&<>"']/g, (c) => ESC[c]);

/** Fill colours of part rows, picked by `colorFor`. */
export const PAL = [
  '#5EA8C9', '#C98F5E', '#8FA35E', '#A35E8F', '#5EC9A8', '#C95E5E',
  '#7A8FC9', '#C9B45E', '#5E7AC9', '#9C5EC9', '#C9A85E', '#5EC97A',
];

/** The colour of a part row, keyed by its id so every copy of the row looks the same everywhere. */
export function colorFor(id) {
  const s = id == null ? '' : String(id);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 9973;
  return PAL[h % 12];
}

// JavaScript's String(v), which is what "the value's text" means for a stored value. `\s` is the
// same set of white space that the language's own number parsing skips.
const text = (v) => (v == null ? '' : String(v));
const DECIMAL = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;
const WHOLE = /^\s*[+-]?\d+/;

/**
 * The longest leading decimal number of the value's text; 0 when there is none or it is not finite
 * ("12abc" → 12, "1,5" → 1, "" → 0, "1e400" → 0).
 * @returns {number}
 */
export function num(v) {
  const m = DECIMAL.exec(text(v));
  if (!m) return 0;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : 0;
}

/**
 * The leading whole number of the value's text, a fraction cut off ("2.7" → 2, "1e3" → 1), or null
 * when nothing is readable. Each caller says what null becomes. A run of digits too long to be a
 * finite number is no number: a quantity must never turn into Infinity.
 * @returns {number|null}
 */
export function whole(v) {
  const m = WHOLE.exec(text(v));
  if (!m) return null;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : null;
}

/** The language's own truthiness, for switches stored by older versions as anything at all. */
export const truthy = (v) => !!v;

/** True only for the boolean false: switches that are on unless explicitly turned off. */
export const exactlyFalse = (v) => v === false;

/** A row is switched off only when its `off` is exactly true. */
export const isOff = (row) => !!row && row.off === true;

/**
 * Which free rectangles of a layout are storable offcuts, by the engine's measure lm of that
 * layout. The engine lists the storable ones in free-list order with their stored sizes, and the
 * test depends on the sizes alone, so walking both lists side by side marks exactly those.
 * @returns {boolean[]} one mark per free rectangle
 */
export function offcutMarks(L, lm) {
  const free = Array.isArray(L.free) ? L.free : [];
  const offs = (lm && lm.offcuts) || [];
  const marks = [];
  let j = 0;
  for (const f of free) {
    const o = offs[j];
    const good = !!o && o.w === f.w && o.h === f.h;
    if (good) j += 1;
    marks.push(good);
  }
  return marks;
}
