// Local storage with a memory copy, saving the state on every edit and on leaving, and loading it
// at start. Storage may be blocked or full; the page then keeps working from memory and says so.
import { S, setS, DEF, uniqueIds } from './state.js';
import { UI } from './hooks.js';
import { T } from '../i18n/lang.js';

export const KEY = 'plankora_v4';
const PROBE = '__t';

/** True while local storage takes writes. */
export let STORE_OK = true;
/** True once the storage-full message was scheduled: it shows at most once per page load. */
export let STORE_WARNED = false;
/** Every value written during this page load, whatever the storage did with it. */
export const MEM = new Map();

// In a web view that refuses storage even reading `window.localStorage` throws.
const store = () => globalThis.localStorage;

/** Writes and removes the probe key once; a refused write turns writes off for this page load. */
export function probeStorage() {
  try {
    store().setItem(PROBE, '1');
    store().removeItem(PROBE);
  } catch {
    // Refused writes with working reads mean a full storage: the saved project is still loaded,
    // and the user learns why nothing new is kept. A storage that refuses reads too is simply
    // blocked, which the banner strip reports.
    let readable = false;
    try { store().getItem(KEY); readable = true; } catch { /* blocked */ }
    if (readable) ls_full();
    else STORE_OK = false;
  }
  return STORE_OK;
}

/**
 * The value of `key`, or null. Once writes are off the memory copy is newer than the storage,
 * so it wins; without one the storage is still read, so a full storage never hides the saved work.
 */
export function ls_get(key) {
  if (!STORE_OK && MEM.has(key)) return MEM.get(key);
  try {
    return store().getItem(key);
  } catch {
    return MEM.has(key) ? MEM.get(key) : null;
  }
}

/** Keeps the value in memory, then writes it while storage takes writes. */
export function ls_set(key, value) {
  const v = String(value);
  MEM.set(key, v);
  if (STORE_OK) ls_put(key, v);
}

/** Writes to storage; one retry, then memory only. */
export function ls_put(key, value) {
  try {
    store().setItem(key, value);
  } catch {
    if (!ls_retry(key, value)) ls_full();
  }
}

/** A second write of the same value; true when it took. */
export function ls_retry(key, value) {
  try {
    store().setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/**
 * Writes are off for the rest of the page load. A full storage must never stop saving in silence:
 * the work would be lost when the program closes, so the user is told, once.
 */
export function ls_full() {
  STORE_OK = false;
  if (STORE_WARNED) return;
  STORE_WARNED = true;
  setTimeout(() => {
    try {
      Promise.resolve(UI.say(T('storeFull'))).catch(() => {});
    } catch { /* the message is a courtesy; the memory copy is what keeps the work */ }
  }, 300);
}

/** Stores the whole state. Every editor calls it after each change it makes. */
export function save() {
  ls_set(KEY, JSON.stringify(S));
}

/** `save` for the leave and hide listeners, which must never throw. */
export function saveNow() {
  try { save(); } catch { /* nothing more can be done while the page goes */ }
}

/** Saves when the window unloads, is hidden or loses focus, so a field still being typed is kept. */
export function installSaveOnLeave() {
  window.addEventListener('beforeunload', saveNow);
  window.addEventListener('pagehide', saveNow);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') saveNow();
  });
  window.addEventListener('blur', saveNow);
}

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isRows = (v) => Array.isArray(v) && v.every(isRecord);

/**
 * A stored record the page can start from: `pieces`, `sheets` and `settings` present, and of a
 * shape the editors can draw. A record that would break the first drawing would otherwise be saved
 * again on leaving and break every later start.
 */
function usable(rec) {
  return isRecord(rec) && !!rec.pieces && !!rec.sheets && !!rec.settings
    && isRows(rec.pieces) && isRows(rec.sheets) && isRecord(rec.settings);
}

/**
 * The state a stored record or an opened project file gives: the defaults with every top-level
 * field of the record put over them (a section replaces its default whole; a section of the wrong
 * kind counts as missing; fields the defaults lack come along), part rows and slab types each with
 * an id of their own. Null when the page could not start from the record: loading and opening
 * apply this one test, so nothing opens that the next start would throw away.
 * @returns {object|null}
 */
export function stateFrom(rec) {
  if (!usable(rec)) return null;
  const next = JSON.parse(JSON.stringify(DEF));
  for (const k of Object.keys(rec)) {
    if (k === '__proto__') continue;
    const d = next[k];
    if (isRecord(d) && !isRecord(rec[k])) continue;
    if (Array.isArray(d) && !isRows(rec[k])) continue;
    next[k] = JSON.parse(JSON.stringify(rec[k]));
  }
  uniqueIds(next.pieces, 'p');
  uniqueIds(next.sheets, 's');
  return next;
}

/**
 * Brings back the stored state (`stateFrom`). Anything unreadable leaves `S` as it was.
 * @returns {boolean} whether a stored state was taken
 */
export function load() {
  try {
    const raw = ls_get(KEY);
    if (raw == null) return false;
    const next = stateFrom(JSON.parse(raw));
    if (!next) return false;
    setS(next);
    return true;
  } catch {
    return false;
  }
}
