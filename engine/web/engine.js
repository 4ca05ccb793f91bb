// The page's only door to the engine's wasm module. Records cross as JSON text; each wrapper
// takes and returns plain JS objects, and an engine failure is thrown as an Error.

/**
 * @typedef {{w: number, h: number, rot: boolean}} Orientation
 * @typedef {{shape: string, d: number, w: number, h: number, center: boolean, fromLeft: number, fromBack: number}} HoleSpec
 * @typedef {{uid: string, srcId: string, label: string, w: number, h: number, shape: string,
 *   notchW: number, notchH: number, holes: HoleSpec[], orient: string, group: string,
 *   veinEdge: string, veinAlign: string, idx: number, ox: number, oy: number}} UnitMember
 * @typedef {{id: string, typeKey: string, kind: 'single'|'group', groupName?: string,
 *   veinEdge?: string, veinAlign?: string, w: number, h: number, orients: Orientation[],
 *   members: UnitMember[]}} Unit
 * @typedef {{x: number, y: number, w: number, h: number}} Defect
 * @typedef {{id: string, typeId: string, no: number, label: string, w: number, h: number,
 *   cost: number, defects: Defect[]}} PoolSlab
 * @typedef {{unit: Unit, x: number, y: number, w: number, h: number, rot: boolean}} Placement
 * @typedef {{x: number, y: number, w: number, h: number, pk?: {o: 'R'|'L'}}} FreeRect
 * @typedef {{x1: number, y1: number, x2: number, y2: number}} CutSegment
 * @typedef {{sort: string, placement: string, splitRule: string, defectSplit: string,
 *   defectPlan: string, holeAnchor: string, kerf: number, trim: number,
 *   holesFirst: boolean|'rev', pocket: boolean, strips?: 'x'|'y'}} PackConfig
 * @typedef {{sheet: PoolSlab, placements: Placement[], free: FreeRect[], cuts: CutSegment[],
 *   cfg: PackConfig}} SlabLayout
 * @typedef {{layouts: SlabLayout[], unplaced: Unit[], oversize: Unit[]}} TrialResult
 * @typedef {{done: boolean, progress: number, sheets: number}} StepReport
 * @typedef {{no: number, stage: number|'t', v: boolean, at: number, a: number, b: number}} PlanCut
 * @typedef {{stages: number|null, feasible: boolean, kerfClash?: true, cuts: PlanCut[],
 *   order?: 'saw'}} SawPlan  stages null stands for Infinity (cannot be separated, or a kerf clash)
 * @typedef {{count: number, length: number}} CutSegmentTotals
 * @typedef {{nw: number, nh: number, left: boolean}} NotchGeom
 * @typedef {{sheet: string, no: number, w: number, h: number}} OffcutEntry
 * @typedef {{sheets: number, cleanSheets: number, defSheets: number, used: number, total: number,
 *   usable: number, usableCount: number, offcuts: OffcutEntry[], util: number, dead: number,
 *   wasteRatio: number, perimeter: number}} RunMetrics
 * @typedef {{layouts: SlabLayout[], unplaced: Unit[], oversize: Unit[], st: object, m: RunMetrics,
 *   issues: string[]}} RunReport
 * @typedef {{step: (ms: number) => StepReport, finalize: () => TrialResult,
 *   report: (settings: object) => RunReport, delete: () => void}} Optimizer
 */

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

function loaded() {
  if (!mod) throw new Error('engine not loaded');
  return mod;
}

// An answer that is exactly {"error": ...} is a failure.
function unwrap(text) {
  const out = JSON.parse(text);
  if (out && typeof out === 'object' && !Array.isArray(out) && 'error' in out && Object.keys(out).length === 1)
    throw new Error(out.error);
  return out;
}

// A JavaScript string may hold a lone surrogate (a pasted or imported label), which is no text
// the engine can read: JSON.stringify writes it as an escape that no UTF-8 reader accepts, and
// the whole run would fail. Each one becomes U+FFFD; pairs and everything else stay as they are.
const SURROGATE = /[\uD800-\uDFFF]/;
const SURROGATES = /[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g;
const readable = (_key, v) =>
  typeof v === 'string' && SURROGATE.test(v) ? v.replace(SURROGATES, (m) => (m.length === 2 ? m : '\uFFFD')) : v;

// JSON text of a value as the engine can read it. JSON.stringify writes a lone surrogate as a
// \uD800-\uDFFF escape, so text without one needs no second pass.
function engineText(v) {
  const text = JSON.stringify(v);
  return text !== undefined && /\\u[dD][89a-fA-F]/.test(text) ? JSON.stringify(v, readable) : text;
}

function call(name, args) {
  return unwrap(loaded().callJson(name, engineText(args)));
}

/** @returns {Unit[]} */
export const buildUnits = (pieces, settings) => call('buildUnits', [pieces, settings]);

/**
 * The run's optimizer: whole-order trials or a single slab-by-slab optimizer.
 * The caller frees it with delete() once finalised or abandoned.
 * @param {object[]} pieces the run's part rows
 * @param {object[]} sheets the run's slab types
 * @param {object} settings the run's settings
 * @returns {Optimizer}
 */
export function createOptimizer(pieces, sheets, settings) {
  const o = loaded().createOptimizer(engineText(pieces), engineText(sheets), engineText(settings));
  let alive = true;
  const live = () => {
    if (!alive) throw new Error('optimizer deleted');
    return o;
  };
  // A job the engine refuses fails here, not at the first step.
  const err = o.error();
  if (err) {
    o.delete();
    throw new Error(err);
  }
  return {
    step: (ms) => unwrap(live().step(ms)),
    finalize: () => unwrap(live().finalize()),
    // The result finalised, measured under `settings` and checked by the engine in one call: the
    // figures and the safety check come from its own record, so no layout is read back from text.
    report: (settings) => unwrap(live().report(engineText(settings))),
    delete() {
      if (alive) {
        alive = false;
        o.delete();
      }
    },
  };
}

/** @param {{layouts: SlabLayout[]}} res @param {object} st @returns {RunMetrics} */
export const metricsOf = (res, st) => call('metricsOf', [res, st]);
/** @param {SlabLayout[]} layouts @returns {string[]} */
export const validateAll = (layouts) => call('validateAll', [layouts]);

/** @param {{sheet: PoolSlab, placements: Placement[]}} L @returns {SawPlan} */
export const cutPlan = (L, kerf, trim) => call('cutPlan', [L, kerf, trim]);
/** @param {{sheet: PoolSlab, placements: Placement[]}} L @returns {SawPlan} */
export const stagePlan = (L, kerf, trim) => call('stagePlan', [L, kerf, trim]);
/** @param {{cuts?: CutSegment[]}} L @returns {CutSegmentTotals} */
export const realCuts = (L) => call('realCuts', [L]);
/** @param {Placement} p @returns {number} */
export const placedArea = (p) => call('placedArea', [p]);
/** @param {Placement} p @returns {NotchGeom} */
export const notchGeom = (p) => call('notchGeom', [p]);
/** @param {object[]} defs part rows @returns {boolean} */
export const hasPocketL = (defs) => call('hasPocketL', [defs]);
