// Assembles dist/ from the sources: one self-contained index.html (style sheet with the
// embedded typeface, error trap, boot panel, body skeleton, bundled script with the wasm
// module inside, purge script), then the web-app files.
import { build, transformSync } from 'esbuild';
import { readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
// `--test` builds the test page (with the browser tests' door, window.__plankoraTest) into
// build/page-test; without it the page that ships goes to dist/ and has no door.
const TEST = process.argv.includes('--test');
const DIST = TEST ? join(ROOT, 'build/page-test') : join(ROOT, 'dist');
const WASM_JS = join(ROOT, 'build/wasm/engine/plankora_engine.js');
const read = (p) => readFileSync(join(ROOT, p), 'utf8');
const readIf = (p) => (existsSync(join(ROOT, p)) ? read(p) : '');

// Arabic and Latin subsets of the three weights the interface uses, as data.
function fontFaces() {
  const dir = join(ROOT, 'node_modules/@fontsource/ibm-plex-sans-arabic');
  let css = '';
  for (const subset of ['arabic', 'latin']) {
    for (const weight of [400, 600, 700]) {
      const src = readFileSync(join(dir, `${subset}-${weight}.css`), 'utf8');
      css += src.replace(/src:[^;]+;/g, () => {
        const file = join(dir, 'files', `ibm-plex-sans-arabic-${subset}-${weight}-normal.woff2`);
        return `src:url(data:font/woff2;base64,${readFileSync(file).toString('base64')}) format('woff2');`;
      }).replace(/\/\*[^*]*\*\//g, '');
    }
  }
  return css;
}

// The icon module reads its outlines from lucide-static under Node; the page gets only the
// outlines it computed, as data, so neither the package nor Node's fs reaches the bundle.
const lucideIcons = {
  name: 'lucide-icons',
  setup(b) {
    b.onLoad({ filter: /[\\/]ui[\\/]common[\\/]lucide\.js$/ }, async (args) => {
      const { ICO } = await import(pathToFileURL(args.path).href);
      return { contents: `export const ICO = ${JSON.stringify(ICO)};`, loader: 'js' };
    });
  },
};

// The module's glue moves every text between the page and the engine byte by byte in script
// (the results of a large order are hundreds of kilobytes, in and out several times a run). The
// browser's own UTF-8 coders give the same text at native speed: a text going in is encoded
// straight into the module's memory, into room for its longest encoding (a UTF-16 unit never takes
// more than three bytes), without an array of its bytes in between. A string with a lone
// surrogate, which they would not carry over unchanged, still takes the glue's own path.
const GLUE_PATCHES = [
  ['var UTF8Decoder=typeof TextDecoder!="undefined"?new TextDecoder("utf8"):undefined;',
    'var UTF8Decoder=typeof TextDecoder!="undefined"?new TextDecoder("utf8"):undefined;' +
    'var UTF8Encoder=typeof TextEncoder!="undefined"&&TextEncoder.prototype.encodeInto?new TextEncoder:undefined;'],
  ['var str;if(stdStringIsUTF8){',
    'var str;if(stdStringIsUTF8&&UTF8Decoder){str=UTF8Decoder.decode(HEAPU8.subarray(value+4,value+4+length))}else if(stdStringIsUTF8){'],
  ['if(stdStringIsUTF8&&valueIsOfTypeString){getLength=(()=>lengthBytesUTF8(value))}',
    'if(stdStringIsUTF8&&valueIsOfTypeString&&UTF8Encoder&&value.isWellFormed&&value.isWellFormed()){' +
    'var room=value.length*3;var into=_malloc(4+room+1);' +
    'var written=UTF8Encoder.encodeInto(value,HEAPU8.subarray(into+4,into+4+room)).written;' +
    'HEAPU32[into>>2]=written;HEAPU8[into+4+written]=0;if(destructors!==null){destructors.push(_free,into)}return into}' +
    'if(stdStringIsUTF8&&valueIsOfTypeString){getLength=(()=>lengthBytesUTF8(value))}'],
];
// The module's bytes leave the glue's data address for a gzip copy a third of its size: the
// page's text decoder, its parser and the script compiler all read every byte of the main script
// before the boot panel can go. The page inflates and compiles the copy in the tasks after the
// main script (ui/shell/wasmgz.js). A glue of another shape keeps its bytes.
const DATA_URI = /"data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)"/;
let glueParts = null;
function glue() {
  if (glueParts) return glueParts;
  let js = readFileSync(WASM_JS, 'utf8');
  // All or nothing: a glue of another shape is taken as it is.
  if (GLUE_PATCHES.every(([from]) => js.split(from).length === 2)) {
    for (const [from, to] of GLUE_PATCHES) js = js.replace(from, () => to);
  }
  let gz = '';
  const m = js.split(DATA_URI).length === 3 ? js.match(DATA_URI) : null;
  if (m) {
    gz = gzipSync(Buffer.from(m[1], 'base64'), { level: 9 }).toString('base64');
    js = js.replace(DATA_URI, () => '"data:application/octet-stream;base64,"');
  }
  return (glueParts = { js, gz });
}
// The glue runs only when the module starts, after start-up, yet as code in the main script the
// script compiler would read all of it before anything runs. It travels as text instead, compiled
// when the module starts; the text is the glue as esbuild minifies it, and the glue's own last
// lines leave its factory in the variable it declares.
const glueLoader = () => {
  const text = transformSync(glue().js, { minify: true, charset: 'ascii', target: ['es2020'], logLevel: 'warning' }).code;
  return `() => new Function(${JSON.stringify(`${text}\nreturn createPlankoraEngine;`)})()`;
};
const wasmGlue = {
  name: 'wasm-glue',
  setup(b) {
    b.onLoad({ filter: /plankora_engine\.js$/ }, () => ({ contents: glue().js, loader: 'js' }));
    // `plankora-wasm` is the module's factory: the glue's own, or one that hands it the inflated copy.
    b.onResolve({ filter: /^plankora-wasm$/ }, () => ({ path: 'plankora-wasm', namespace: 'wasm-gz' }));
    b.onLoad({ filter: /.*/, namespace: 'wasm-gz' }, () => ({
      resolveDir: ROOT,
      loader: 'js',
      contents: glue().gz
        ? `import { gzWasmFactory } from './ui/shell/wasmgz.js';\nexport default gzWasmFactory(${glueLoader()}, ${JSON.stringify(glue().gz)});\n`
        : `export { default } from ${JSON.stringify(WASM_JS)};\n`,
    }));
  },
};

// The application mark, drawn into the header's logo box.
const skeleton = () => readIf('ui/shell/page/skeleton.html')
  .replace('<!--mark-->', read('ui/shell/page/mark.svg').trim().replace('<svg ', '<svg width="26" height="26" aria-hidden="true" '));

// The page is written in ASCII alone. One character outside it anywhere makes the browser hold the
// whole page, and every script and style sheet in it, in two bytes a character from its decoder
// through its parsers to the script compiler; the Arabic texts cost start-up about a third of its
// time that way. Each kind of text keeps its characters through its own escape, so the page shows
// and runs exactly the same texts: character references in markup, \u escapes in scripts, hex
// escapes in the style sheet.
const code = (c) => c.codePointAt(0).toString(16);
const NON_ASCII = /[^\x00-\x7f]/gu;
const asciiMarkup = (html) => html.replace(NON_ASCII, (c) => `&#x${code(c)};`);
// By UTF-16 unit, so a character beyond the first plane becomes its two escaped halves.
const asciiScript = (js) => js.replace(/[^\x00-\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
// The space ends the escape, so the character after it is never read as one more hex digit.
const asciiStyle = (css) => css.replace(NON_ASCII, (c) => `\\${code(c)} `);
// A page fragment: its script elements are scripts, the rest markup.
const asciiFragment = (html) => html.split(/(<script\b[^>]*>[\s\S]*?<\/script>)/i)
  .map((part, i) => (i % 2 ? asciiScript(part) : asciiMarkup(part))).join('');

// Inline scripts must not end their own element early.
const inlineScript = (js) => `<script>${asciiScript(js).replace(/<\/script/gi, '<\\/script')}</script>`;

async function bundleMain() {
  if (!existsSync(WASM_JS)) throw new Error(`missing ${WASM_JS}: build the wasm module first (make wasm)`);
  const out = await build({
    entryPoints: [join(ROOT, 'ui/shell/main.js')],
    bundle: true,
    write: false,
    format: 'iife',
    platform: 'browser',
    target: ['es2020'],
    minify: true,
    legalComments: 'none',
    // Non-ASCII characters leave the bundle as \u escapes (see asciiOnly below).
    charset: 'ascii',
    // The project-file key is a build setting; empty keeps the default every copy shares.
    define: { PLANKORA_FILE_KEY: JSON.stringify(process.env.PLANKORA_FILE_KEY || ''), PLANKORA_TEST: String(TEST) },
    // The module's node branch asks for these; in the page it never runs.
    external: ['fs', 'path', 'crypto', 'url', 'module', 'ws', 'worker_threads'],
    loader: { '.css': 'text', '.svg': 'text' },
    plugins: [lucideIcons, wasmGlue],
    logLevel: 'warning',
  });
  return out.outputFiles[0].text;
}

export async function buildPage() {
  const main = await bundleMain();
  const parts = [
    asciiFragment(readIf('ui/shell/page/head.html')),
    `<style>${asciiStyle(fontFaces() + read('ui/shell/style.css') + readIf('ui/editors/editors.css') + readIf('ui/results/results.css'))}</style>`,
    inlineScript(readIf('ui/shell/page/trap.js')),
    asciiFragment(readIf('ui/shell/page/boot.html')),
    asciiFragment(skeleton()),
    inlineScript(main),
    inlineScript(readIf('ui/shell/page/purge.js')),
  ];
  const html = parts.join('\n');
  const stray = html.search(/[^\x00-\x7f]/);
  if (stray >= 0) throw new Error(`page text outside ASCII at ${stray}: ${JSON.stringify(html.slice(stray - 40, stray + 10))}`);
  return html;
}

async function main() {
  mkdirSync(DIST, { recursive: true });
  const html = await buildPage();
  writeFileSync(join(DIST, 'index.html'), html);
  // Web-app files (manifest, service worker, icons, standalone copy) join when they exist.
  if (existsSync(join(ROOT, 'web/webapp.mjs'))) {
    const { buildWebApp } = await import('./webapp.mjs');
    await buildWebApp({ ROOT, DIST, html });
  }
  console.log(`${TEST ? 'build/page-test' : 'dist'}/index.html ${(html.length / 1024).toFixed(0)} KiB`);
}

main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
