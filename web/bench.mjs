// Page figures in headless Chromium, this tree against a base commit built in a git worktree
// under build/ and timed in the same run (rounds alternate between the two, medians are given):
//   - click on Calculate → result drawn, for the jobs of engine/bench/jobs, beside the engine's
//     own wasm time for the same work (every variant the page runs) in the same browser;
//   - click → every card drawn: the cards below the window may follow the first painted frame;
//   - the longest main-thread task during each run (PerformanceObserver, 'longtask'), and in a
//     last pass with the CPU profiler on, the longest tasks that are mostly the engine's own work
//     (wasm) and mostly the page's, and the traced time split into engine tasks, page tasks,
//     frames during the run, waits between tasks and the drawing of the result page;
//   - one keystroke in a cell of the 90-row parts table (large job): input to the next frame;
//   - start-up from file:// until the boot panel is gone.
//   node web/bench.mjs [--rounds N] [--base REV] [--jobs kitchen,large,...] [--only run,keys,boot]
// Prints figures only; nothing here passes or fails on a time.
import { readFileSync, existsSync, symlinkSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createServer } from 'node:http';
import { chromium } from 'playwright-core';

const ROOT = join(import.meta.dirname || new URL('.', import.meta.url).pathname, '..');
const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : def;
};
const ROUNDS = Number(arg('rounds', 5));
const BASE_REV = arg('base', '1514bee');
const JOB_DIR = join(ROOT, 'engine/bench/jobs');
const JOBS = arg('jobs', readdirSync(JOB_DIR).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5)).sort().join(',')).split(',');
const ONLY = new Set(arg('only', 'run,keys,boot').split(','));

const sh = (cmd, args, cwd) => execFileSync(cmd, args, { cwd, stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, NODE_PATH: '/usr/share/nodejs' } }).toString();

// The base commit: its own worktree under build/, its wasm module and its page, built once.
function baseTree() {
  const dir = join(ROOT, 'build', `base-${BASE_REV}`);
  if (!existsSync(join(dir, '.git'))) sh('git', ['worktree', 'add', '--detach', dir, BASE_REV], ROOT);
  if (!existsSync(join(dir, 'node_modules'))) symlinkSync(join(ROOT, 'node_modules'), join(dir, 'node_modules'));
  if (!existsSync(join(dir, 'dist/index.html'))) {
    console.log(`building ${BASE_REV} in ${dir} …`);
    sh('make', ['--no-print-directory', 'page'], dir);
  }
  return dir;
}

// One build to time: its dist/, its wasm module and an http server over the dist/.
function serve(dist) {
  const server = createServer((req, res) => {
    const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = join(dist, p.endsWith('/') ? `${p}index.html` : p);
    if (!file.startsWith(dist) || !existsSync(file)) { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'content-type': file.endsWith('.html') ? 'text/html; charset=utf-8' : 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

const job = (name) => JSON.parse(readFileSync(join(JOB_DIR, `${name}.json`), 'utf8'));
const stateOf = (j) => ({
  project: 'bench', lang: 'en', brand: { app: 'Plankora', org: '' }, settings: j.settings,
  pricing: { mode: 'auto', pricePerM2: 75, cutFee: 15, taxPct: 16, profit: 20, printPrices: true },
  quote: { withResult: false, printWithReport: false, rows: [] }, pieces: j.pieces, sheets: j.sheets,
});

async function newPage(browser, { storage, viewport = { width: 1280, height: 860 } } = {}) {
  const context = await browser.newContext({ viewport });
  if (storage !== undefined) {
    await context.addInitScript((v) => { try { localStorage.setItem('plankora_v4', v); } catch { /* file:// without storage */ } }, JSON.stringify(storage));
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return { context, page, errors };
}

// The engine's module is ready before the click, so the run starts inside it; a build without the
// test door gets a generous pause instead.
async function engineUp(page) {
  const door = await page.evaluate(async () => {
    const t = window.__plankoraTest;
    if (!t || !t.engineReady) return false;
    await t.engineReady();
    return true;
  });
  await page.waitForTimeout(door ? 300 : 2500);
}

const bootGone = (page) => page.waitForFunction(() => !document.getElementById('bootPanel'), null, { timeout: 30000, polling: 20 });

// The engine alone, in a blank page of the same browser: every variant the page would run.
async function engineMs(browser, wasmJs, j) {
  const { context, page } = await newPage(browser);
  await page.goto('about:blank');
  await page.addScriptTag({ content: wasmJs });
  const ms = await page.evaluate(async (jj) => {
    // eslint-disable-next-line no-undef
    const mod = await createPlankoraEngine();
    const variants = jj.sheets.some((s) => (s.defects || []).length) && jj.settings.defectsFirst !== false ? [true, false] : [jj.settings.defectsFirst !== false];
    const once = () => {
      for (const df of variants) {
        const o = mod.createOptimizer(JSON.stringify(jj.pieces), JSON.stringify(jj.sheets), JSON.stringify({ ...jj.settings, defectsFirst: df }));
        while (!JSON.parse(o.step(70)).done);
        o.finalize();
        o.delete();
      }
    };
    once(); // the compiler warms up
    const t = [];
    for (let i = 0; i < 3; i++) {
      const t0 = performance.now();
      once();
      t.push(performance.now() - t0);
    }
    return t.sort((a, b) => a - b)[1];
  }, j);
  await context.close();
  return ms;
}

// A page holding a job's project, started and with its engine ready.
async function jobPage(browser, url, j) {
  const opened = await newPage(browser, { storage: stateOf(j) });
  await opened.page.goto(url);
  await bootGone(opened.page);
  await engineUp(opened.page);
  return opened;
}

// Click on Calculate to the first frame painted after the result page was drawn, and the long
// tasks in between.
async function runOnce(browser, url, j) {
  const { context, page, errors } = await jobPage(browser, url, j);
  await page.evaluate(() => {
    const b = { t0: null, drawn: null, painted: null, complete: null, lt: [] };
    window.__bench = b;
    const frameAfter = (key) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = () => { b[key] = performance.now(); }; ch.port2.postMessage(0); });
    new PerformanceObserver((l) => { for (const e of l.getEntries()) b.lt.push([e.startTime, e.duration]); }).observe({ type: 'longtask', buffered: false });
    document.addEventListener('click', (e) => { if (b.t0 == null && e.target.closest('#goBtn')) b.t0 = performance.now(); }, true);
    const v = document.getElementById('v-result');
    // Cards still to come mark the view busy (aria-busy); a page without that draws them at once.
    let all = false;
    new MutationObserver(() => {
      if (b.drawn == null && b.t0 != null && v.querySelector('.stats, .warn')) {
        b.drawn = performance.now();
        frameAfter('painted');
      }
      if (b.drawn != null && !all && !v.hasAttribute('aria-busy')) {
        all = true;
        frameAfter('complete');
      }
    }).observe(v, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-busy'] });
  });
  await page.click('#goBtn');
  await page.waitForFunction(() => window.__bench.painted != null && window.__bench.complete != null, null, { timeout: 600000, polling: 50 });
  await page.waitForTimeout(100);
  const b = await page.evaluate(() => window.__bench);
  const info = await page.evaluate(() => ({ cards: document.querySelectorAll('#v-result .slab').length, warn: !document.querySelector('#v-result .stats') }));
  // Opening the result tab again redraws the page whole: to the next painted frame.
  const redraw = [];
  for (let i = 0; i < 3; i++) {
    redraw.push(await page.evaluate(() => new Promise((done) => {
      document.querySelector('.tab[data-t="pieces"]').click();
      const t = performance.now();
      document.querySelector('.tab[data-t="result"]').click();
      requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = () => done(performance.now() - t); ch.port2.postMessage(0); });
    })));
  }
  await context.close();
  if (errors.length || info.warn) throw new Error(`run failed: ${errors.join('; ') || 'no result'}`);
  const end = Math.max(b.painted, b.complete);
  const during = b.lt.filter(([s, d]) => s + d > b.t0 && s < end);
  return {
    ms: b.painted - b.t0, drawMs: b.painted - b.drawn, allMs: end - b.t0, longest: during.reduce((a, [, d]) => Math.max(a, d), 0),
    cards: info.cards, redraw: redraw.sort((x, y) => x - y)[1],
  };
}

// One more run of a job under Chromium's tracing with the CPU profiler on, from the click to the
// first frame after the last card was drawn: each main-thread task longer than 50 ms with the
// share of its CPU samples that fall in the engine's wasm code, and where the time went: tasks
// that are mostly the engine's (the ticks, finalising, measuring, checking, the saw plans), the
// page's own tasks, the rendering frames during the run (style, layout, paint), the waits between
// tasks, and the task that writes the result page with the frames after it. The profiler slows
// the page a little; only the split is read.
async function attributeOnce(browser, url, j) {
  const { context, page, errors } = await jobPage(browser, url, j);
  await page.evaluate(() => {
    document.addEventListener('click', (e) => { if (e.target.closest('#goBtn')) performance.mark('bench:click'); }, { capture: true, once: true });
    const v = document.getElementById('v-result');
    const obs = new MutationObserver(() => {
      if (v.querySelector('.stats, .warn') && !v.hasAttribute('aria-busy')) {
        obs.disconnect();
        performance.mark('bench:drawn');
        requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = () => { performance.mark('bench:end'); window.__ended = true; }; ch.port2.postMessage(0); });
      }
    });
    obs.observe(v, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-busy'] });
  });
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (d) => { for (const e of d.value) events.push(e); });
  const complete = new Promise((ok) => cdp.on('Tracing.tracingComplete', ok));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['toplevel', 'devtools.timeline', 'blink.user_timing', 'disabled-by-default-v8.cpu_profiler'] }, transferMode: 'ReportEvents' });
  await page.click('#goBtn');
  await page.waitForFunction(() => window.__ended === true, null, { timeout: 600000, polling: 50 });
  await cdp.send('Tracing.end');
  await complete;
  await context.close();
  if (errors.length) throw new Error(`run failed: ${errors.join('; ')}`);
  const mark = (name) => events.find((e) => e.name === name);
  const [click, drawn, end] = ['bench:click', 'bench:drawn', 'bench:end'].map(mark);
  if (!click || !drawn || !end) return null;
  const onMain = (e) => e.pid === click.pid && e.tid === click.tid && e.ph === 'X';
  // The click's own task starts before its mark: every task that ends after the click counts.
  const tasks = events.filter((e) => onMain(e) && e.name === 'ThreadControllerImpl::RunTask' && e.ts + e.dur > click.ts && e.ts < end.ts)
    .sort((a, b) => a.ts - b.ts);
  const paints = events.filter((e) => onMain(e) && e.name === 'Paint').map((e) => e.ts);
  // The profiler's samples of this renderer: each one's time and whether its frame is wasm.
  const nodes = new Map();
  const samples = [];
  for (const prof of events.filter((e) => e.name === 'Profile' && e.pid === click.pid)) {
    let t = prof.args.data.startTime;
    for (const c of events.filter((e) => e.name === 'ProfileChunk' && e.id === prof.id)) {
      const cp = c.args.data.cpuProfile || {};
      for (const n of cp.nodes || []) nodes.set(n.id, n);
      const deltas = c.args.data.timeDeltas || [];
      (cp.samples || []).forEach((id, i) => { t += deltas[i] || 0; samples.push([t, id]); });
    }
  }
  samples.sort((a, b) => a[0] - b[0]);
  const wasm = (id) => {
    const f = nodes.get(id) && nodes.get(id).callFrame;
    return !!f && (/^wasm:/.test(f.url || '') || /^(wasm-function|\$)/.test(f.functionName || ''));
  };
  const lower = (arr, x, key) => { let lo = 0; let hi = arr.length; while (lo < hi) { const m = (lo + hi) >> 1; if (key(arr[m]) < x) lo = m + 1; else hi = m; } return lo; };
  const split = { engine: [0, 0], page: [0, 0], frames: [0, 0], draw: [0, 0], waits: 0, long: [] };
  let last = click.ts;
  for (const task of tasks) {
    const from = Math.max(task.ts, click.ts);
    const to = Math.min(task.ts + task.dur, end.ts);
    if (from > last) split.waits += from - last;
    last = Math.max(last, to);
    const inside = samples.slice(lower(samples, task.ts, (s) => s[0]), lower(samples, task.ts + task.dur, (s) => s[0]));
    const busy = inside.filter(([, id]) => { const n = nodes.get(id); return n && !/^\((idle|program)\)$/.test(n.callFrame.functionName); });
    const share = busy.length ? busy.filter(([, id]) => wasm(id)).length / busy.length : 0;
    const i = lower(paints, task.ts, (x) => x);
    const frame = i < paints.length && paints[i] < task.ts + task.dur;
    // The task that writes the result page and the frames after it are the draw.
    const slot = split[task.ts + task.dur >= drawn.ts ? 'draw' : frame ? 'frames' : share >= 0.5 ? 'engine' : 'page'];
    slot[0] += 1;
    slot[1] += to - from;
    if (task.dur > 50000) split.long.push({ ms: task.dur / 1000, engine: share });
  }
  split.total = end.ts - click.ts;
  return split;
}

// Typing one digit into a cell of the parts table (the large job's 90 rows), a digit typed and
// taken back in turn: the page's handlers, and key down to the next painted frame; medians.
async function keysOnce(browser, url, j, kind) {
  // Ten of the rows share a vein group, so the group's columns are there before the keystroke.
  const pieces = j.pieces.map((p, i) => (i >= 40 && i < 50 ? { ...p, group: 'v' } : p));
  const { context, page } = await newPage(browser, { storage: stateOf({ ...j, pieces }) });
  await page.goto(url);
  await bootGone(page);
  await page.waitForTimeout(200);
  const sel = kind === 'group' ? '#pt tbody tr:nth-child(45) [data-k="group"]' : '#pt tbody tr:nth-child(45) [data-k="w"]';
  await page.click(sel);
  await page.evaluate(() => {
    const b = { t: [], h: [], start: null, inAt: null };
    window.__keys = b;
    document.addEventListener('keydown', (e) => {
      b.start = e.timeStamp;
      requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = () => { b.t.push(performance.now() - b.start); }; ch.port2.postMessage(0); });
    }, true);
    // The page's own answer: from the input event to the end of its handlers (the parts tab
    // listens on its view; this listener on the window runs after it).
    window.addEventListener('input', () => { b.inAt = performance.now(); }, true);
    window.addEventListener('input', () => { b.h.push(performance.now() - b.inAt); });
  });
  const N = 7;
  for (let i = 0; i < N; i++) {
    // focus stays in the same cell: the caret is at the end, digits are appended and taken back
    await page.keyboard.press(i % 2 ? 'Backspace' : '7');
    await page.waitForTimeout(60);
  }
  const { t, h } = await page.evaluate(() => window.__keys);
  const still = await page.evaluate((s) => document.activeElement === document.querySelector(s), sel);
  await context.close();
  if (t.length !== N || !still) throw new Error(`keystrokes: ${t.length} frames, focus kept ${still}`);
  return { frame: med(t), handler: med(h) };
}

// Start-up from file://: navigation start until the boot panel is removed.
async function bootOnce(browser, file, storage) {
  const { context, page } = await newPage(browser, { storage });
  await context.addInitScript(() => {
    new MutationObserver((_, obs) => {
      if (window.__seen && !document.getElementById('bootPanel')) { window.__bootGoneAt = performance.now(); obs.disconnect(); }
      if (document.getElementById('bootPanel')) window.__seen = true;
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(file);
  await bootGone(page);
  const ms = await page.evaluate(() => window.__bootGoneAt);
  await context.close();
  return ms;
}

const med = (a) => {
  const s = a.filter((x) => Number.isFinite(x)).sort((x, y) => x - y);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f0 = (v) => (Number.isFinite(v) ? v.toFixed(0) : '—');
const ratio = (b, t) => (Number.isFinite(b) && Number.isFinite(t) && t > 0 ? `×${(b / t).toFixed(2)}` : '—');

const baseDir = baseTree();
const builds = [
  { name: BASE_REV, dist: join(baseDir, 'dist'), wasm: join(baseDir, 'build/wasm/engine/plankora_engine.js') },
  // The test page (what `make bench` builds) has the door that says when the engine is ready.
  { name: 'this', dist: process.env.PLANKORA_PAGE || [join(ROOT, 'build/page-test'), join(ROOT, 'dist')].find((d) => existsSync(join(d, 'index.html'))) || join(ROOT, 'dist'), wasm: join(ROOT, 'build/wasm/engine/plankora_engine.js') },
];
for (const b of builds) {
  if (!existsSync(join(b.dist, 'index.html')) || !existsSync(b.wasm)) throw new Error(`${b.name}: build the page first (make page)`);
  b.wasmJs = readFileSync(b.wasm, 'utf8');
  b.server = await serve(b.dist);
  b.file = pathToFileURL(join(b.dist, 'index.html')).href;
  b.fig = {};
}
const put = (b, key, v) => { (b.fig[key] ||= []).push(v); };

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  for (let r = 0; r < ROUNDS; r++) {
    // The order of the two builds alternates, so that neither always runs on a warmer machine.
    for (const b of r % 2 ? [...builds].reverse() : builds) {
      if (ONLY.has('run')) {
        for (const name of JOBS) {
          const j = job(name);
          put(b, `engine:${name}`, await engineMs(browser, b.wasmJs, j));
          const o = await runOnce(browser, b.server.url, j);
          put(b, `run:${name}`, o.ms);
          put(b, `draw:${name}`, o.drawMs);
          put(b, `all:${name}`, o.allMs);
          put(b, `long:${name}`, o.longest);
          put(b, `redraw:${name}`, o.redraw);
          b.cards = { ...(b.cards || {}), [name]: o.cards };
        }
      }
      if (ONLY.has('keys')) {
        for (const kind of ['w', 'group']) {
          const k = await keysOnce(browser, b.server.url, job('large'), kind);
          put(b, `key:${kind}`, k.frame);
          put(b, `keyh:${kind}`, k.handler);
        }
      }
      if (ONLY.has('boot')) {
        put(b, 'boot:new', await bootOnce(browser, b.file, undefined));
        put(b, 'boot:large', await bootOnce(browser, b.file, stateOf(job('large'))));
      }
    }
    process.stderr.write(`round ${r + 1}/${ROUNDS} done\n`);
  }
  if (ONLY.has('run')) {
    for (const b of builds) {
      for (const name of JOBS) {
        const split = await attributeOnce(browser, b.server.url, job(name));
        if (!split) continue;
        const longest = (engine) => split.long.filter((t) => (t.engine >= 0.5) === engine).reduce((a, t) => Math.max(a, t.ms), 0);
        put(b, `longE:${name}`, longest(true));
        put(b, `longP:${name}`, longest(false));
        b.split = { ...(b.split || {}), [name]: split };
      }
    }
  }
} finally {
  await browser.close();
  for (const b of builds) b.server.close();
}

const [B, H] = builds;
const line = (label, key, note = '') => {
  const b = med(B.fig[key] || []);
  const t = med(H.fig[key] || []);
  console.log(`  ${label.padEnd(40)} ${f0(b).padStart(7)} ms ${f0(t).padStart(7)} ms ${ratio(b, t).padStart(8)}${note}`);
};
console.log(`page figures, medians of ${ROUNDS} rounds; columns: ${BASE_REV}, this tree, ${BASE_REV} ÷ this`);
if (ONLY.has('run')) {
  for (const name of JOBS) {
    const e = med(H.fig[`engine:${name}`]);
    const t = med(H.fig[`run:${name}`]);
    console.log(`job ${name} (${(H.cards || {})[name]} cards)`);
    line('engine alone, wasm (all variants)', `engine:${name}`);
    line('click → result drawn', `run:${name}`, `   page extra ${f0(t - e)} ms over the engine`);
    line('  of it: result page drawn → painted', `draw:${name}`);
    line('click → every card drawn', `all:${name}`);
    line('longest main-thread task during the run', `long:${name}`);
    line('  profiled: longest that is mostly engine', `longE:${name}`);
    line('  profiled: longest that is mostly page', `longP:${name}`);
    line('result tab opened again → painted', `redraw:${name}`);
    // The traced pass, one run each: where the time from the click to the drawn result went.
    for (const b of builds) {
      const sp = (b.split || {})[name];
      if (!sp) continue;
      const part = (label, [n, us]) => `${label} ${f0(us / 1000)} ms (${n})`;
      console.log(`  traced, ${b.name === 'this' ? 'this tree' : b.name}: ${f0(sp.total / 1000)} ms = ${part('engine tasks', sp.engine)} + ${part('page tasks', sp.page)}`
        + ` + ${part('frames during the run', sp.frames)} + waits ${f0(sp.waits / 1000)} ms + ${part('drawing the result page and its frame', sp.draw)}`);
    }
  }
}
if (ONLY.has('keys')) {
  console.log('one keystroke in the 90-row parts table (key down → next frame)');
  line('length cell: the page\'s handlers', 'keyh:w');
  line('length cell: to the next frame', 'key:w');
  line('vein group cell: the page\'s handlers', 'keyh:group');
  line('vein group cell: to the next frame', 'key:group');
}
if (ONLY.has('boot')) {
  console.log('start-up from file:// until the boot panel is gone');
  line('new project', 'boot:new');
  line('stored 90-row project', 'boot:large');
}
