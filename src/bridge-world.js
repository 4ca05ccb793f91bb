// The bridge's own script world: page script cannot see this world's objects, so the message
// handler and the invoke key stay out of its reach. Requests arrive as "plankora:request" DOM
// events ("<id> <command> <arguments as JSON>") from bridge.js; answers go back as
// "plankora:reply" events ("<id> <reply as JSON>"). A request larger than one message may be is
// refused here, in the page's process, so the window never receives it; a file's text is sent
// in parts small enough for the window to take each at once.
(() => {
  const KEY = '@PLANKORA_INVOKE_KEY@';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plankora;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const doc = document;
  const MESSAGE = 256 * 1024;       // characters in one message to the host
  const PART = 96 * 1024;           // characters of a file's text in one part
  const WRITE = 32 * 1024 * 1024;   // characters of one file's text

  const answer = (id, text) => doc.dispatchEvent(new CustomEvent('plankora:reply', { detail: id + ' ' + text }));
  const refusal = (status, error) => stringify({ status, error });
  const send = (cmd, body) => post('{"key":"' + KEY + '","cmd":' + stringify(cmd) + ',"args":' + body + '}');

  // A file's text in parts, one after the other; the host writes the file after the last.
  async function writeInParts(body) {
    let a;
    try { a = parse(body); } catch (e) { return refusal('bad-request', 'arguments are not JSON'); }
    const keys = Object.keys(a || {}).filter((k) => k !== 'encoding');
    if (!a || typeof a.path !== 'string' || typeof a.text !== 'string' || keys.length !== 2 ||
        ('encoding' in a && typeof a.encoding !== 'string'))
      return refusal('bad-request', 'path and text must be texts');
    if (a.text.length > WRITE) return refusal('too-large', 'the text is larger than the host writes');
    const count = Math.max(1, Math.ceil(a.text.length / PART));
    let reply = '';
    for (let i = 0; i < count; i++) {
      const piece = { path: a.path, text: a.text.slice(i * PART, (i + 1) * PART), part: [i, count] };
      if ('encoding' in a) piece.encoding = a.encoding;
      const part = stringify(piece);
      reply = await send('fs.writeTextFile', part);
      let r;
      try { r = parse(reply); } catch (e) { return refusal('error', 'unreadable reply'); }
      if (r.status !== 'ok') return reply;
    }
    return reply;
  }

  doc.addEventListener('plankora:request', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const a = d.indexOf(' ');
    const b = a < 0 ? -1 : d.indexOf(' ', a + 1);
    if (a < 1 || a > 16 || b < 0 || b - a > 48) return;
    const id = d.slice(0, a);
    if (!/^[0-9]+$/.test(id)) return;
    const cmd = d.slice(a + 1, b);
    const body = d.slice(b + 1);
    let done;
    if (cmd === 'fs.writeTextFile' && body.length > MESSAGE - 200) {
      done = body.length > 6 * WRITE ? Promise.resolve(refusal('too-large', 'the text is larger than the host writes')) : writeInParts(body);
    } else if (body.length > MESSAGE - 200) {
      done = Promise.resolve(refusal('too-large', 'request larger than the bridge accepts'));
    } else {
      done = send(cmd, body);
    }
    done.then((text) => answer(id, String(text)), (err) => answer(id, refusal('error', String(err && err.message))));
  }, true);
})();
