// Runs inside the page of the first launch; every finding is one console line "SMOKE ...".
(async () => {
  const log = (...a) => console.log('SMOKE', ...a);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (f, ms = 15000) => {
    const end = Date.now() + ms;
    while (!f()) {
      if (Date.now() > end) return false;
      await sleep(50);
    }
    return true;
  };
  const status = (p) => p.then(() => 'ok', (e) => e.status || String(e));
  try {
    log('booted', await until(() => !document.getElementById('bootPanel')));
    const t = window.__plankoraTest;
    const units = t ? await t.engineReady().then(() => t.buildUnits([{ id: 'p1', w: 60, h: 40, qty: 2 }], {})) : null;
    log('engine', Array.isArray(units) ? units.length : JSON.stringify(units));
    const hb = window.hostBridge;
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plankora;
    log('members', hb ? Object.keys(hb).sort().join(',') : 'none');
    log('right-key', await status(hb.core.invoke('dialog.message', { message: 'smoke' })));
    // The message handler lives in the bridge's own world: page script cannot post to it.
    log('handler-hidden', !handler, typeof window.webkit);
    log('ungranted', await status(hb.core.invoke('window.setPosition', { x: 0 })));
    log('unchosen-write', await status(hb.fs.writeTextFile('/tmp/plankora-not-chosen.txt', 'x')));
    log('http-link', await status(hb.opener.openUrl('http://example.org')));
    log('confirm-is-promise', typeof window.confirm('smoke?').then === 'function');

    // Arguments of the wrong kind are refused and the program goes on.
    log('wrong-kinds', [
      await status(hb.core.invoke('dialog.message', { message: 5 })),
      await status(hb.core.invoke('dialog.confirm', { message: null })),
      await status(hb.dialog.save({ filters: [{ name: 7 }] })),
      await status(hb.core.invoke('fs.writeTextFile', { path: 1, text: 2 })),
    ].join(','));
    log('alive-after-wrong-kinds', await status(hb.dialog.message('still here')));

    // Whatever arrives, the window's main loop keeps answering. The payloads are made first:
    // a page busy with its own work slows WebKit's window a little by itself.
    const raw = (detail) => document.dispatchEvent(new CustomEvent('plankora:request', { detail }));
    const nested = '['.repeat(15 << 20) + ']'.repeat(15 << 20);
    const nestedKeyed = `999 dialog.message ${'['.repeat(15 << 20)}`;
    const bigObject = []; for (let i = 0; i < 300000; i++) bigObject.push([i]);
    const message4 = 'x'.repeat(4 << 20);
    let deep = 0;
    for (let i = 0; i < 5000; i++) deep = [deep];
    const wideList = Array.from({ length: 20000 }, (_, i) => [i]);
    const write30 = 'y'.repeat(30 << 20);
    await sleep(500);
    await hb.core.invoke('test.stall', {});
    const t0 = Date.now();
    raw(nested);        // 30 MiB of nested arrays, no key
    raw(nestedKeyed);   // a command with 15 MiB of nesting
    raw(bigObject);     // not text
    const big = await status(hb.dialog.message(message4));
    const deepAnswer = await status(hb.core.invoke('dialog.message', { message: 'd', n: deep }));
    const wide = await status(hb.core.invoke('dialog.message', { message: 'w', n: wideList }));
    const bigWrite = await status(hb.fs.writeTextFile('/tmp/plankora-not-chosen.txt', write30));
    const stall = await hb.core.invoke('test.stall', {});
    log('floods', [big, deepAnswer, wide, bigWrite].join(','));
    log('flood-ms', Date.now() - t0);
    // Figures only (make bench measures): the main loop's longest gap and the bridge's longest hold.
    log('main-loop-ms', JSON.stringify(stall));
    log('alive-after-floods', await status(hb.dialog.message('after the floods')));

    // A page that replaces JSON.stringify, postMessage and toJSON sees no key.
    const seen = [];
    const saved = { stringify: JSON.stringify, dispatch: EventTarget.prototype.dispatchEvent };
    JSON.stringify = function (...a) { const s = saved.stringify.apply(JSON, a); seen.push(String(s)); return s; };
    EventTarget.prototype.dispatchEvent = function (e) { seen.push(String(e && e.detail)); return saved.dispatch.call(this, e); };
    // eslint-disable-next-line no-extend-native
    Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, value() { seen.push(Object.keys(this).join(',')); return this; } });
    document.addEventListener('plankora:request', (e) => seen.push(String(e.detail)), true);
    const after = await status(hb.dialog.message('hooked'));
    delete Object.prototype.toJSON;
    JSON.stringify = saved.stringify;
    EventTarget.prototype.dispatchEvent = saved.dispatch;
    log('key-private', after, !seen.some((s) => /key/.test(s)), seen.length > 0);

    // The clipboard is not read without the user.
    const clip = await Promise.race([
      navigator.clipboard.readText().then((s) => `read:${s}`, (e) => `refused:${e.name}`),
      sleep(2000).then(() => 'no answer'),
    ]);
    log('clipboard-read', clip.startsWith('read:') ? clip : 'not read');

    localStorage.setItem('plankora_smoke', 'kept');
    // The page's own saving route: the host's Save dialog, then its file writing.
    log('save-dialog-open');
    log('desktop-route', t.download('order.csv', '\ufeffpart,طول\n"a, b",1\n', 'text/csv'));

    // A download link goes through the host's Save dialog, once accepted, once cancelled.
    const link = (name, text) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
    };
    const saveOpen = () => hb.core.invoke('test.saveOpen', {});
    const dialogCycle = async () => {
      for (let i = 0; i < 300 && !(await saveOpen()); i++) await sleep(100);
      for (let i = 0; i < 600 && (await saveOpen()); i++) await sleep(100);
    };
    await dialogCycle();  // the Save dialog of the page's own route above
    // A drawing's text in its own code page: the host writes the bytes that code page gives.
    log('codepage-open');
    log('codepage-route', t.download('plan.dxf', '\\U+0644\\U+0648\\U+062D 1\n', 'application/dxf',
      Uint8Array.of(0xe1, 0xe6, 0xcd, 0x20, 0x31, 0x0a), 'windows-1256'));
    await dialogCycle();
    log('download-open');
    link('dl.txt', 'downloaded through the dialog');
    await sleep(300);
    link('while-busy.txt', 'cancelled: a Save dialog is open');
    await dialogCycle();
    log('download-cancel-open');
    link('cancelled.txt', 'cancelled in the dialog');
    await dialogCycle();
    await sleep(1000);
  } catch (e) {
    log('failed', e && e.message);
  }
  log('done');
})();
