// The engine's module travels in the main script as a gzip copy in base64, a third of the raw
// bytes the parser and the script compiler would otherwise read before start-up ends. It is
// inflated by the browser's own stream decoder and compiled in the tasks after the main script.

const fromBase64 = (text) => (typeof Uint8Array.fromBase64 === 'function'
  ? Uint8Array.fromBase64(text)
  : Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

/**
 * The bytes of a gzip copy given in base64.
 * @param {string} gzBase64
 * @returns {Promise<ArrayBuffer>}
 */
export function inflate(gzBase64) {
  // A stream made in script: a Blob's stream costs the interface thread ten times as much to set up.
  const bytes = new ReadableStream({
    start(c) { c.enqueue(fromBase64(gzBase64)); c.close(); },
  });
  return new Response(bytes.pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
}

/**
 * The glue's factory, fed with the inflated module: it resolves with the module once it runs,
 * and rejects, as the glue's own loading does, when the copy cannot be inflated or compiled.
 * @param {() => (opts?: object) => Promise<any>} loadGlue gives the emscripten module factory; it
 *   is called only when the module starts
 * @param {string} gzBase64
 * @returns {(opts?: object) => Promise<any>}
 */
export function gzWasmFactory(loadGlue, gzBase64) {
  return (opts = {}) => new Promise((resolve, reject) => {
    // In a task of its own, the glue's set-up with it: the start-up that asked for the module goes
    // on to its end first. The copy was inflated in that task anyway, so the module is ready about
    // when it was.
    setTimeout(() => {
      try {
        loadGlue()({
          ...opts,
          instantiateWasm(imports, receive) {
            inflate(gzBase64)
              .then((bytes) => WebAssembly.instantiate(bytes, imports))
              .then((r) => receive(r.instance, r.module), reject);
            return {};
          },
        }).then(resolve, reject);
      } catch (e) {
        reject(e);
      }
    }, 0);
  });
}
