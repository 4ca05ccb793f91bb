// The defect editor's grid arithmetic: cells, regions, typed numbers and zoom steps.
// Kept free of the page so that it can be checked on its own.

const EPS = 1e-6;
const round2 = (v) => Math.floor(v * 100 + 0.5) / 100;

/** Grid of one slab: whole cells of size G, then one narrower edge column / row when the size leaves a rest. */
export function gridOf(W, H, G) {
  const cols = Math.floor(W / G);
  const rows = Math.floor(H / G);
  const restW = Math.round((W - cols * G) * 1e4) / 1e4;
  const restH = Math.round((H - rows * G) * 1e4) / 1e4;
  const nc = cols + (restW > EPS ? 1 : 0);
  const nr = rows + (restH > EPS ? 1 : 0);
  return {
    W, H, G, cols, rows, restW, restH, nc, nr,
    edge: restW > EPS || restH > EPS,
    cx: (i) => i * G,
    cy: (j) => j * G,
    cw: (i) => (i < cols ? G : restW),
    ch: (j) => (j < rows ? G : restH),
  };
}

/** The cell under a point of the slab frame, or null outside the slab. */
export function cellAt(g, x, y) {
  if (!(x >= 0 && y >= 0 && x < g.W && y < g.H)) return null;
  const r = Math.min(Math.floor(y / g.G), g.nr - 1);
  const c = Math.min(Math.floor(x / g.G), g.nc - 1);
  return `${r},${c}`;
}

// More than this many cells for one stored defect keeps it exact: marking it would gain nothing.
const MAX_CELLS = 100000;

/**
 * Splits the stored defects of one slab into marked cells (those that fill whole cells exactly)
 * and exact defects (everything else), as the editor opens them.
 */
export function openDefects(g, defects) {
  const sel = new Set();
  const exact = [];
  for (const d of defects) {
    const x = d.x, y = d.y, w = d.w, h = d.h;
    const cs = axis(x, w, g.G, g.cols, g.restW);
    const rs = axis(y, h, g.G, g.rows, g.restH);
    const count = (cs.last - cs.first + 1) * (rs.last - rs.first + 1);
    const area = cs.sum * rs.sum;
    if (cs.last >= cs.first && rs.last >= rs.first && count <= MAX_CELLS && Math.abs(area - w * h) < 1e-4) {
      for (let r = rs.first; r <= rs.last; r++) for (let c = cs.first; c <= cs.last; c++) sel.add(`${r},${c}`);
    } else {
      exact.push({ x, y, w, h });
    }
  }
  return { sel, exact };
}

// Cells along one axis lying wholly inside [a, a + len]: first and last index and their summed size.
// Worked out arithmetically, so a huge slab or defect costs no more than a small one.
function axis(a, len, G, whole, rest) {
  const none = { first: 0, last: -1, sum: 0 };
  if (!(len > 0) || !Number.isFinite(a) || !Number.isFinite(len)) return none;
  const end = a + len + EPS;
  const first = Math.max(0, Math.ceil((a - EPS) / G));
  let last = Math.min(whole - 1, Math.floor(end / G) - 1);
  let sum = last >= first ? (last - first + 1) * G : 0;
  if (rest > EPS && first <= whole && whole * G >= a - EPS && whole * G + rest <= end) { last = whole; sum += rest; }
  return last >= first ? { first, last, sum } : none;
}

/**
 * Marked cells to rectangles: runs of adjacent cells per row, each run extended downwards
 * over runs with exactly the same columns. Rectangles come out in the order of their first runs.
 */
export function rectsFromSel(sel, nc, nr, cx, cy, cw, ch) {
  const byRow = new Map();
  for (const key of sel) {
    const [r, c] = String(key).split(',').map(Number);
    if (!(r >= 0 && r < nr && c >= 0 && c < nc)) continue;
    if (!byRow.has(r)) byRow.set(r, []);
    byRow.get(r).push(c);
  }
  const rowsIdx = [...byRow.keys()].sort((a, b) => a - b);
  const runs = [];
  const at = new Map();
  for (const r of rowsIdx) {
    const cs = byRow.get(r).sort((a, b) => a - b);
    let s = cs[0], p = cs[0];
    const push = () => { const run = { r, c0: s, c1: p, used: false }; runs.push(run); at.set(`${r}:${s}:${p}`, run); };
    for (let k = 1; k < cs.length; k++) {
      if (cs[k] === p + 1) p = cs[k];
      else { push(); s = p = cs[k]; }
    }
    push();
  }
  const out = [];
  for (const run of runs) {
    if (run.used) continue;
    run.used = true;
    let last = run.r;
    for (;;) {
      const below = at.get(`${last + 1}:${run.c0}:${run.c1}`);
      if (!below || below.used) break;
      below.used = true;
      last++;
    }
    const x = cx(run.c0), y = cy(run.r);
    out.push({
      x: round2(x), y: round2(y),
      w: round2(cx(run.c1) + cw(run.c1) - x),
      h: round2(cy(last) + ch(last) - y),
    });
  }
  return out;
}

/**
 * A number typed from the tape: Arabic-Indic digits and decimal commas accepted; null when the
 * text holds no finite leading number.
 */
export function readTyped(v) {
  const t = String(v == null ? '' : v)
    .replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x660))
    .replace(/[,\u066B]/g, '.')
    .trim();
  const m = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(t);
  if (!m) return null;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : null;
}

/** Whether a typed defect lies on the slab with a size. */
export const typedOk = (x, y, w, h, W, H) =>
  [x, y, w, h].every((n) => n !== null) && x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= W + EPS && y + h <= H + EPS;

export const ZS = [1, 1.5, 2, 3, 4, 6, 8];
export const clampZ = (z) => Math.min(8, Math.max(1, z));
export const zoomIn = (z) => ZS.find((s) => s > z + 1e-9) ?? 8;
export const zoomOut = (z) => [...ZS].reverse().find((s) => s < z - 1e-9) ?? 1;

/** Share of the slab covered by the regions (overlaps counted twice). */
export const coverageOf = (regions, W, H) => regions.reduce((a, r) => a + r.w * r.h, 0) / (W * H);
