// One line of a pasted or CSV parts list turned into an ImportRow; kept free of the page.

/** The leading finite decimal number of a cell (ASCII digits, "." as the point), or null. */
export function cellNum(cell) {
  const m = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(cell == null ? '' : String(cell));
  if (!m) return null;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : null;
}

/** Cells of one line: every TAB, comma and semicolon separates; trimmed; empty cells at the end dropped. */
export function cellsOf(line) {
  const cells = String(line).split(/[\t,;]/).map((c) => c.trim());
  while (cells.length && cells[cells.length - 1] === '') cells.pop();
  return cells;
}

export function shapeOf(cell) {
  const s = String(cell ?? '').toLowerCase();
  if (s === 'circle' || s.includes('دائ')) return 'circle';
  if (s === 'l' || s.includes('زاو')) return 'L';
  return 'rect';
}

export function orientOf(cell) {
  const s = String(cell ?? '').toLowerCase();
  if (s.includes('عمود') || s.includes('vert')) return 'v';
  if (s.includes('أفق') || s.includes('افق') || s.includes('horiz')) return 'h';
  return 'auto';
}

/** One line to an ImportRow, or null when it has no cells or no positive length and width. */
export function parseRow(row) {
  const cells = cellsOf(row);
  if (!cells.length) return null;
  const described = cellNum(cells[0]) === null;
  const at = described ? 1 : 0;
  const desc = described ? cells[0] : '';
  const w = cellNum(cells[at]);
  const h = cellNum(cells[at + 1]);
  if (w === null || h === null || !(w > 0) || !(h > 0)) return null;
  const q = cellNum(cells[at + 2]);
  const qty = q === null ? 1 : Math.max(1, Math.floor(q + 0.5));
  const rest = cells.slice(at + 3);
  const notch = (c) => cellNum(c) ?? 0;
  return {
    label: desc !== '' ? desc : `${w}×${h}`,
    w, h, qty,
    shape: shapeOf(rest[0]),
    orient: orientOf(rest[1]),
    notchW: notch(rest[2]),
    notchH: notch(rest[3]),
    group: String(rest[4] ?? '').trim(),
  };
}

/** Lines of a text after trimming it, blank lines left out. */
export const linesOf = (text) => String(text ?? '').trim().split(/\r?\n/).filter((l) => l.trim() !== '');
