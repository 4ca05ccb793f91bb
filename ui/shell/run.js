// The run driver: Calculate checks the inputs, copies them, runs the engine's optimizer in short
// ticks so the page stays live, shows progress, honours Stop, compares the variants and stores
// the result. Every rule of the layout itself is the engine's.
import { $, esc, num, whole } from '../../model/util.js';
import {
  S, DEF, RESULT, setResult, setRunInfo, BUSY, setBusy, STOP, setStop, INPUTS,
  validPieces, allValid, zeroQtyRows, sheetLbl,
} from '../../model/state.js';
import { T, fill, isJet } from '../../i18n/lang.js';
import {
  engineReady, engineLoaded, createOptimizer, metricsOf, cutPlan, realCuts,
} from '../../engine/web/engine.js';
import { ico } from '../common/icons.js';
import { showTab } from './tabs.js';
import { renderResult, prepareResult } from '../results/result.js';
import { priceOut } from '../pricing/pricing.js';

/** Work asked of the optimizer per tick, in milliseconds. */
export const TICK_MS = 70;

const copy = (v) => JSON.parse(JSON.stringify(v));

/** The enabled slab types with a real size, as the engine takes them. */
export function runSheets() {
  const out = [];
  for (const t of Array.isArray(S.sheets) ? S.sheets : []) {
    if (!t || !t.enabled || !(num(t.w) > 0) || !(num(t.h) > 0)) continue;
    const q = whole(t.qty);
    const defects = [];
    for (const d of Array.isArray(t.defects) ? t.defects : []) {
      if (!d || !(num(d.w) > 0) || !(num(d.h) > 0)) continue;
      const no = whole(d.slabNo);
      // A slab number that is missing, unreadable, 0 or below means the first slab everywhere.
      defects.push({ slabNo: no == null || no <= 0 ? 1 : no, x: num(d.x), y: num(d.y), w: num(d.w), h: num(d.h) });
    }
    out.push({ ...copy(t), label: sheetLbl(t), w: num(t.w), h: num(t.h), qty: q == null || q === 0 ? 1 : q, defects });
  }
  return out;
}

/** The part rows that enter the run, with their sizes as numbers. */
export function runPieces() {
  return validPieces().map((p) => ({
    ...copy(p), w: num(p.w), h: num(p.h), notchW: num(p.notchW), notchH: num(p.notchH), qty: whole(p.qty),
  }));
}

/** The run's copy of the cutting settings. */
export function runSettings() {
  const st = { ...copy(S.settings || {}) };
  st.kerf = num(st.kerf);
  st.trim = num(st.trim);
  st.minOffcutL = num(st.minOffcutL);
  st.minOffcutW = num(st.minOffcutW);
  const ms = whole(st.maxStages);
  st.maxStages = isJet() ? 0 : (ms == null ? 0 : ms);
  return st;
}

/** The values of `defectsFirst` to run, in order. */
export function variantsFor(sheets, settings) {
  const df = settings ? settings.defectsFirst : undefined;
  if (df !== false && sheets.some((t) => t.defects.length > 0)) return [true, false];
  return [df !== false];
}

/**
 * The first input problem as [text, tab], or null when a run may start.
 * An L row whose notch is empty or 0 × 0 runs as a rectangle.
 */
export function checkInputs() {
  const rows = validPieces();
  if (!rows.length) return [T('needParts'), 'pieces'];
  for (const p of rows) {
    if (p.shape !== 'L') continue;
    const w = num(p.w);
    const h = num(p.h);
    const nw = num(p.notchW);
    const nh = num(p.notchH);
    if (nw === 0 && nh === 0) continue;
    if (nw > 0 && nw < w && nh > 0 && nh < h) continue;
    const name = p.label != null && String(p.label) !== '' ? p.label : `${w}×${h}`;
    return [fill(T('badNotch'), { p: name }), 'pieces'];
  }
  if (!runSheets().length) return [T('noValidSheet'), 'sheets'];
  return null;
}

/** True when variant a beats the best so far, b. On a full tie the earlier one stays. */
function beats(a, b) {
  if (!b) return true;
  const ua = a.unplaced.length + a.oversize.length;
  const ub = b.unplaced.length + b.oversize.length;
  if (ua !== ub) return ua < ub;
  if (a.m.cleanSheets !== b.m.cleanSheets) return a.m.cleanSheets < b.m.cleanSheets;
  if (a.m.defSheets !== b.m.defSheets) return a.m.defSheets > b.m.defSheets;
  return a.m.usable > b.m.usable;
}

function setIdleButton() {
  const btn = $('goBtn');
  if (!btn) return;
  btn.innerHTML = `${ico('play')}<span>${esc(T('calc'))}</span>`;
  btn.classList.remove('stop');
}

function setBusyButton() {
  const btn = $('goBtn');
  if (!btn) return;
  btn.innerHTML = `${ico('stop')}<span>${esc(T('stop'))}</span>`;
  btn.classList.add('stop');
}

function showProgress(frac, sheets, vi, nv) {
  const bar = $('progBar');
  const txt = $('progTxt');
  const f = Math.max(0, Math.min(1, Number(frac) || 0));
  if (bar) bar.style.width = `${((vi + f) / nv) * 100}%`;
  if (txt) {
    let s = `${Number(sheets) || 0} ${T('progSheets')}`;
    if (nv > 1) s += ` · ${T('progPath')} ${vi + 1} ${T('progOf')} ${nv}`;
    // An unchanged count is not written again: the frame after the tick then has nothing to lay out.
    if (txt.textContent !== s) txt.textContent = s;
  }
}

// The input count when the running run took its copies (model/state.js `INPUTS`).
let runInputs = null;

/**
 * The record a run's outcome becomes when an input changed while it ran: its figures describe
 * inputs that are gone, so it is set aside, and the result page asks for a new run.
 */
export const setAside = () => ({ error: T('runStale'), stale: true });

/**
 * Ends a run: the button and the progress box go idle, the result is stored and shown. A run
 * whose inputs changed while it went ends set aside, never shown as current.
 */
export function finish(res, err) {
  const stale = runInputs != null && runInputs !== INPUTS;
  runInputs = null;
  setBusy(false);
  setStop(false);
  setIdleButton();
  const prog = $('prog');
  if (prog) prog.classList.add('hide');
  if (stale) {
    setResult(setAside());
  } else if (err) {
    setResult({ error: String(err) });
  } else {
    setResult(res);
    // Minimums typed while the run went are the ones the user now reads beside the figures.
    try {
      minMetrics();
    } catch (e) {
      setResult({ error: e && e.message ? e.message : String(e) });
    }
  }
  showTab('result');
}

/**
 * Re-measures the stored result under the current offcut minimums.
 * @returns {boolean} false when there is no successful result
 */
export function minMetrics() {
  if (!RESULT || RESULT.error) return false;
  const minL = num(S.settings && S.settings.minOffcutL);
  const minW = num(S.settings && S.settings.minOffcutW);
  const was = RESULT.st || {};
  // The same minimums measure the same layouts to the same figures: those are kept.
  const same = !!RESULT.m && was.minOffcutL === minL && was.minOffcutW === minW;
  const st = { ...RESULT.st, minOffcutL: minL, minOffcutW: minW };
  RESULT.st = st;
  if (!same) RESULT.m = metricsOf({ layouts: RESULT.layouts }, st);
  return true;
}

/** Re-measures and redraws the result page and the price panel. */
export function recalcMetrics() {
  if (minMetrics()) {
    renderResult();
    priceOut();
  }
}

/**
 * One run over the copies taken at its start.
 * @param {{pieces:object[], sheets:object[], st:object, variants:boolean[]}} job
 */
function runJob(job) {
  const nv = job.variants.length;
  let vi = 0;
  let opt = null;
  let best = null;
  let ran = 0;

  const free = () => {
    if (opt) {
      const o = opt;
      opt = null;
      try { o.delete(); } catch { /* already gone */ }
    }
  };
  const fail = (e) => {
    free();
    finish(null, e && e.message ? e.message : String(e || 'error'));
  };
  const start = () => {
    const st = { ...job.st, defectsFirst: job.variants[vi] };
    opt = createOptimizer(job.pieces, job.sheets, st);
    return st;
  };
  let st = null;
  // The engine's safety check of the best variant, made as it was finalised.
  let bestIssues = [];

  // Every step after the first runs in a task of its own, so the page answers in between and no
  // single task holds finalising, measuring, checking and drawing together.
  let taskAt = 0;
  const later = (fn) => setTimeout(() => {
    taskAt = performance.now();
    try {
      fn();
    } catch (e) {
      fail(e);
    }
  }, 0);
  // The work after the last step goes on in the same task while that task is younger than a tick.
  const soon = (fn) => (performance.now() - taskAt < TICK_MS ? fn() : later(fn));

  // What the result page will ask (saw plans, card figures, the cards' markup) is worked out in
  // tasks of about a tick before the page is drawn. Writing the page takes a task of its own
  // unless the one that finished the work is still short.
  const draw = () => {
    if (!prepareResult(best, Math.max(0, TICK_MS - (performance.now() - taskAt)))) later(draw);
    else if (performance.now() - taskAt < TICK_MS / 3) finish(best, '');
    else later(() => finish(best, ''));
  };
  const done = () => {
    best.issues = bestIssues;
    best.comparedVariants = ran;
    soon(draw);
  };

  const measure = (rep) => {
    const res = {
      layouts: rep.layouts || [], unplaced: rep.unplaced || [], oversize: rep.oversize || [], st, m: rep.m,
    };
    if (beats(res, best)) {
      best = res;
      bestIssues = rep.issues;
    }
    ran += 1;
    vi += 1;
    if (!STOP && vi < nv) {
      soon(() => {
        st = start();
        tick();
      });
      return;
    }
    soon(done);
  };

  // What finalising a variant cost per slab, as last seen; a first guess before any.
  let closeMsPerSlab = 1;
  // The engine finalises, measures and checks the variant in one call, from its own record.
  const close = () => {
    const t0 = performance.now();
    const rep = opt.report(st);
    free();
    closeMsPerSlab = (performance.now() - t0) / Math.max(1, (rep.layouts || []).length);
    soon(() => measure(rep));
  };

  // A step returns early at the end of each of the engine's trials, so the steps go on in the
  // same task, each with what is left of the tick: yielding after every trial would give each one
  // a frame and a wait of its own.
  const tick = () => {
    let rep;
    do rep = opt.step(Math.max(1, TICK_MS - (performance.now() - taskAt))) || {};
    while (!STOP && !rep.done && performance.now() - taskAt < TICK_MS);
    if (!STOP && !rep.done) {
      showProgress(rep.progress, rep.sheets, vi, nv);
      later(tick);
      return;
    }
    // Finalising goes on in the same task only when it should end within the tick.
    if (performance.now() - taskAt + closeMsPerSlab * (Number(rep.sheets) || 0) < TICK_MS) close();
    else later(close);
  };

  try {
    taskAt = performance.now();
    st = start();
    tick();
  } catch (e) {
    fail(e);
  }
}

function onGo() {
  if (BUSY) {
    setStop(true);
    return;
  }
  const bad = checkInputs();
  if (bad) {
    try { window.alert(bad[0]); } catch { /* the tab still shows where the problem is */ }
    showTab(bad[1]);
    return;
  }
  setRunInfo({ types: validPieces().length, all: allValid().length, zeroQty: zeroQtyRows().length });
  runInputs = INPUTS;
  setBusy(true);
  setStop(false);
  setBusyButton();
  const prog = $('prog');
  if (prog) prog.classList.remove('hide');
  let job;
  try {
    const st = runSettings();
    const sheets = runSheets();
    job = { st, sheets, variants: variantsFor(sheets, S.settings), pieces: runPieces() };
  } catch (e) {
    finish(null, e && e.message ? e.message : String(e));
    return;
  }
  showProgress(0, 0, 0, job.variants.length);
  // The first tick runs inside the click once the engine is there; until then the run waits.
  if (engineLoaded()) runJob(job);
  else engineReady().then(() => runJob(job), (e) => finish(null, e && e.message ? e.message : String(e)));
}

export function installRunButton() {
  const btn = $('goBtn');
  if (btn) btn.addEventListener('click', onGo);
}

// The browser compiles the engine's code as it is first called and optimises what runs often, so
// the first run would pay for both inside its ticks. A small job of every kind of part, run once in
// idle moments after start-up, pays for them before the click; it changes nothing on the page.
// Its two rows of small parts take its lists past the dozen units beyond which the packer finds
// units by size, the path a large order spends most of its time on. A function is optimised only
// once it has run a while: with a dozen slabs' worth of parts rather than two, more of the paths a
// large order takes are optimised by the click (large: click to drawn about a tenth shorter).
const WARM_ROW = { label: '', orient: 'auto', shape: 'rect', notchW: 0, notchH: 0, group: '', veinEdge: 'w', veinAlign: 'start' };
const WARM_PIECES = [
  { ...WARM_ROW, id: 'warm1', w: 60, h: 40, qty: 24 },
  { ...WARM_ROW, id: 'warm2', w: 50, h: 30, qty: 8, shape: 'L', notchW: 20, notchH: 10 },
  { ...WARM_ROW, id: 'warm3', w: 30, h: 30, qty: 8, shape: 'circle' },
  { ...WARM_ROW, id: 'warm4', w: 40, h: 20, qty: 2, group: 'g' },
  { ...WARM_ROW, id: 'warm5', w: 40, h: 25, qty: 1, group: 'g' },
  { ...WARM_ROW, id: 'warm6', w: 22, h: 14, qty: 48 },
  { ...WARM_ROW, id: 'warm7', w: 17, h: 11, qty: 40 },
];
const WARM_SHEETS = [{
  id: 'warmS', label: '200×100', w: 200, h: 100, qty: 12, cost: 0, enabled: true,
  defects: [{ slabNo: 1, x: 90, y: 40, w: 10, h: 10 }],
}];

const idle = (fn) => (typeof requestIdleCallback === 'function' ? requestIdleCallback(fn, { timeout: 1000 }) : setTimeout(fn, 0));

/** Runs the warm-up job, one engine call per idle moment; a run that starts first ends it. */
export function warmUp() {
  const st = { ...DEF.settings, defectsFirst: true };
  let opt = null;
  let fin = null;
  const end = () => {
    if (opt) opt.delete();
    opt = null;
  };
  const job = [
    () => { opt = createOptimizer(WARM_PIECES, WARM_SHEETS, st); },
    () => { for (let i = 0; i < 50 && !opt.step(TICK_MS).done; i++); },
    () => { fin = opt.report(st); },
  ];
  const steps = [
    // Twice: after one run many of the paths a large order runs on are still waiting to be
    // optimised (large: click to drawn ~580 -> ~510 ms).
    ...job, end, ...job,
    // These calls read whole layouts, the cards' calls below only parts of each: the same engine
    // calls, but not the same paths, and without these a large order's first click is about
    // 50 ms slower.
    () => {
      for (const L of fin.layouts) {
        cutPlan(L, st.kerf, st.trim);
        realCuts(L);
        metricsOf({ layouts: [L] }, st);
      }
    },
    // The cards' markup of the warm-up's own layouts, drawn nowhere.
    () => prepareResult(fin, Infinity),
    // The first date written in a language loads that language's calendar data.
    () => ['en-GB', 'ar-EG'].forEach((loc) => new Date().toLocaleDateString(loc)),
  ];
  const next = (i) => {
    if (i >= steps.length || BUSY) {
      end();
      return;
    }
    try {
      steps[i]();
    } catch {
      // Only a warm-up: whatever it could not do, the run does in its own time.
      end();
      return;
    }
    idle(() => next(i + 1));
  };
  idle(() => next(0));
}
