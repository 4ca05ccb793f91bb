// CSV cut list and DXF cut plans of the current result. Both only read the result and the state.
import { num, offcutMarks } from '../model/util.js';
import { S, RESULT } from '../model/state.js';
import { T } from '../i18n/lang.js';
import { metricsOf, notchGeom } from '../engine/web/engine.js';
import { say, download, safeName } from './dialogs.js';

/** Least gap between slabs stacked along y in the DXF, in project units. */
export const GAP = 40;

/** Height of a slab's title in the DXF. */
const titleHeight = (sh) => Math.max(3, 0.03 * sh);

/**
 * The gap after a slab: 40, or room for its title (3 above the slab, then the title) and as much
 * again, whichever is more. A millimetre slab's title is ten times as high as a centimetre one's
 * and would otherwise run into the next slab.
 */
export const gapAfter = (sh) => Math.max(GAP, 3 + 2 * titleHeight(sh));

const prefix = () => {
  const p = S && S.project != null ? String(S.project) : '';
  return p ? `${safeName(p)}-` : '';
};

/**
 * Every member of a placement as placed on the slab. A turned placement is the block turned a
 * quarter clockwise: a member at (ox, oy) in the block lands at (H − oy − its h, ox), sizes
 * swapped, H being the block's own height (its placed width).
 * @returns {{x:number,y:number,w:number,h:number,m:object}[]}
 */
export function placedMembers(p) {
  const unit = (p && p.unit) || {};
  const members = Array.isArray(unit.members) && unit.members.length ? unit.members
    : [{ w: unit.w, h: unit.h, ox: 0, oy: 0, label: unit.label, group: unit.group }];
  const rot = !!p.rot;
  const H = Number.isFinite(Number(unit.h)) ? Number(unit.h) : Number(p.w);
  return members.map((m) => {
    const mw = Number(m.w) || 0;
    const mh = Number(m.h) || 0;
    const ox = Number(m.ox) || 0;
    const oy = Number(m.oy) || 0;
    return rot
      ? { x: p.x + (H - oy - mh), y: p.y + ox, w: mh, h: mw, m }
      : { x: p.x + ox, y: p.y + oy, w: mw, h: mh, m };
  });
}

// ---- DXF ------------------------------------------------------------------------------

/** A coordinate with exactly four decimals and never an exponent. */
export function f4(v) {
  const x = Number(v) || 0;
  if (Math.abs(x) >= 1e21) return `${BigInt(Math.round(x))}.0000`;
  return x.toFixed(4);
}

const g = (code, value) => `${code}\n${value}`;

// The text of a release-12 file is read in the code page its header names. Windows-1256 holds
// Arabic and the Latin letters, so both interfaces' names read right in any reader that follows
// the header; a character outside it is written in the reader-independent form \U+XXXX.
export const DXF_CODEPAGE = 'ANSI_1256';

let CP1256 = null;
/** Each character of Windows-1256 above ASCII, with its byte. */
function cp1256() {
  if (!CP1256) {
    CP1256 = new Map();
    const dec = new TextDecoder('windows-1256');
    for (let b = 0x80; b <= 0xff; b++) CP1256.set(dec.decode(Uint8Array.of(b)), b);
  }
  return CP1256;
}

const uEsc = (code) => `\\U+${code.toString(16).toUpperCase().padStart(4, '0')}`;

/**
 * A text as the file holds it: characters of the code page as they are, every other one as
 * \U+XXXX (a character beyond U+FFFF as its two UTF-16 halves), and a backslash that would start
 * such a form written in it too, so a label never turns into another character.
 */
export function dxfEsc(text) {
  const map = cp1256();
  let out = '';
  const t = String(text);
  for (let i = 0; i < t.length; i++) {
    const ch = t[i];
    const c = t.charCodeAt(i);
    if (ch === '\\' && /^[UuMm]\+/.test(t.slice(i + 1, i + 3))) out += uEsc(c);
    else if (c < 0x80 || map.has(ch)) out += ch;
    else out += uEsc(c);
  }
  return out;
}

/** The bytes of the file: its text in Windows-1256 (`dxfEsc` has left nothing outside it). */
export function dxfBytes(text) {
  const map = cp1256();
  const t = String(text);
  const out = new Uint8Array(t.length);
  for (let i = 0; i < t.length; i++) {
    const c = t.charCodeAt(i);
    out[i] = c < 0x80 ? c : (map.get(t[i]) ?? 0x3f);
  }
  return out;
}

/**
 * The same file in ASCII alone, every character above it as \U+XXXX: it reads the same under
 * the header's code page, and survives a route that can only write text.
 */
export const dxfAscii = (text) => String(text).replace(/[^\x00-\x7f]/g, (ch) => uEsc(ch.charCodeAt(0)));

export function dxfHeader() {
  // Any unit other than centimetres is millimetres everywhere else on the page.
  const cm = S && S.settings && S.settings.unit === 'سم';
  return [g(0, 'SECTION'), g(2, 'HEADER'), g(9, '$ACADVER'), g(1, 'AC1009'), g(9, '$DWGCODEPAGE'), g(3, DXF_CODEPAGE),
    g(9, '$INSUNITS'), g(70, cm ? 5 : 4), g(0, 'ENDSEC')].join('\n');
}

export function lay(name, colour) {
  return [g(0, 'LAYER'), g(2, name), g(70, 0), g(62, colour), g(6, 'CONTINUOUS')].join('\n');
}

export function dxfRect(x, y, w, h, layer) {
  return dxfPoly([[x, y], [x + w, y], [x + w, y + h], [x, y + h]], layer);
}

export function dxfText(x, y, height, text, layer) {
  return [g(0, 'TEXT'), g(8, layer), g(10, f4(x)), g(20, f4(y)), g(30, '0.0'), g(40, f4(height)),
    g(1, dxfEsc(String(text).replace(/[\r\n]/g, ' '))), g(72, 1), g(11, f4(x)), g(21, f4(y)), g(31, '0.0')].join('\n');
}

/** A closed outline through the points given, in order. */
export function dxfPoly(points, layer) {
  const out = [g(0, 'POLYLINE'), g(8, layer), g(66, 1), g(70, 1), g(10, '0.0'), g(20, '0.0'), g(30, '0.0')];
  for (const [vx, vy] of points) out.push(g(0, 'VERTEX'), g(8, layer), g(10, f4(vx)), g(20, f4(vy)), g(30, '0.0'));
  out.push(g(0, 'SEQEND'), g(8, layer));
  return out.join('\n');
}

export function dxfCircle(cx, cy, r, layer) {
  return [g(0, 'CIRCLE'), g(8, layer), g(10, f4(cx)), g(20, f4(cy)), g(30, '0.0'), g(40, f4(r))].join('\n');
}

const EPS = 1e-9;
// Points of the outline of a round part that is not a circle (release 12 has no ellipse).
const OVAL_STEPS = 72;

/**
 * The outline of one part as placed (y already on the stacked drawing), as it is cut: an L with
 * its notch, as the engine places the notch; a round part as a circle; anything else its box.
 */
function partOutline(b, rot, layer) {
  const { x, y, w, h } = b;
  const m = b.m || {};
  if (m.shape === 'circle') {
    if (Math.abs(w - h) <= EPS) return dxfCircle(x + w / 2, y + h / 2, w / 2, layer);
    const pts = [];
    for (let k = 0; k < OVAL_STEPS; k++) {
      const a = (2 * Math.PI * k) / OVAL_STEPS;
      pts.push([x + w / 2 + (w / 2) * Math.cos(a), y + h / 2 + (h / 2) * Math.sin(a)]);
    }
    return dxfPoly(pts, layer);
  }
  if (m.shape === 'L') {
    const n = notchGeom({ unit: { kind: 'single', w: m.w, h: m.h, members: [m] }, x, y, w, h, rot });
    const nw = Number(n && n.nw) || 0;
    const nh = Number(n && n.nh) || 0;
    if (nw > EPS && nh > EPS && nw < w - EPS && nh < h - EPS) {
      const x2 = x + w;
      const y2 = y + h;
      return dxfPoly(n.left
        ? [[x, y], [x2, y], [x2, y2], [x + nw, y2], [x + nw, y2 - nh], [x, y2 - nh]]
        : [[x, y], [x2, y], [x2, y2 - nh], [x2 - nw, y2 - nh], [x2 - nw, y2], [x, y2]], layer);
    }
  }
  return dxfRect(x, y, w, h, layer);
}

const half = (v) => Math.floor(v + 0.5);

/** The DXF text of the result, or null when there is nothing to draw. */
export function buildDxf() {
  const layouts = RESULT && !RESULT.error && Array.isArray(RESULT.layouts) ? RESULT.layouts : [];
  if (!layouts.length) return null;
  // The engine decides which free rectangles are storable, as the run's figures count them.
  const mins = { minOffcutL: num(S.settings && S.settings.minOffcutL), minOffcutW: num(S.settings && S.settings.minOffcutW) };
  const word = S.lang === 'en' ? 'Slab ' : 'لوح ';
  const ents = [];
  let oy = 0;
  layouts.forEach((L, i) => {
    const sw = Number(L.sheet.w);
    const sh = Number(L.sheet.h);
    ents.push(dxfRect(0, oy, sw, sh, 'SLAB'));
    ents.push(dxfText(0, oy + sh + 3, titleHeight(sh), `${word}${i + 1}  ${sw}x${sh}`, 'TEXT'));
    for (const p of L.placements || []) {
      for (const b of placedMembers(p)) {
        ents.push(partOutline({ ...b, y: oy + b.y }, !!p.rot, 'PARTS'));
        if (b.w > 18 && b.h > 8) {
          ents.push(dxfText(b.x + b.w / 2, oy + b.y + b.h / 2, 0.16 * Math.min(b.w, b.h), `${half(b.w)}x${half(b.h)}`, 'TEXT'));
        }
      }
    }
    const marks = offcutMarks(L, metricsOf({ layouts: [L] }, mins));
    (L.free || []).forEach((r, k) => {
      if (marks[k]) ents.push(dxfRect(r.x, oy + r.y, r.w, r.h, 'WASTE'));
    });
    oy += sh + gapAfter(sh);
  });
  return [
    dxfHeader(),
    g(0, 'SECTION'), g(2, 'TABLES'), g(0, 'TABLE'), g(2, 'LAYER'), g(70, 4),
    lay('SLAB', 8), lay('PARTS', 7), lay('TEXT', 3), lay('WASTE', 1),
    g(0, 'ENDTAB'), g(0, 'ENDSEC'),
    g(0, 'SECTION'), g(2, 'ENTITIES'),
    ...ents,
    g(0, 'ENDSEC'), g(0, 'EOF'),
  ].join('\n');
}

export function exportDxf() {
  const text = buildDxf();
  if (text == null) {
    say(T('needRunDxf'));
    return;
  }
  download(`${prefix()}${T('fileDxf')}.dxf`, dxfAscii(text), 'application/dxf', dxfBytes(text), 'windows-1256');
}

// ---- CSV ------------------------------------------------------------------------------

const q = (v) => `"${String(v == null ? '' : v).replace(/"/g, '""')}"`;
const f1 = (v) => (Math.floor((Number(v) || 0) * 10 + 0.5) / 10).toFixed(1);

/** The CSV text of the result: a byte-order mark, the header, one line per part placed. */
export function buildCsv() {
  const head = ['csvSlabNo', 'csvSlabType', 'csvSlabIdx', 'csvPart', 'length', 'width', 'csvX', 'csvY', 'csvRot', 'vein'].map((k) => T(k));
  const lines = [head.join(',')];
  const layouts = RESULT && !RESULT.error && Array.isArray(RESULT.layouts) ? RESULT.layouts : [];
  const yes = T('csvYes');
  const no = T('csvNo');
  layouts.forEach((L, i) => {
    for (const p of L.placements || []) {
      for (const b of placedMembers(p)) {
        lines.push([
          i + 1, q(L.sheet.label), L.sheet.no, q(b.m.label), String(Number(b.m.w)), String(Number(b.m.h)),
          f1(b.x), f1(b.y), p.rot ? yes : no, q(b.m.group),
        ].join(','));
      }
    }
  });
  return `\uFEFF${lines.map((l) => `${l}\n`).join('')}`;
}

export function exportCsv() {
  download(`${prefix()}${T('fileCut')}.csv`, buildCsv(), 'text/csv');
}
