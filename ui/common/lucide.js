// The outlines of the interface's icons, taken from the Lucide set (lucide-static). Under Node
// this module reads them from the package; the page build replaces it by the outlines it computed
// here, so the page carries only these icons, as inline path data.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

/** Our icon name → Lucide file name. */
export const LUCIDE_NAMES = {
  check: 'circle-check-big',
  copy: 'copy',
  down: 'arrow-down',
  eraser: 'eraser',
  eye: 'eye',
  eyeOff: 'eye-off',
  fit: 'maximize',
  grid: 'grid-3x3',
  image: 'image',
  layers: 'layers',
  minus: 'minus',
  paste: 'clipboard',
  pencil: 'pencil',
  play: 'play',
  plus: 'plus',
  printer: 'printer',
  save: 'save',
  sheet: 'file-text',
  sliders: 'sliders-vertical',
  stop: 'square',
  trash: 'trash-2',
  upload: 'upload',
  warn: 'triangle-alert',
  x: 'x',
};

const require = createRequire(import.meta.url);

/** The drawing elements inside one Lucide file: no svg wrapper, no comments, one line. */
export function outlineOf(file) {
  const svg = readFileSync(require.resolve(`lucide-static/icons/${file}.svg`), 'utf8');
  const body = /<svg[^>]*>([\s\S]*)<\/svg>/.exec(svg);
  if (!body) throw new Error(`no outline in lucide icon ${file}`);
  return body[1].replace(/<!--[\s\S]*?-->/g, '').replace(/\s+/g, ' ').replace(/>\s+</g, '><').replace(/\s*\/>/g, '/>').trim();
}

export const ICO = Object.fromEntries(Object.entries(LUCIDE_NAMES).map(([name, file]) => [name, outlineOf(file)]));
