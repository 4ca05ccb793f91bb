// CSV cut list and DXF cut plans of the current result. Both only read the result and the state.
import { num, offcutMarks } from '../model/util.js';
import { S, RESULT } from '../model/state.js';
import { T } from '../i18n/lang.js';
import { metricsOf } from '../engine/web/engine.js';
import { say, download, safeName } from './dialogs.js';

/** Gap between slabs stacked along y in the DXF, in project units. */
export const GAP = 40;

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

export function dxfHeader() {
  // Any unit other than centimetres is millimetres everywhere else on the page.
  const cm = S && S.settings && S.settings.unit === 'سم';
  return [g(0, 'SECTION'), g(2, 'HEADER'), g(9, '$ACADVER'), g(1, 'AC1009'), g(9, '$INSUNITS'), g(70, cm ? 5 : 4), g(0, 'ENDSEC')].join('\n');
}

export function lay(name, colour) {
  return [g(0, 'LAYER'), g(2, name), g(70, 0), g(62, colour), g(6, 'CONTINUOUS')].join('\n');
}

export function dxfRect(x, y, w, h, layer) {
  const out = [g(0, 'POLYLINE'), g(8, layer), g(66, 1), g(70, 1), g(10, '0.0'), g(20, '0.0'), g(30, '0.0')];
  for (const [vx, vy] of [[x, y], [x + w, y], [x + w, y + h], [x, y + h]]) {
    out.push(g(0, 'VERTEX'), g(8, layer), g(10, f4(vx)), g(20, f4(vy)), g(30, '0.0'));
  }
  out.push(g(0, 'SEQEND'), g(8, layer));
  return out.join('\n');
}

export function dxfText(x, y, height, text, layer) {
  return [g(0, 'TEXT'), g(8, layer), g(10, f4(x)), g(20, f4(y)), g(30, '0.0'), g(40, f4(height)),
    g(1, String(text).replace(/[\r\n]/g, ' ')), g(72, 1), g(11, f4(x)), g(21, f4(y)), g(31, '0.0')].join('\n');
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
    ents.push(dxfText(0, oy + sh + 3, Math.max(3, 0.03 * sh), `${word}${i + 1}  ${sw}x${sh}`, 'TEXT'));
    for (const p of L.placements || []) {
      for (const b of placedMembers(p)) {
        ents.push(dxfRect(b.x, oy + b.y, b.w, b.h, 'PARTS'));
        if (b.w > 18 && b.h > 8) {
          ents.push(dxfText(b.x + b.w / 2, oy + b.y + b.h / 2, 0.16 * Math.min(b.w, b.h), `${half(b.w)}x${half(b.h)}`, 'TEXT'));
        }
      }
    }
    const marks = offcutMarks(L, metricsOf({ layouts: [L] }, mins));
    (L.free || []).forEach((r, k) => {
      if (marks[k]) ents.push(dxfRect(r.x, oy + r.y, r.w, r.h, 'WASTE'));
    });
    oy += sh + GAP;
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
  download(`${prefix()}${T('fileDxf')}.dxf`, text, 'application/dxf');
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
