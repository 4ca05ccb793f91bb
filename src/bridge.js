// Start script of every page the host loads, in the page's own world: the hostBridge object, and
// alert and confirm answered by the host's own dialogs. It holds no key and cannot reach the
// host: each call goes as a DOM event to the bridge's own script world (bridge-world.js), which
// page script cannot reach, and which checks the size, adds the key and talks to the host.
(() => {
  // Private references taken before any page script runs.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const doc = document;
  const pending = new Map();
  let next = 1;
  const fail = (status, message) => {
    const e = new Error(message || status);
    e.status = status;
    return e;
  };

  listen.call(doc, 'plankora:reply', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const sp = d.indexOf(' ');
    const id = Number(d.slice(0, sp));
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    let r;
    try { r = parse(d.slice(sp + 1)); } catch (err) { r = { status: 'error', error: 'unreadable reply' }; }
    if (r.status === 'ok') p.ok(r.value);
    else p.no(fail(r.status, r.error));
  });

  const call = (cmd, args) => new Promise((ok, no) => {
    let body;
    try {
      body = stringify(args === undefined ? {} : args);
    } catch (err) {
      body = undefined;
    }
    if (typeof body !== 'string') {
      no(fail('bad-request', 'arguments cannot be sent'));
      return;
    }
    const id = next++;
    pending.set(id, { ok, no });
    dispatch.call(doc, new Custom('plankora:request', { detail: id + ' ' + cmd + ' ' + body }));
  });

  const text = (m) => (m === undefined ? '' : String(m));
  const core = Object.freeze({ invoke: (cmd, args) => call(String(cmd), args) });
  const dialog = Object.freeze({
    save: (options) => call('dialog.save', options || {}),
    message: (m) => call('dialog.message', { message: text(m) }),
    confirm: (m) => call('dialog.confirm', { message: text(m) }).then((answer) => answer === 'Ok'),
  });
  const fs = Object.freeze({
    // `encoding` names the bytes the text becomes in the file (UTF-8 unless given).
    writeTextFile: (path, contents, encoding) => call('fs.writeTextFile', encoding === undefined
      ? { path: String(path), text: String(contents) }
      : { path: String(path), text: String(contents), encoding: String(encoding) }),
  });
  const opener = Object.freeze({ openUrl: (url) => call('opener.openUrl', { url: String(url) }) });
  Object.defineProperty(window, 'hostBridge', {
    value: Object.freeze({ core, dialog, fs, opener }),
    enumerable: false, configurable: false, writable: false,
  });

  // The host's message dialog does not block: alert returns at once, confirm gives a promise.
  window.alert = (m) => { dialog.message(m).catch(() => {}); };
  window.confirm = (m) => dialog.confirm(m);

  // Links meant for a new window go to the system's handler instead of the web view.
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.composedPath().find((n) => n && n.tagName === 'A');
    if (!a || !a.getAttribute('href')) return;
    if (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(a.href, location.href); } catch (err) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    opener.openUrl(url.href).catch(() => {});
  });
})();
