// Start script of every page the host loads: the hostBridge object, and alert and confirm
// answered by the host's own dialogs. The invoke key stays inside this closure.
(() => {
  const KEY = '@PLANKORA_INVOKE_KEY@';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plankora;
  if (!handler) return;

  const call = (cmd, args) =>
    Promise.resolve(handler.postMessage(JSON.stringify({ key: KEY, cmd, args: args === undefined ? {} : args })))
      .then((text) => {
        const r = JSON.parse(text);
        if (r.status === 'ok') return r.value;
        const e = new Error(r.error || r.status);
        e.status = r.status;
        throw e;
      });

  const text = (m) => (m === undefined ? '' : String(m));
  const core = Object.freeze({ invoke: (cmd, args) => call(String(cmd), args) });
  const dialog = Object.freeze({
    save: (options) => call('dialog.save', options || {}),
    message: (m) => call('dialog.message', { message: text(m) }),
    confirm: (m) => call('dialog.confirm', { message: text(m) }).then((answer) => answer === 'Ok'),
  });
  const fs = Object.freeze({
    writeTextFile: (path, contents) => call('fs.writeTextFile', { path: String(path), text: String(contents) }),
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
