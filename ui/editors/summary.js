// Markup for the parts summary that reads the state and the texts (the state itself holds no texts).
import { esc } from '../../model/util.js';
import { zeroQtyRows } from '../../model/state.js';
import { T, fill } from '../../i18n/lang.js';

/** The parts summary's warning line on zero-quantity rows, or the empty text. */
export function zeroQtyLine() {
  const n = zeroQtyRows().length;
  if (!n) return '';
  return `<div style="margin-top:6px;color:var(--wrnTxt)">${esc(fill(T('zeroQtyNote'), { n }))}</div>`;
}
