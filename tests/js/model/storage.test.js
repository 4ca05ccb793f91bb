// Safe storage: writes that fail fall back to memory, reads still reach the saved project, and a
// stored value that cannot be used leaves the defaults in place. A small in-memory Storage stands
// in for the web view's, which node does not have.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { S, setS, DEF } from '../../../model/state.js';
import { UI } from '../../../model/hooks.js';

/** A Storage with the calls the page uses; `full` refuses every write, as a quota error does. */
class Store {
  constructor(items = {}) { this.items = new Map(Object.entries(items)); this.full = false; this.writes = 0; }
  getItem(k) { return this.items.has(k) ? this.items.get(k) : null; }
  setItem(k, v) {
    this.writes += 1;
    if (this.full) throw Object.assign(new Error('quota'), { name: 'QuotaExceededError' });
    this.items.set(k, String(v));
  }
  removeItem(k) { this.items.delete(k); }
}

const useStore = (store) => Object.defineProperty(globalThis, 'localStorage', { value: store, configurable: true, writable: true });
// A web view that refuses storage throws as soon as the page touches it.
const blockStore = () => Object.defineProperty(globalThis, 'localStorage', {
  configurable: true, get() { throw Object.assign(new Error('denied'), { name: 'SecurityError' }); },
});

let loads = 0;
/** A fresh page load of the storage module (its flags and memory copy start over). */
const pageLoad = () => import(`../../../model/storage.js?load=${++loads}`);
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const fresh = () => JSON.parse(JSON.stringify(DEF));
const saved = (over = {}) => JSON.stringify({ ...fresh(), project: 'kitchen', lang: 'en', ...over });

let said;
beforeEach(() => {
  said = [];
  UI.say = async (m) => { said.push(m); };
  setS(fresh());
});

test('working storage: save writes the whole state and load brings it back', async () => {
  const store = new Store();
  useStore(store);
  const st = await pageLoad();
  assert.equal(st.probeStorage(), true);
  assert.equal(store.getItem('__t'), null);
  S.project = 'villa';
  S.pieces[0].w = '330.50';
  st.save();
  const text = store.getItem('plankora_v4');
  assert.equal(text, JSON.stringify(S));
  setS(fresh());
  assert.equal(st.load(), true);
  assert.equal(S.project, 'villa');
  assert.equal(S.pieces[0].w, '330.50');
});

test('storage full at start: the saved project still loads, new work stays in memory, one message', async () => {
  const store = new Store({ plankora_v4: saved() });
  store.full = true;
  useStore(store);
  const st = await pageLoad();
  assert.equal(st.probeStorage(), false);
  assert.equal(st.load(), true);
  assert.equal(S.project, 'kitchen');
  S.quote.notes = 'typed after the storage filled up';
  st.save();
  const writes = store.writes;
  st.save();
  assert.equal(store.writes, writes, 'no write once storage is off');
  assert.equal(JSON.parse(st.ls_get('plankora_v4')).quote.notes, 'typed after the storage filled up');
  await sleep(350);
  assert.equal(said.length, 1);
  assert.match(said[0], /storage is full/);
});

test('storage blocked: reads and writes go to memory for this load only, with no message', async () => {
  blockStore();
  let st = await pageLoad();
  assert.equal(st.probeStorage(), false);
  assert.equal(st.ls_get('plankora_v4'), null);
  assert.equal(st.load(), false);
  S.project = 'typed';
  st.save();
  assert.equal(JSON.parse(st.ls_get('plankora_v4')).project, 'typed');
  setS(fresh());
  assert.equal(st.load(), true, 'the memory copy serves a later load in the same page');
  assert.equal(S.project, 'typed');
  st.saveNow();
  st = await pageLoad();
  assert.equal(st.ls_get('plankora_v4'), null, 'nothing survives a reload');
  await sleep(350);
  assert.deepEqual(said, []);
});

test('a write that fails once is retried; failing twice turns writes off and warns once', async () => {
  const store = new Store();
  useStore(store);
  const st = await pageLoad();
  st.probeStorage();

  // One refusal, then success: storage stays on.
  const setItem = store.setItem.bind(store);
  let refuse = 1;
  store.setItem = (k, v) => { if (refuse-- > 0) { store.writes += 1; throw new Error('busy'); } return setItem(k, v); };
  st.ls_set('a', 'one');
  assert.equal(st.STORE_OK, true);
  assert.equal(store.getItem('a'), 'one');

  store.setItem = setItem;
  store.full = true;
  const before = store.writes;
  st.ls_set('a', 'two');
  assert.equal(store.writes - before, 2, 'a write and one retry');
  assert.equal(st.STORE_OK, false);
  assert.equal(st.STORE_WARNED, true);
  st.ls_set('a', 'three');
  st.ls_full();
  assert.equal(store.writes - before, 2);
  assert.equal(st.ls_get('a'), 'three', 'the newest value, not the stale stored one');
  assert.equal(st.ls_get('never'), null);
  await sleep(350);
  assert.equal(said.length, 1);
});

test('the storage-full message failing to show does not break saving', async () => {
  for (const say of [() => { throw new Error('no dialog yet'); }, async () => { throw new Error('refused'); }]) {
    const store = new Store();
    store.full = true;
    useStore(store);
    const st = await pageLoad();
    UI.say = say;
    st.ls_set('k', 'v');
    await sleep(350);
    st.ls_set('k', 'w');
    assert.equal(st.ls_get('k'), 'w');
  }
});

test('load ignores stored values it cannot start from and keeps the current state', async () => {
  const corrupt = [
    '{not json', 'null', '[]', '"text"', '42',
    JSON.stringify({ pieces: [], sheets: [] }),
    JSON.stringify({ pieces: [{}], sheets: [{}], settings: 0 }),
    JSON.stringify({ pieces: [null], sheets: [{}], settings: {} }),
    JSON.stringify({ pieces: { 0: {} }, sheets: [{}], settings: {} }),
    JSON.stringify({ pieces: [{}], sheets: 'x', settings: {} }),
    JSON.stringify({ pieces: [{}], sheets: [{}], settings: [] }),
  ];
  for (const text of corrupt) {
    useStore(new Store({ plankora_v4: text }));
    const st = await pageLoad();
    st.probeStorage();
    const before = S;
    assert.equal(st.load(), false, text);
    assert.equal(S, before, text);
  }
});

test('load puts stored sections over the defaults whole and carries unknown fields', async () => {
  const settings = { unit: 'مم', mode: 'jet' };
  const rec = {
    pieces: [{ id: 'p1_aaaa', w: 1, h: 2, qty: 3 }], sheets: [{ id: 's1_bbbb', w: 330, h: 160, qty: 1 }],
    settings, quote: null, extra: { keep: 1 },
  };
  const text = JSON.stringify(rec).replace('{', '{"__proto__":{"polluted":true},');
  useStore(new Store({ plankora_v4: text }));
  const st = await pageLoad();
  st.probeStorage();
  assert.equal(st.load(), true);
  assert.deepEqual(S.settings, settings, 'a stored section is not completed from the defaults');
  assert.equal(S.lang, 'ar');
  assert.deepEqual(S.quote, DEF.quote, 'a missing or unusable section keeps its default');
  assert.deepEqual(S.pricing, DEF.pricing);
  assert.deepEqual(S.extra, { keep: 1 });
  assert.equal(S.polluted, undefined);
  assert.equal(Object.getPrototypeOf(S), Object.prototype);
  // The loaded state is a copy: changing it never changes the defaults.
  S.brand.app = 'Other';
  assert.equal(DEF.brand.app, 'Plankora');

  useStore(new Store({ plankora_v4: saved({ lang: 'fr' }) }));
  const st2 = await pageLoad();
  st2.probeStorage();
  st2.load();
  assert.equal(S.lang, 'fr', 'the stored language is taken as stored');
});

test('a stored state whose rows share an id loads with an id per row, the first keeping its own', async () => {
  const row = (id, w) => ({ id, w, h: 50, qty: 2 });
  const rec = { pieces: [row('x', 200), row('x', 50), row(null, 60), row('x', 70)], sheets: [{ id: 's', w: 330, h: 160 }, { id: 's', w: 300, h: 160 }], settings: {} };
  const store = new Store({ plankora_v4: JSON.stringify(rec) });
  useStore(store);
  const st = await pageLoad();
  st.probeStorage();
  assert.equal(st.load(), true);
  const ids = S.pieces.map((r) => r.id);
  assert.equal(ids[0], 'x');
  assert.equal(new Set(ids).size, 4, ids.join());
  assert.deepEqual(S.pieces.map((r) => r.w), [200, 50, 60, 70]);
  assert.equal(S.sheets[0].id, 's');
  assert.notEqual(S.sheets[1].id, 's');
  // Saved, the ids stay what they became: the next start reads them unchanged.
  st.save();
  setS(fresh());
  assert.equal(st.load(), true);
  assert.deepEqual(S.pieces.map((r) => r.id), ids);
});
