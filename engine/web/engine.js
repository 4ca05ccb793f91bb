// TEAM NOTE (the lead removes this line): before writing code, read /work/notes/rules.md and /work/notes/contract.md; both are binding.
// The page's only door to the engine's wasm module. Everything crosses as JSON text.

/** @type {Promise<any>|null} */
let loading = null;
/** @type {any} */
let mod = null;

/**
 * Starts instantiating the module once; later calls return the same promise.
 * @param {(opts?: object) => Promise<any>} factory the emscripten module factory
 */
export function initEngine(factory) {
  if (!loading) loading = Promise.resolve(factory()).then((m) => (mod = m));
  return loading;
}

/** Resolves when the module is ready. */
export function engineReady() {
  if (!loading) return Promise.reject(new Error('engine not started'));
  return loading;
}

export const engineLoaded = () => mod !== null;

function call(name, args) {
  if (!mod) throw new Error('engine not loaded');
  const out = JSON.parse(mod.callJson(name, JSON.stringify(args)));
  if (out && typeof out === 'object' && !Array.isArray(out) && 'error' in out && Object.keys(out).length === 1)
    throw new Error(out.error);
  return out;
}

export const buildUnits = (pieces, settings) => call('buildUnits', [pieces, settings]);
