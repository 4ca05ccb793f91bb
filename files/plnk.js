// The project-file format: a magic line, then one line of Base64 carrying a salt, a checksum
// and the state's JSON scrambled with a key stream, so prices and margins are not readable in an
// editor and any changed byte is found on opening. Pure: no page state here.
/* global PLANKORA_FILE_KEY */
export const PLNK_MAGIC = 'PLNK1';

// The key every copy of the application mixes into the key stream. It is a setting: a build or a
// host may define PLANKORA_FILE_KEY; files are exchangeable only between copies that share it,
// and this default keeps every file written so far readable.
const DEFAULT_SECRET = 'granite·quarry·workshops·1213';
export let PLNK_SECRET = (() => {
  try {
    if (typeof PLANKORA_FILE_KEY === 'string' && PLANKORA_FILE_KEY) return PLANKORA_FILE_KEY;
  } catch { /* not defined: the default */ }
  return DEFAULT_SECRET;
})();
/** Sets the application key (a configuration value, not user data). */
export function setPlnkSecret(key) {
  PLNK_SECRET = key == null || key === '' ? DEFAULT_SECRET : String(key);
}

// Stand-ins for a seed whose hash comes out 0 (xorshift must never start at 0).
const SEED_A = 0x9E3779B9;
const SEED_B = 0x85EBCA6B;

/** FNV-1a 32-bit of bytes. */
export function plnkSumBytes(bytes) {
  let h = 0x811C9DC5;
  for (let i = 0; i < bytes.length; i++) {
    h ^= bytes[i];
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

/** FNV-1a 32-bit of a text's UTF-16LE bytes. */
export function plnkSum(text) {
  const s = String(text);
  let h = 0x811C9DC5;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    h ^= c & 0xFF;
    h = Math.imul(h, 0x01000193) >>> 0;
    h ^= c >>> 8;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

/** n key-stream bytes for a salt written in decimal. */
export function plnkStream(saltText, n, key = PLNK_SECRET) {
  let a = plnkSum(`${key}:${saltText}`) || SEED_A;
  let b = plnkSum(`${saltText}#${key}`) || SEED_B;
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    a ^= a << 13; a >>>= 0;
    a ^= a >>> 17;
    a ^= a << 5; a >>>= 0;
    b = (b + 0x6D2B79F5) >>> 0;
    let t = (a ^ b) >>> 0;
    t = Math.imul(t ^ (t >>> 15), t | 1) >>> 0;
    out[i] = (t ^ (t >>> 8) ^ (t >>> 16)) & 0xFF;
  }
  return out;
}

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const B64_VAL = (() => {
  const m = new Int16Array(128).fill(-1);
  for (let i = 0; i < 64; i++) m[B64.charCodeAt(i)] = i;
  return m;
})();

/** Standard Base64 with "=" fill. */
export function plnkB64(bytes) {
  let s = '';
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    s += B64[v >>> 18] + B64[(v >>> 12) & 63] + B64[(v >>> 6) & 63] + B64[v & 63];
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const v = bytes[i] << 16;
    s += `${B64[v >>> 18]}${B64[(v >>> 12) & 63]}==`;
  } else if (rest === 2) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    s += `${B64[v >>> 18]}${B64[(v >>> 12) & 63]}${B64[(v >>> 6) & 63]}=`;
  }
  return s;
}

/**
 * The forgiving Base64 decode of the web platform: the fill may be missing and the unused low
 * bits of the last character are ignored. Bytes, or null on failure.
 */
export function plnkUnB64(text) {
  let s = String(text).replace(/[\t\n\f\r ]/g, '');
  if (s.length % 4 === 0) s = s.replace(/={1,2}$/, '');
  if (s.length % 4 === 1) return null;
  const out = new Uint8Array(Math.floor((s.length * 3) / 4));
  let acc = 0;
  let bits = 0;
  let o = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    const v = c < 128 ? B64_VAL[c] : -1;
    if (v < 0) return null;
    acc = ((acc << 6) | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = (acc >>> bits) & 0xFF;
    }
  }
  return out.subarray(0, o);
}

/** UTF-8 bytes of a text. */
export function plnkUtf8(text) {
  return new TextEncoder().encode(String(text));
}

/**
 * Text of UTF-8 bytes. Never fails and checks nothing, which is why the checksum is taken over
 * the bytes and not over this text.
 */
export function plnkFromUtf8(bytes) {
  const n = bytes.length;
  const at = (i) => (i < n ? bytes[i] : 0);
  const parts = [];
  let chunk = [];
  for (let i = 0; i < n;) {
    const c = bytes[i];
    let cp;
    if (c < 0x80) { cp = c; i += 1; }
    else if (c < 0xE0) { cp = ((c & 31) << 6) | (at(i + 1) & 63); i += 2; }
    else if (c < 0xF0) { cp = ((c & 15) << 12) | ((at(i + 1) & 63) << 6) | (at(i + 2) & 63); i += 3; }
    else { cp = ((c & 7) << 18) | ((at(i + 1) & 63) << 12) | ((at(i + 2) & 63) << 6) | (at(i + 3) & 63); i += 4; }
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      chunk.push(0xD800 + (cp >>> 10), 0xDC00 + (cp & 0x3FF));
    } else {
      chunk.push(cp);
    }
    if (chunk.length >= 8192) { parts.push(String.fromCharCode.apply(null, chunk)); chunk = []; }
  }
  parts.push(String.fromCharCode.apply(null, chunk));
  return parts.join('');
}

function randomSalt() {
  const c = globalThis.crypto;
  for (;;) {
    let v;
    if (c && typeof c.getRandomValues === 'function') v = c.getRandomValues(new Uint32Array(1))[0];
    else v = Math.floor(Math.random() * 0x100000000);
    if (v !== 0xFFFFFFFF) return v >>> 0;
  }
}

const u32le = (v) => [v & 0xFF, (v >>> 8) & 0xFF, (v >>> 16) & 0xFF, (v >>> 24) & 0xFF];

/** The project-file text of a state; a fresh salt every time. */
export function plnkPack(state, salt = randomSalt()) {
  const body = plnkUtf8(JSON.stringify(state));
  const sum = plnkSumBytes(body);
  const stream = plnkStream(String(salt >>> 0), body.length);
  const payload = new Uint8Array(8 + body.length);
  payload.set(u32le(salt >>> 0), 0);
  payload.set(u32le(sum), 4);
  for (let i = 0; i < body.length; i++) payload[8 + i] = body[i] ^ stream[i];
  return `${PLNK_MAGIC}\n${plnkB64(payload)}`;
}

/**
 * Reads a project-file text. Never throws.
 * @returns {{ok:true,data:any}|{ok:false,reason:'notPlnk'|'corrupt'}}
 */
export function plnkUnpack(text) {
  try {
    const t = String(text == null ? '' : text).trim();
    if (t.slice(0, PLNK_MAGIC.length) !== PLNK_MAGIC) return { ok: false, reason: 'notPlnk' };
    const lf = t.indexOf('\n');
    const b64 = (lf < 0 ? t : t.slice(lf + 1)).replace(/\s/g, '');
    const bytes = plnkUnB64(b64);
    if (!bytes || bytes.length < 9) return { ok: false, reason: 'corrupt' };
    const salt = (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24)) >>> 0;
    const sum = (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24)) >>> 0;
    const body = bytes.slice(8);
    const stream = plnkStream(String(salt), body.length);
    for (let i = 0; i < body.length; i++) body[i] ^= stream[i];
    const json = plnkFromUtf8(body);
    // The second test opens files written when the checksum was taken over the decoded text.
    if (plnkSumBytes(body) !== sum && plnkSum(json) !== sum) return { ok: false, reason: 'corrupt' };
    return { ok: true, data: JSON.parse(json) };
  } catch {
    return { ok: false, reason: 'corrupt' };
  }
}
