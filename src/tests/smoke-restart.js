// Runs inside the page after a restart: the state of the first run must still be there. This
// launch has Latin-1 file names and a file-size limit of 16 MiB (see smoke.sh).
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
  for (let i = 0; i < 200 && document.readyState !== 'complete'; i++) await sleep(50);
  log('storage', localStorage.getItem('plankora_smoke'));
  try {
    const hb = window.hostBridge;
    const t = window.__plankoraTest;
    await until(() => !document.getElementById('bootPanel'));
    // A path that is not UTF-8 (the smoke runs with Latin-1 file names) is written;
    // a write (6 Mi characters, 18 MiB of UTF-8) larger than the file-size limit fails and the old file stays whole.
    let chosen;
    for (let i = 0; i < 600; i++) {
      const p = hb.dialog.save({ defaultPath: 'café.csv' });
      if (i === 0 || chosen === 'busy') log('second-dialog-asked', i);
      chosen = await p.catch((e) => e.status);
      if (chosen !== 'busy') break;
      await sleep(100);
    }
    log('chosen-path', JSON.stringify(chosen));
    log('latin1-write', await status(hb.fs.writeTextFile(chosen, 'old')));
    const cut = await hb.fs.writeTextFile(chosen, '€'.repeat(6 << 20)).then(() => 'ok', (e) => `${e.status}:${e.message}`);
    log('oversized-write', cut.split(':')[0], cut);

    // The page's route tells the user when the host's write fails: the copy box.
    log('failing-route-open');
    t.download('big.csv', '€'.repeat(6 << 20), 'text/csv');
    log('copy-box', await until(() => !!document.getElementById('dlBox'), 60000));
    document.getElementById('dlX')?.click();

  } catch (e) {
    log('failed', e && e.message);
  }
  log('done');
})();
