// The engine's module travels in the page as a gzip copy in base64, a third of the raw bytes the
// parser would otherwise read before start-up ends. The copy stands in a data block of its own,
// not in the main script: the script compiler would scan it with the rest of the script before
// anything runs. It is inflated by the browser's own stream decoder and compiled in the tasks
// after the main script.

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
 * The text of the page's data block with this id; an error when the page has none.
 * @param {string} id
 * @returns {string}
 */
export function pageData(id) {
  const el = document.getElementById(id);
  if (!el) throw new Error(`the page has no ${id} block`);
  return el.textContent;
}

/**
 * The glue's factory, fed with the inflated module: it resolves with the module once it runs,
 * and rejects, as the glue's own loading does, when the copy cannot be found, inflated or compiled.
 * @param {(opts?: object) => Promise<any>} glue the emscripten module factory
 * @param {string | (() => string)} gzBase64 the copy, or where to read it when the module loads
 * @returns {(opts?: object) => Promise<any>}
 */
export function gzWasmFactory(glue, gzBase64) {
  return (opts = {}) => new Promise((resolve, reject) => {
    glue({
      ...opts,
      instantiateWasm(imports, receive) {
        // In a task of its own: the start-up that asked for the module goes on to its end first.
        setTimeout(() => {
          Promise.resolve()
            .then(() => inflate(typeof gzBase64 === 'function' ? gzBase64() : gzBase64))
            .then((bytes) => WebAssembly.instantiate(bytes, imports))
            .then((r) => receive(r.instance, r.module), reject);
        }, 0);
        return {};
      },
    }).then(resolve, reject);
  });
}
