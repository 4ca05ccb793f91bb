import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PLNK_SECRET, setPlnkSecret, plnkSumBytes, plnkSum, plnkPack, plnkUnpack, plnkB64, plnkUnB64, plnkUtf8, plnkFromUtf8, plnkStream,
} from '../../../files/plnk.js';

// A small deterministic generator, so every run sees the same random cases.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6D2B79F5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const FULL = {
  project: 'مطبخ "الفيلا", 2/3',
  lang: 'en',
  brand: { app: 'Plankora', org: 'Stone & Co', accent: '#B45309' },
  settings: { unit: 'مم', mode: 'jet', kerf: '3', trim: 10, allowRotation: true, cutDir: 'width', minOffcutL: 1200, minOffcutW: 600, remnantsFirst: false, defectsFirst: false, maxStages: '3', hidePlanPrint: false, holesFirst: 'rev' },
  pricing: { mode: 'slab', pricePerM2: '75.5', cutFee: 15, taxPct: 16, profit: 20, wasteOverride: '', rawInclTax: true, printPrices: false, slabPrice: '900' },
  quote: { logo: 'data:image/png;base64,iVBORw0KGgo=', org: 'ورشة', client: 'Ahmad 😀', no: '17', date: '2026-12-14', notes: 'line 1\nline 2', discount: '5%', withResult: true, printWithReport: true, showBrand: false, rows: [{ d: 'x', u: 'm²', q: '2', p: '10' }] },
  pieces: [{ id: 'p1_ab12', label: 'Top, left', w: 240, h: '60.5', qty: 2, orient: 'h', shape: 'L', notchW: 60, notchH: 20, group: 'V1', veinEdge: 'h', veinAlign: 'center', off: true, holes: [{ shape: 'circle', d: 8, center: true, fromBack: 10 }] }],
  sheets: [{ id: 's2_zz99', label: 'Grey', w: 330, h: 160, qty: 3, cost: 0, enabled: true, defects: [{ slabNo: 2, x: 10, y: 20, w: 5, h: 5 }] }],
  extra: { kept: [1, 2, 3] },
};

test('checksums and the application key keep their published values', () => {
  assert.equal(plnkSumBytes(new Uint8Array([0x61, 0x62, 0x63])), 0x1A47E90B);
  assert.equal(plnkSumBytes(new Uint8Array(0)), 0x811C9DC5);
  assert.equal(plnkSum('abc'), 0xAE1E997D);
  assert.equal(PLNK_SECRET.length, 29);
  assert.match(PLNK_SECRET, /^[a-z]+·[a-z]+·[a-z]+·\d{4}$/);
});

test('a file written by an earlier build still opens', () => {
  // Pins the key stream and layout: a change to either would make every saved project unreadable.
  const old = 'PLNK1\nFc1bB6hB79QazpvleFP0jmLNbDD9vEUX48AkOwZEBnAzquC5sVjmi6DMuGb0Xh8DT0musICoE11/J0nPk53SP9dTsTla1s+rdnOEuT8ZYloK/7doWQ==';
  assert.deepEqual(plnkUnpack(old), { ok: true, data: { project: 'حجر "A"', pieces: [], sheets: [], settings: { unit: 'سم' } } });
});

test('the application key is a setting: files open only where it is shared', () => {
  const f = plnkPack(FULL);
  try {
    setPlnkSecret('basalt·slate·onyx·2030');
    assert.deepEqual(plnkUnpack(f), { ok: false, reason: 'corrupt' });
    assert.deepEqual(plnkUnpack(plnkPack(FULL)), { ok: true, data: FULL });
  } finally {
    setPlnkSecret('');
  }
  assert.deepEqual(plnkUnpack(f), { ok: true, data: FULL }, 'an empty setting is the default key');
});

test('round trips: every save differs, every save opens to the same state', () => {
  for (const state of [{ project: '', pieces: [], sheets: [], settings: {} }, FULL]) {
    const a = plnkPack(state);
    const b = plnkPack(state);
    assert.notEqual(a, b);
    for (const f of [a, b]) {
      assert.ok(f.startsWith('PLNK1\n') && !f.endsWith('\n'));
      assert.deepEqual(plnkUnpack(f), { ok: true, data: state });
    }
    assert.ok(!a.includes('مطبخ') && !a.includes('75.5'), 'the state is not readable in the file');
  }
});

test('the file tolerates the white space editors and mail add', () => {
  const f = plnkPack(FULL);
  const [magic, b64] = f.split('\n');
  const wrapped = b64.match(/.{1,60}/g).join('\r\n');
  for (const t of [`${magic}\r\n${b64}`, `${magic}\n${wrapped}\n`, `\uFEFF \n\n  ${f}  \n`, `${magic}\n${b64.replace(/=+$/, '')}`]) {
    assert.deepEqual(plnkUnpack(t), { ok: true, data: FULL });
  }
});

test('files that are refused, and why', () => {
  const good = plnkPack(FULL);
  const [, b64] = good.split('\n');
  const bytes = Buffer.from(b64, 'base64');
  const flip = (i) => { const c = Buffer.from(bytes); c[i] ^= 1; return `PLNK1\n${c.toString('base64')}`; };
  const cases = [
    ['empty text', '', 'notPlnk'],
    ['missing text', undefined, 'notPlnk'],
    ['plain JSON', JSON.stringify(FULL), 'notPlnk'],
    ['wrong magic', good.replace('PLNK1', 'PLNK2'), 'notPlnk'],
    ['magic alone', 'PLNK1', 'corrupt'],
    ['magic and a line break', 'PLNK1\n', 'corrupt'],
    ['payload under 9 bytes', `PLNK1\n${Buffer.alloc(8).toString('base64')}`, 'corrupt'],
    ['character outside the alphabet', `PLNK1\n${b64.slice(0, 10)}!${b64.slice(11)}`, 'corrupt'],
    ['fill in the middle', `PLNK1\n${b64.slice(0, 8)}=${b64.slice(9)}`, 'corrupt'],
    ['one character too many', `PLNK1\n${b64.replace(/=+$/, '')}AAAAA`, 'corrupt'],
    ['truncated', good.slice(0, good.length - 12), 'corrupt'],
    ['salt flipped', flip(1), 'corrupt'],
    ['checksum flipped', flip(5), 'corrupt'],
    ['body byte flipped', flip(20), 'corrupt'],
    ['last body byte flipped', flip(bytes.length - 1), 'corrupt'],
    ['checksum right, no JSON', (() => {
      const body = plnkUtf8('{not json');
      const sum = plnkSumBytes(body);
      const st = plnkStream('7', body.length);
      const p = Buffer.concat([Buffer.from([7, 0, 0, 0, sum & 255, (sum >>> 8) & 255, (sum >>> 16) & 255, sum >>> 24]), Buffer.from(body.map((v, i) => v ^ st[i]))]);
      return `PLNK1\n${p.toString('base64')}`;
    })(), 'corrupt'],
    ['huge garbage', `PLNK1\n${'QUJD'.repeat(500000)}`, 'corrupt'],
  ];
  for (const [what, text, reason] of cases) {
    assert.deepEqual(plnkUnpack(text), { ok: false, reason }, what);
  }
});

test('Base64 agrees with the platform, and the decode is the forgiving one', () => {
  const r = rng(7);
  for (let n = 0; n < 40; n++) {
    const b = Uint8Array.from({ length: n }, () => Math.floor(r() * 256));
    const s = plnkB64(b);
    assert.equal(s, Buffer.from(b).toString('base64'));
    assert.deepEqual(Buffer.from(plnkUnB64(s)), Buffer.from(b));
    assert.deepEqual(Buffer.from(plnkUnB64(s.replace(/=+$/, ''))), Buffer.from(b));
  }
  // The unused low bits of the last character carry nothing: "QR==" and "QQ==" are both "A".
  assert.deepEqual([...plnkUnB64('QR==')], [0x41]);
  for (const bad of ['Q', 'QQ=', 'QQ===', 'Q=Q=', 'ab-c', 'abc\u00e9']) assert.equal(plnkUnB64(bad), null, bad);
});

test('the UTF-8 decoder reads every well-formed text back unchanged', () => {
  const r = rng(11);
  const pool = ['a', 'é', 'ع', '—', '×', '😀', '"', '\n', 'ß', '中'];
  for (let n = 0; n < 200; n++) {
    const s = Array.from({ length: Math.floor(r() * 30) }, () => pool[Math.floor(r() * pool.length)]).join('');
    assert.equal(plnkFromUtf8(plnkUtf8(s)), s);
  }
  // Broken input never throws; a missing byte at the end counts as 0.
  assert.equal(plnkFromUtf8(new Uint8Array([0xE2, 0x80])), '\u2000');
});

test('thousands of corrupted files: never a throw, never altered content', () => {
  const good = plnkPack(FULL);
  const r = rng(2026);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n !#';
  for (let n = 0; n < 3000; n++) {
    const chars = good.split('');
    const kind = n % 4;
    if (kind === 0) {
      const i = 6 + Math.floor(r() * (chars.length - 6));
      chars[i] = alphabet[Math.floor(r() * alphabet.length)];
    } else if (kind === 1) {
      chars.splice(6 + Math.floor(r() * (chars.length - 6)), 1 + Math.floor(r() * 4));
    } else if (kind === 2) {
      chars.splice(6 + Math.floor(r() * (chars.length - 6)), 0, alphabet[Math.floor(r() * alphabet.length)]);
    } else {
      chars.length = Math.floor(r() * chars.length);
    }
    const text = chars.join('');
    let out;
    assert.doesNotThrow(() => { out = plnkUnpack(text); });
    // Only changes that leave the decoded bytes as they were may open (white space, low bits).
    if (out.ok) {
      assert.deepEqual(out.data, FULL, `file ${n} opened with other content`);
    } else {
      assert.ok(['corrupt', 'notPlnk'].includes(out.reason));
    }
  }
});
