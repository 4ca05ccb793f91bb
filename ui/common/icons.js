// Icons and drawing colours, shared by every view.
import { ICO } from './lucide.js';

export { ICO };

/**
 * Markup of one line icon. Without a size the graphic takes the size the style sheet gives icons
 * where it is put; with one it is exactly that many pixels square. An unknown name draws nothing.
 * @param {string} name
 * @param {number|string} [size]
 */
export function ico(name, size) {
  const px = size == null || size === '' ? NaN : Number.parseFloat(size);
  const dim = Number.isFinite(px) && px > 0 ? ` width="${px}" height="${px}" style="width:${px}px;height:${px}px"` : '';
  const body = Object.prototype.hasOwnProperty.call(ICO, name) ? ICO[name] : '';
  return `<svg class="i" viewBox="0 0 24 24"${dim} fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${body}</svg>`;
}

// Drawing colours: field, custom property, fallback (the screen value).
const THEME = [
  ['bg', '--sv-bg', '#F8FAFC'],
  ['free', '--sv-free', '#F1F5F9'],
  ['freeS', '--sv-freeS', '#94A3B8'],
  ['hatch', '--sv-hatch', '#CBD5E1'],
  ['wasteS', '--sv-wasteS', '#B91C1C'],
  ['wasteT', '--sv-wasteT', '#B91C1C'],
  ['off', '--sv-off', '#E0F2FE'],
  ['offS', '--sv-offS', '#0284C7'],
  ['offT', '--sv-offT', '#075985'],
  ['def', '--sv-def', '#FEE2E2'],
  ['defS', '--sv-defS', '#B91C1C'],
  ['ink', '--sv-ink', '#0F172A'],
  ['acc', '--acc', '#059669'],
];

/**
 * The colours the drawings paint with, read from the style sheet now (so a drawing made while
 * printing takes the print values).
 * @returns {{bg:string,free:string,freeS:string,hatch:string,wasteS:string,wasteT:string,off:string,offS:string,offT:string,def:string,defS:string,ink:string,acc:string}}
 */
export function TH() {
  let cs = null;
  try { cs = getComputedStyle(document.documentElement); } catch { cs = null; }
  const th = {};
  for (const [field, prop, fallback] of THEME) {
    const v = cs ? cs.getPropertyValue(prop).trim() : '';
    th[field] = v || fallback;
  }
  return th;
}
