// Question, message and text dialogs, and saving a file by the best route the page has:
// the desktop host's Save dialog, a mobile shell's documents folder, a browser download,
// and as the last resort a box holding the text to copy.
import { $, esc } from '../model/util.js';
import { S, RESULT } from '../model/state.js';
import { T } from '../i18n/lang.js';
import { UI } from '../model/hooks.js';
import { plnkB64 } from './plnk.js';

const isThenable = (v) => !!v && (typeof v === 'object' || typeof v === 'function') && typeof v.then === 'function';
const icon = (name) => (typeof UI.ico === 'function' ? UI.ico(name) : '');

/** Characters that no file system accepts in a name become "-". */
export const safeName = (s) => String(s == null ? '' : s).replace(/[\\/:*?"<>|]/g, '-');

/** Where the page runs: 'desktop' (the host's bridge), 'mobile' (a native shell) or 'web'. */
export function envKind() {
  const w = globalThis;
  if (w.hostBridge && w.hostBridge.dialog) return 'desktop';
  try {
    const cap = w.Capacitor;
    if (cap && typeof cap.isNativePlatform === 'function' && cap.isNativePlatform()) return 'mobile';
  } catch { /* a shell that cannot say what it is counts as a browser */ }
  return 'web';
}

// ---- the in-page question -------------------------------------------------------------

/**
 * Yes/No in the page's own dialog box. Whatever closes the box other than Yes (Cancel, the
 * backdrop, Escape, another dialog taking the box) answers no.
 * @param {string} message
 * @returns {Promise<boolean>}
 */
export function askInApp(message) {
  const box = $('modal');
  const body = $('modalBody');
  if (!box || !body) return Promise.resolve(false);
  return new Promise((resolve) => {
    body.innerHTML = `<h3>${esc(T('confirmT'))}</h3>`
      + `<p style="white-space:pre-line">${esc(message)}</p>`
      + `<div class="row"><button type="button" class="go" id="ciOk">${esc(T('yes'))}</button>`
      + `<button type="button" class="mini" id="ciNo">${esc(T('cancel'))}</button></div>`;
    box.classList.remove('hide');
    const ok = $('ciOk');
    const no = $('ciNo');
    let done = false;
    const end = (answer) => {
      if (done) return;
      done = true;
      watch.disconnect();
      document.removeEventListener('keydown', onKey, true);
      if (body.contains(ok)) box.classList.add('hide');
      resolve(answer);
    };
    const onKey = (e) => {
      if (e.key === 'Escape') { e.preventDefault(); end(false); }
      else if (e.key === 'Enter') { e.preventDefault(); end(document.activeElement !== no); }
    };
    // The backdrop hides the box without knowing who opened it; another dialog replaces the
    // content. Both end the question as no.
    const watch = new MutationObserver(() => {
      if (box.classList.contains('hide') || !body.contains(ok)) end(false);
    });
    watch.observe(box, { attributes: true, attributeFilter: ['class'] });
    watch.observe(body, { childList: true });
    ok.addEventListener('click', () => end(true));
    no.addEventListener('click', () => end(false));
    document.addEventListener('keydown', onKey, true);
    try { ok.focus(); } catch { /* focus is a convenience */ }
  });
}

/**
 * Yes/No question. The host's confirm answers later; a host that refuses the dialog must not
 * leave the button that asked looking dead, so the page asks itself then.
 * @param {string} message
 * @returns {Promise<boolean>}
 */
export async function ask(message) {
  let answer;
  try {
    answer = window.confirm(String(message == null ? '' : message));
  } catch {
    return askInApp(message);
  }
  if (isThenable(answer)) {
    try {
      return (await answer) === true;
    } catch {
      return askInApp(message);
    }
  }
  return !!answer;
}

/** A message; under the host it does not wait for the user. Failures are ignored. */
export async function say(message) {
  try {
    const r = window.alert(String(message == null ? '' : message));
    if (isThenable(r)) await r;
  } catch { /* nothing better to show it with */ }
}

/**
 * One line of text; null when cancelled or when the prompt fails.
 * @returns {Promise<string|null>}
 */
export async function askText(message, def) {
  try {
    let r = window.prompt(String(message == null ? '' : message), def == null ? '' : String(def));
    if (isThenable(r)) r = await r;
    return r == null ? null : String(r);
  } catch {
    return null;
  }
}

// ---- saving routes --------------------------------------------------------------------

/**
 * Desktop route: the host's Save-as dialog with one filter named after the extension, then the
 * host's text-file writing to the chosen path. Throws when the host fails.
 * @returns {Promise<'ok'|'cancel'>}
 */
export async function saveViaHost(name, text, bytes, encoding) {
  const hb = globalThis.hostBridge;
  const ext = String(name).slice(String(name).lastIndexOf('.') + 1).toLowerCase();
  const path = await hb.dialog.save({ defaultPath: String(name), filters: [{ name: ext.toUpperCase(), extensions: [ext] }] });
  if (!path) return 'cancel';
  // The host turns text into the file's encoding itself, so exact bytes go as the text they read as.
  if (bytes && encoding) await hb.fs.writeTextFile(path, new TextDecoder(encoding).decode(bytes), encoding);
  else await hb.fs.writeTextFile(path, String(text));
  return 'ok';
}

/**
 * Mobile route: the shell's documents folder, then its share sheet when it has one. Exact bytes,
 * when given, go as Base64 (the file service's form for binary data).
 * @returns {Promise<'ok'|'no'>}
 */
export async function saveViaMobileShell(name, text, bytes) {
  const plugins = (globalThis.Capacitor && globalThis.Capacitor.Plugins) || {};
  const fsv = plugins.Filesystem;
  if (!fsv || typeof fsv.writeFile !== 'function') return 'no';
  const out = await fsv.writeFile(bytes
    ? { path: String(name), data: plnkB64(bytes), directory: 'DOCUMENTS' }
    : { path: String(name), data: String(text), directory: 'DOCUMENTS', encoding: 'utf8' });
  const uri = out && out.uri;
  if (uri && plugins.Share && typeof plugins.Share.share === 'function') {
    try { await plugins.Share.share({ title: String(name), url: uri }); } catch { /* the file is written */ }
  }
  return 'ok';
}

const FLASH = new WeakMap();

/** Shows "Saved" on one button for 1800 ms; the label that returns is always its own. */
export function flashButton(btn) {
  if (!btn) return;
  let f = FLASH.get(btn);
  if (f) clearTimeout(f.timer);
  else { f = { label: btn.innerHTML, timer: 0 }; FLASH.set(btn, f); }
  btn.innerHTML = `${icon('check')}<span>${esc(T('saved'))}</span>`;
  f.timer = setTimeout(() => {
    btn.innerHTML = f.label;
    FLASH.delete(btn);
  }, 1800);
}

const shown = (el) => !!el && el.offsetParent !== null;

/** The Saved flash on the result page's Save project button, else on the settings tab's. */
export function flashSaved() {
  const exp = $('expProj');
  flashButton(shown(exp) ? exp : $('saveProj'));
}

/** The result page's Save project button, when it is on show. */
export const shownExpProj = () => (shown($('expProj')) ? $('expProj') : null);

/**
 * Browser route: a hidden link to an object address of the exact bytes when given, else of the
 * text as UTF-8.
 * @returns {boolean} false when only the copy box could be offered
 */
export function downloadWeb(name, text, type, bytes) {
  try {
    const blob = bytes
      ? new Blob([bytes], { type: type || 'application/octet-stream' })
      : new Blob([String(text)], { type: `${type || 'text/plain'};charset=utf-8` });
    const nav = globalThis.navigator;
    if (nav && typeof nav.msSaveOrOpenBlob === 'function') {
      nav.msSaveOrOpenBlob(blob, name);
      return true;
    }
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = String(name);
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    setTimeout(() => {
      a.remove();
      URL.revokeObjectURL(url);
    }, 1500);
    return true;
  } catch (e) {
    showCopyBox(name, text, e && e.message ? e.message : String(e));
    return false;
  }
}

/** Last resort: the whole text in a read-only box with Copy all. */
export function showCopyBox(name, text, reason) {
  const box = $('modal');
  const body = $('modalBody');
  if (!box || !body) return;
  body.innerHTML = `<h3>${esc(T('dlFailT'))}</h3>`
    + `<p class="note">${reason ? `${esc(reason)}<br>` : ''}${esc(T('dlFailB'))} <b>${esc(name)}</b></p>`
    + `<textarea id="dlBox" readonly style="height:220px;width:100%;box-sizing:border-box"></textarea>`
    + `<div class="row"><button type="button" class="go" id="dlCopy">${esc(T('copyAll'))}</button>`
    + `<button type="button" class="mini" id="dlX">${esc(T('close'))}</button></div>`;
  const area = $('dlBox');
  area.value = String(text);
  box.classList.remove('hide');
  const copy = $('dlCopy');
  copy.addEventListener('click', async () => {
    area.focus();
    area.select();
    area.setSelectionRange(0, area.value.length);
    let ok = false;
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) {
        await navigator.clipboard.writeText(area.value);
        ok = true;
      }
    } catch { ok = false; }
    if (!ok) {
      try { ok = document.execCommand('copy'); } catch { ok = false; }
    }
    if (ok) copy.textContent = T('copied');
  });
  $('dlX').addEventListener('click', () => box.classList.add('hide'));
}

/**
 * Saves a file by the best route. A file in another encoding than UTF-8 gives its exact `bytes`
 * and their `encoding` too; `text` is then a form of it that reads the same in that encoding, for
 * the route that can only copy text (the copy box). The desktop and mobile routes answer later:
 * their outcome (Saved flash, fallback) happens when they end, and this returns true at once.
 * @param {Uint8Array} [bytes]
 * @param {string} [encoding] the label of `bytes`' encoding (the desktop host writes it itself)
 * @returns {boolean}
 */
export function download(name, text, type, bytes, encoding) {
  const kind = envKind();
  if (kind === 'desktop' || kind === 'mobile') {
    const route = kind === 'desktop' ? saveViaHost : saveViaMobileShell;
    Promise.resolve()
      .then(() => route(name, text, bytes, encoding))
      .then((out) => {
        if (out === 'ok') flashSaved();
        else if (out === 'no') downloadWeb(name, text, type, bytes);
      }, (e) => {
        // The host writes only where its Save dialog said; when that fails the user is told
        // and gets the text to copy (a download would bypass the dialog).
        if (kind === 'desktop') showCopyBox(name, text, e && e.message ? e.message : String(e));
        else downloadWeb(name, text, type, bytes);
      });
    return true;
  }
  return downloadWeb(name, text, type, bytes);
}

// ---- the report -----------------------------------------------------------------------

/** Base name of the standalone report. */
export function reportName() {
  const p = S && S.project != null ? String(S.project) : '';
  return (p ? `${safeName(p)}-` : '') + T('fileReport');
}

/**
 * The result page as one document that needs no other file. The body takes the root's
 * direction (the inlined style sheet would otherwise set it right to left) and every cut-order
 * list is opened, as printing does on the page.
 */
export function reportHtml() {
  const dir = document.documentElement.getAttribute('dir') === 'ltr' ? 'ltr' : 'rtl';
  const lang = S && S.lang ? String(S.lang) : 'ar';
  const app = S && S.brand && S.brand.app != null && String(S.brand.app) !== '' ? String(S.brand.app) : 'Plankora';
  const css = Array.from(document.querySelectorAll('style')).map((s) => s.textContent).join('\n');
  const view = $('v-result');
  let content = '';
  if (view) {
    const copy = view.cloneNode(true);
    for (const d of copy.querySelectorAll('details.cutplan, .cutplan details')) d.setAttribute('open', '');
    content = copy.innerHTML;
  }
  return `<!DOCTYPE html>\n<html dir="${dir}" lang="${esc(lang)}">`
    + `<head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">`
    + `<title>${esc(app)}</title><style>${css.replace(/<\/style/gi, '<\\/style')}</style></head>`
    + `<body dir="${dir}"><div class="wrap"><div id="v-result">${content}</div></div>`;
}

/** Prints the result page, or in a mobile shell hands the report to its print bridge. */
export async function exportReport() {
  try { UI.renderResult(); } catch { /* print what is on show */ }
  if (!RESULT || RESULT.error) return;
  if (envKind() !== 'mobile') {
    window.print();
    return;
  }
  const bridge = globalThis.PlankoraPrint;
  if (bridge && typeof bridge.print === 'function') {
    try {
      await bridge.print(reportHtml(), reportName());
      return;
    } catch { /* fall back to the file */ }
  }
  download(`${reportName()}.html`, reportHtml(), 'text/html');
}
