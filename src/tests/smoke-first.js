// Runs inside the page of the first launch; every finding is one console line "SMOKE ...".
(async () => {
  const log = (...a) => console.log('SMOKE', ...a);
  const until = async (f, ms = 15000) => {
    const end = Date.now() + ms;
    while (!f()) {
      if (Date.now() > end) return false;
      await new Promise((r) => setTimeout(r, 50));
    }
    return true;
  };
  try {
    log('booted', await until(() => !document.getElementById('bootPanel')));
    const t = window.__plankoraTest;
    const units = t ? await t.engineReady().then(() => t.buildUnits([{ id: 'p1', w: 60, h: 40, qty: 2 }], {})) : null;
    log('engine', Array.isArray(units) ? units.length : JSON.stringify(units));
    const hb = window.hostBridge;
    log('members', hb ? Object.keys(hb).sort().join(',') : 'none');
    const status = (p) => p.then(() => 'ok', (e) => e.status || String(e));
    log('right-key', await status(hb.core.invoke('dialog.message', { message: 'smoke' })));
    const raw = await window.webkit.messageHandlers.plankora.postMessage(
      JSON.stringify({ key: 'AAAAAAAAAAAAAAAAAAAA', cmd: 'dialog.message', args: {} }));
    log('wrong-key', JSON.parse(raw).status);
    log('ungranted', await status(hb.core.invoke('window.setPosition', { x: 0 })));
    log('unchosen-write', await status(hb.fs.writeTextFile('/tmp/plankora-not-chosen.txt', 'x')));
    log('http-link', await status(hb.opener.openUrl('http://example.org')));
    log('confirm-is-promise', typeof window.confirm('smoke?').then === 'function');
    localStorage.setItem('plankora_smoke', 'kept');
    // The page's own saving route: the host's Save dialog, then its file writing.
    log('save-dialog-open');
    log('desktop-route', t.download('order.csv', '\ufeffpart,طول\n"a, b",1\n', 'text/csv'));
  } catch (e) {
    log('failed', e && e.message);
  }
  log('done');
})();
