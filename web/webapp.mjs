// The files served beside the start page: the web-app manifest, the icons (rendered from the
// application mark), the service worker that removes itself and every cache, and the standalone
// copy of the page. Also the host's bundle icons in icons/.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Resvg } from '@resvg/resvg-js';
import pngToIco from 'png-to-ico';

const BRAND = '#1E293B';

export const MANIFEST = {
  name: 'Plankora — محسّن قص الألواح',
  short_name: 'Plankora',
  description: 'توزيع قطع الحجر على الألواح بأقل هدر — قص جيوتيني قابل للتنفيذ على المنشار',
  lang: 'ar',
  dir: 'rtl',
  start_url: './',
  scope: './',
  display: 'standalone',
  orientation: 'any',
  background_color: '#EEF2F7',
  theme_color: '#B45309',
  icons: [
    { src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
    { src: 'icon-512.png', sizes: '512x512', type: 'image/png' },
    { src: 'icon-maskable-512.png', sizes: '512x512', type: 'image/png', purpose: 'maskable' },
  ],
};

/** The inner drawing of the mark, on its 1024-unit square. */
function markBody(ROOT) {
  const svg = readFileSync(join(ROOT, 'ui/shell/page/mark.svg'), 'utf8');
  const m = /<svg[^>]*>([\s\S]*)<\/svg>/.exec(svg);
  if (!m) throw new Error('ui/shell/page/mark.svg holds no drawing');
  return m[1];
}

// Three backgrounds: a rounded tile with transparent corners, the brand colour to the edges,
// and the same to the edges with the mark shrunk into the area every mask keeps.
function iconSvg(body, kind) {
  const bg = kind === 'round'
    ? `<rect width="1024" height="1024" rx="224" fill="${BRAND}"/>`
    : `<rect width="1024" height="1024" fill="${BRAND}"/>`;
  const mark = kind === 'maskable' ? `<g transform="translate(512 512) scale(0.72) translate(-512 -512)">${body}</g>` : body;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="1024" height="1024">${bg}${mark}</svg>`;
}

function render(svg, size) {
  return Buffer.from(new Resvg(svg, { fitTo: { mode: 'width', value: size }, background: 'rgba(0,0,0,0)' }).render().asPng());
}

/**
 * An icon file whose entries are the PNG images themselves (32 bits per pixel), as browsers
 * read favicons.
 */
export function pngIco(pngs) {
  const head = Buffer.alloc(6 + 16 * pngs.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(pngs.length, 4);
  let offset = head.length;
  pngs.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    head.writeUInt8(size >= 256 ? 0 : size, e);
    head.writeUInt8(size >= 256 ? 0 : size, e + 1);
    head.writeUInt8(0, e + 2);
    head.writeUInt8(0, e + 3);
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(data.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...pngs.map((p) => p.data)]);
}

export function serviceWorker(version, date) {
  return `// Removes itself and every cache, then reloads the open windows, so that a caching worker left
// by an earlier release stops serving an old page. V makes each release's file differ.
const V = ${JSON.stringify(`${version}-${date}`)};
self.addEventListener('install', (event) => {
  event.waitUntil(Promise.resolve().then(() => self.skipWaiting()).catch(() => {}));
});
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    try { await self.clients.claim(); } catch (e) { /* ignored */ }
    try {
      const keys = await caches.keys();
      await Promise.all(keys.map((k) => caches.delete(k).catch(() => {})));
    } catch (e) { /* ignored */ }
    try { await self.registration.unregister(); } catch (e) { /* ignored */ }
    try {
      const wins = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
      await Promise.all(wins.map((w) => Promise.resolve().then(() => w.navigate(w.url)).catch(() => {})));
    } catch (e) { /* ignored */ }
  })());
});
`;
}

/**
 * The start page without its manifest and touch-icon links, and with a second version stamp in
 * place of the purge script, which is the last script of the page.
 */
export function standaloneCopy(html) {
  const stamp = /<script>[^<]*APP_VERSION[^<]*<\/script>/.exec(html);
  if (!stamp) throw new Error('start page has no version stamp');
  let out = html
    .replace(/<link rel="manifest"[^>]*>\n?/, '')
    .replace(/<link rel="apple-touch-icon"[^>]*>\n?/, '');
  const last = out.lastIndexOf('<script>');
  if (last < 0 || !/<\/script>\s*$/.test(out)) throw new Error('start page does not end with its purge script');
  out = out.slice(0, last) + stamp[0];
  return out;
}

/** Writes the web-app files into dist/ and the host's bundle icons into icons/. */
export async function buildWebApp({ ROOT, DIST, html }) {
  const pkg = JSON.parse(readFileSync(join(ROOT, 'package.json'), 'utf8'));
  const when = process.env.SOURCE_DATE_EPOCH ? new Date(Number(process.env.SOURCE_DATE_EPOCH) * 1000) : new Date();
  const body = markBody(ROOT);
  const round = iconSvg(body, 'round');
  const full = iconSvg(body, 'full');

  writeFileSync(join(DIST, 'manifest.webmanifest'), `${JSON.stringify(MANIFEST, null, 2)}\n`);
  writeFileSync(join(DIST, 'icon-192.png'), render(round, 192));
  writeFileSync(join(DIST, 'icon-512.png'), render(round, 512));
  writeFileSync(join(DIST, 'icon-maskable-512.png'), render(iconSvg(body, 'maskable'), 512));
  writeFileSync(join(DIST, 'apple-touch-icon.png'), render(full, 180));
  writeFileSync(join(DIST, 'favicon.ico'), pngIco([16, 32, 48].map((size) => ({ size, data: render(round, size) }))));
  writeFileSync(join(DIST, 'sw.js'), serviceWorker(pkg.version, when.toISOString().slice(0, 10)));
  writeFileSync(join(DIST, 'plankora-standalone.html'), standaloneCopy(html));

  // The host's window icon holds bitmap entries, which every resource tool reads.
  const icons = join(ROOT, 'icons');
  mkdirSync(icons, { recursive: true });
  writeFileSync(join(icons, '32x32.png'), render(round, 32));
  writeFileSync(join(icons, '128x128.png'), render(round, 128));
  writeFileSync(join(icons, '128x128@2x.png'), render(round, 256));
  const bitmaps = [16, 24, 32, 48, 64, 128, 256].map((size) => render(round, size));
  writeFileSync(join(icons, 'icon.ico'), await pngToIco(bitmaps));
}
