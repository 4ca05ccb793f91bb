// The run driver in Chromium: input checks, a whole run against the native runner, Stop,
// progress, failures, re-measuring, and the exports and report of a calculated order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sharedBrowser, openApp, ROOT } from './lib.mjs';

const RUNNER = join(ROOT, 'build/native/engine/plankora-engine');

const env = sharedBrowser();

const SETTINGS = { unit: 'سم', mode: 'saw', kerf: 0.5, trim: 1, allowRotation: true, cutDir: 'auto', minOffcutL: 120, minOffcutW: 60, remnantsFirst: true, defectsFirst: true, maxStages: 2 };
const row = (id, w, h, qty, o = {}) => ({ id, label: '', w, h, qty, orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start', ...o });
const sheet = (id, w, h, qty, o = {}) => ({ id, label: '', w, h, qty, cost: 0, enabled: true, defects: [], ...o });
const project = (pieces, sheets, settings = {}) => ({ project: 'Run', lang: 'en', settings: { ...SETTINGS, ...settings }, pieces, sheets });

const SMALL = project(
  [row('p1', '120', '60', '3', { label: 'Sink, "big"' }), row('p2', 200.5, 60, 2), row('p3', 80, 40, '4'), row('p4', 50, 50, 0), row('p5', 90, 45, 1, { off: true }),
    row('p6', '100abc', ' 50', '2.5'), row('p7', -100, 50, 1)],
  [sheet('s1', 330, 160, 3), sheet('s2', 330, 0, 2)],
);

// Many parts on many slabs (n kinds of part): LARGE runs long enough for inputs to change while it
// goes; LONGER runs its first path over enough ticks to show progress several times before Stop.
const many = (n) => project(
  Array.from({ length: n }, (_, i) => row(`q${i}`, 30 + ((i * 37) % 170), 20 + ((i * 53) % 90), 3 + (i % 4))),
  [sheet('t1', 330, 160, n), sheet('t2', 300, 150, n), sheet('t3', 280, 140, n / 2, { defects: [{ slabNo: 1, x: 40, y: 40, w: 10, h: 10 }] })],
);
const LARGE = many(200);
const LONGER = many(800);

function alerts(page) {
  const seen = [];
  page.on('dialog', (d) => {
    seen.push(d.message());
    d.accept().catch(() => {});
  });
  return seen;
}

const result = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__plankoraTest.RESULT)));
const idle = (page) => page.waitForFunction(() => !document.getElementById('goBtn').classList.contains('stop'), null, { timeout: 120000 });

async function calculate(page) {
  await page.evaluate(() => window.__plankoraTest.engineReady());
  await page.click('#goBtn');
  await idle(page);
  return result(page);
}

// Same serialisation on both sides: keys sorted, numbers as JSON writes them.
const canon = (v) => JSON.stringify(v, (k, x) => (x && typeof x === 'object' && !Array.isArray(x)
  ? Object.fromEntries(Object.keys(x).sort().map((key) => [key, x[key]])) : x));

test('input checks give their message, open the tab and start nothing', async () => {
  const cases = [
    ['no parts', project([row('p1', 100, 60, 0)], [sheet('s1', 330, 160, 1)]), 'Enter parts first — length, width and quantity.', 'pieces'],
    ['bad notch', project([row('p1', '120', '60', 1, { shape: 'L', notchW: 120, notchH: 20 })], [sheet('s1', 330, 160, 1)]),
      'L piece “120×60”: the notch must be larger than zero and smaller than the piece in both directions.', 'pieces'],
    ['no slab type', project([row('p1', 100, 60, 1)], [sheet('s1', 330, 0, 1), sheet('s2', 330, 160, 1, { enabled: false })]), 'No valid slab type.', 'sheets'],
  ];
  for (const [what, state, message, tab] of cases) {
    const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: state });
    const said = alerts(page);
    await page.click('.tab[data-t="result"]');
    await page.click('#goBtn');
    await page.waitForFunction((t) => document.querySelector(`.tab[data-t="${t}"]`).classList.contains('on'), tab);
    assert.deepEqual(said, [message], what);
    assert.equal(await page.evaluate(() => window.__plankoraTest.RESULT), null, what);
    assert.equal(await page.evaluate(() => window.__plankoraTest.RUNINFO), null, what);
    assert.equal(await page.locator('#prog.hide').count(), 1, what);
    assert.deepEqual(errors, [], what);
    await context.close();
  }
});

test('a small order runs to the end and matches the native runner', { skip: !existsSync(RUNNER) && 'native runner not built' }, async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: SMALL });
  const res = await calculate(page);
  assert.ok(!res.error, res.error);
  assert.equal(res.comparedVariants, 1);
  assert.deepEqual(await page.evaluate(() => window.__plankoraTest.RUNINFO), { types: 4, all: 5, zeroQty: 1 });
  assert.ok(await page.locator('.tab[data-t="result"].on').count(), 'the result tab opens');
  assert.equal(await page.locator('#prog.hide').count(), 1);

  // The run's copies, written out by hand from the stored rows.
  const job = {
    pieces: [
      { ...SMALL.pieces[0], w: 120, h: 60, qty: 3, notchW: 0, notchH: 0 },
      { ...SMALL.pieces[1], w: 200.5, h: 60, qty: 2, notchW: 0, notchH: 0 },
      { ...SMALL.pieces[2], w: 80, h: 40, qty: 4, notchW: 0, notchH: 0 },
      { ...SMALL.pieces[5], w: 100, h: 50, qty: 2, notchW: 0, notchH: 0 },
    ],
    sheets: [{ ...SMALL.sheets[0], label: '330×160' }],
    settings: { ...SETTINGS, defectsFirst: true },
  };
  const native = JSON.parse(execFileSync(RUNNER, ['run'], { input: JSON.stringify(job), encoding: 'utf8' }));
  const { comparedVariants, ...page1 } = res;
  assert.equal(canon(page1), canon(native));
  assert.deepEqual(errors, []);
  await context.close();
});

test('Stop ends a long run with a sound result that accounts for every part; progress moves', async (t) => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: LONGER });
  await page.evaluate(() => window.__plankoraTest.engineReady());
  // The page's own view of the run: progress widths, and the longest time the page was not free.
  await page.evaluate(() => {
    const w = { widths: [], gap: 0 };
    window.__watch = w;
    let last = performance.now();
    const beat = () => {
      const now = performance.now();
      w.gap = Math.max(w.gap, now - last);
      last = now;
      const bar = document.getElementById('progBar');
      if (bar && !w.widths.includes(bar.style.width)) w.widths.push(bar.style.width);
      const go = document.getElementById('goBtn');
      // Stop is pressed in the task that sees the third width, so a fast first path cannot end
      // between seeing it and pressing Stop.
      if (w.widths.length >= 3 && w.stopText === undefined && go.classList.contains('stop')) {
        w.stopText = document.getElementById('progTxt').textContent;
        go.click();
      }
      if (go.classList.contains('stop')) setTimeout(beat, 0);
    };
    document.getElementById('goBtn').addEventListener('click', () => { last = performance.now(); setTimeout(beat, 0); }, { once: true });
  });
  await page.click('#goBtn');
  await page.waitForFunction(() => window.__watch.stopText !== undefined, null, { timeout: 60000 });
  assert.match(await page.evaluate(() => window.__watch.stopText), /^\d+ slabs · path 1 of 2$/);
  await idle(page);
  const res = await result(page);
  const watch = await page.evaluate(() => window.__watch);
  t.diagnostic(`longest time the page was busy during the run: ${watch.gap.toFixed(0)} ms`);
  assert.ok(!res.error, res.error);
  assert.equal(res.comparedVariants, 1, 'the second path never runs');
  // Every part is either on a slab or reported: a stopped trial's unplaced parts, or a finished trial.
  const parts = (units) => units.reduce((n, u) => n + u.members.length, 0);
  const onSlabs = res.layouts.reduce((n, L) => n + parts(L.placements.map((p) => p.unit)), 0);
  assert.equal(onSlabs + parts(res.unplaced) + parts(res.oversize), LONGER.pieces.reduce((n, p) => n + p.qty, 0));
  assert.deepEqual(res.issues, []);
  assert.equal(await page.textContent('#goBtn'), 'Optimize');
  assert.deepEqual(errors, []);
  await context.close();
});

test('an input changed during a run sets its result aside; the result page asks for a new run', async () => {
  const STALE = 'The inputs changed while the calculation was running, so its result was set aside: it no longer matches the data. Press "Optimize" for a new run.';
  // Each change is made in the task of the click that starts the run, so it lands while the run
  // goes however fast the run is; the run then ends by itself.
  const changes = [
    ['five rows deleted', () => {
      document.getElementById('goBtn').click();
      for (let k = 0; k < 5; k++) document.querySelector('#v-pieces tr[data-id] [data-act="del"]').click();
    }],
    ['the kerf typed', () => {
      document.getElementById('goBtn').click();
      document.querySelector('.tab[data-t="settings"]').click();
      const kerf = document.getElementById('st-kerf');
      kerf.value = '0.8';
      kerf.dispatchEvent(new Event('input', { bubbles: true }));
    }],
  ];
  for (const [what, change] of changes) {
    const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: LARGE });
    await page.evaluate(() => window.__plankoraTest.engineReady());
    await page.evaluate(change);
    await idle(page);
    const res = await result(page);
    assert.equal(res.stale, true, what);
    assert.equal(res.layouts, undefined, `${what}: no figure of the old inputs is kept`);
    assert.equal(await page.getAttribute('.tab[data-t="result"]', 'class').then((c) => /\bon\b/.test(c)), true, what);
    const shown = await page.textContent('#v-result');
    assert.equal(shown.trim(), STALE, what);
    assert.doesNotMatch(shown, /part types included/, what);
    // Nothing of the set-aside run can be exported or priced.
    const said = alerts(page);
    await page.click('.tab[data-t="pricing"]');
    assert.match(await page.textContent('#prOut'), /Run the optimizer first/, what);
    await page.evaluate(() => window.__plankoraTest.reportHtml());
    assert.deepEqual(said, [], what);
    // A new run over the current inputs is shown as current.
    await page.click('#goBtn');
    await page.click('#goBtn');
    await idle(page);
    const again = await result(page);
    assert.ok(!again.error && !again.stale, what);
    const types = LARGE.pieces.length - (what === 'five rows deleted' ? 5 : 0);
    assert.match(await page.textContent('#v-result'), new RegExp(`${types} of ${types} part types included`), what);
    assert.deepEqual(errors, [], what);
    await context.close();
  }
});

test('rows no editor makes still end in a result or a message, never a blank page', async () => {
  // Holes arrive only from stored states and files.
  const bad = project([row('p1', 100, 60, 1, { holes: 'none' }), row('p2', 100, 60, 1, { holes: [{ shape: 'circle', d: 'x', fromLeft: {} }] })], [sheet('s1', 330, 160, 2)]);
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: bad });
  const res = await calculate(page);
  if (res && res.error) {
    assert.match(await page.textContent('#v-result'), /An error occurred:/);
  } else {
    assert.ok(res && Array.isArray(res.layouts), 'either a result or an error, never a blank page');
  }
  assert.equal(await page.locator('#prog.hide').count(), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('minimums typed during a run are the ones the result is measured under', async () => {
  const { context, page } = await openApp(env.browser, env.server.url, { storage: LARGE });
  await page.evaluate(() => window.__plankoraTest.engineReady());
  await page.click('#goBtn');
  // Written straight into the state while the run goes, as the settings field does.
  await page.evaluate(() => { window.__plankoraTest.S.settings.minOffcutL = '9999'; });
  await page.click('#goBtn');
  await idle(page);
  const res = await result(page);
  assert.equal(res.st.minOffcutL, 9999);
  assert.equal(res.m.usableCount, 0);
  await context.close();
});

test('a new offcut minimum re-measures the result in place; without a result nothing happens', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: SMALL });
  await page.click('.tab[data-t="settings"]');
  await page.fill('#st-ol', '150');
  assert.equal(await page.evaluate(() => window.__plankoraTest.RESULT), null);
  const res = await calculate(page);
  assert.ok(res.m.usableCount > 0);
  await page.click('.tab[data-t="settings"]');
  await page.fill('#st-ol', '9999');
  const after = await result(page);
  assert.equal(after.st.minOffcutL, 9999);
  assert.equal(after.m.usableCount, 0);
  assert.equal(after.m.usable, 0);
  assert.equal(canon(after.layouts), canon(res.layouts), 'the layouts are not touched');
  assert.deepEqual(errors, []);
  await context.close();
});

test('Calculate pressed while the engine still loads waits for it', async () => {
  const { context, page, errors } = await openApp(env.browser, 'about:blank');
  // A slow machine: the module's compilation finishes well after start-up.
  await context.addInitScript(() => {
    const orig = WebAssembly.instantiate;
    WebAssembly.instantiate = (...args) => new Promise((ok) => setTimeout(ok, 1500)).then(() => orig.apply(WebAssembly, args));
  });
  await context.addInitScript((v) => localStorage.setItem('plankora_v4', v), JSON.stringify(SMALL));
  await page.goto(env.server.url);
  await page.waitForFunction(() => !document.getElementById('bootPanel'));
  const early = await page.evaluate(() => {
    let ready = false;
    window.__plankoraTest.engineReady().then(() => { ready = true; });
    return new Promise((ok) => setTimeout(() => { document.getElementById('goBtn').click(); ok(ready); }, 0));
  });
  assert.equal(early, false, 'the click came before the engine was ready');
  assert.equal(await page.locator('#goBtn.stop').count(), 1, 'the run is under way, waiting');
  await idle(page);
  const res = await result(page);
  assert.ok(res && !res.error && res.layouts.length > 0, JSON.stringify(res && res.error));
  assert.deepEqual(errors, []);
  await context.close();
});

/** A saved DXF file's bytes, read by ezdxf as a user's program does: the encoding from its header. */
function readDxf(bytes) {
  const file = join(mkdtempSync(join(tmpdir(), 'dxf-')), 'plan.dxf');
  writeFileSync(file, bytes);
  return JSON.parse(execFileSync('/usr/bin/python3', [join(ROOT, 'tests/js/files/read_dxf.py'), file], { encoding: 'utf8' }));
}

test('CSV and DXF of a calculated order, and its report', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: SMALL });
  const res = await calculate(page);
  const placed = res.layouts.flatMap((L, i) => L.placements.map((p) => ({ i, p })));

  const [csvDl] = await Promise.all([page.waitForEvent('download'), page.click('#expCsv')]);
  assert.equal(csvDl.suggestedFilename(), 'Run-cut-list.csv');
  const csv = readFileSync(await csvDl.path(), 'utf8');
  assert.ok(csv.startsWith('\uFEFFSlab no.,'));
  const lines = csv.slice(1).trimEnd().split('\n');
  assert.equal(lines.length - 1, placed.length);
  assert.equal(lines.filter((l) => l.includes(',"Sink, ""big""",')).length, 3);

  const [dxfDl] = await Promise.all([page.waitForEvent('download'), page.click('#expDxf')]);
  assert.equal(dxfDl.suggestedFilename(), 'Run-cut-plans.dxf');
  const d = readDxf(readFileSync(await dxfDl.path()));
  assert.equal(d.codepage, 'ANSI_1256');
  assert.ok(d.entities.some((e) => e.text === 'Slab 1  330x160'));
  const parts = d.entities.filter((e) => e.layer === 'PARTS');
  assert.equal(d.entities.filter((e) => e.layer === 'SLAB').length, res.layouts.length);
  assert.equal(parts.length, placed.length);
  // Every part outline is a placement's box, its slab stacked below the ones before it.
  const tops = [];
  res.layouts.reduce((oy, L) => { tops.push(oy); return oy + L.sheet.h + 40; }, 0);
  for (const { i, p } of placed) {
    const want = [[p.x, tops[i] + p.y], [p.x + p.w, tops[i] + p.y], [p.x + p.w, tops[i] + p.y + p.h], [p.x, tops[i] + p.y + p.h]];
    assert.ok(parts.some((e) => e.points.every((pt, k) => Math.abs(pt[0] - want[k][0]) < 1e-4 && Math.abs(pt[1] - want[k][1]) < 1e-4)), JSON.stringify(want));
  }

  // In Arabic the titles read in Arabic, from the file as saved.
  await page.click('#langBtn');
  await page.click('.tab[data-t="result"]');
  const [arDl] = await Promise.all([page.waitForEvent('download'), page.click('#expDxf')]);
  const titles = readDxf(readFileSync(await arDl.path())).entities.filter((e) => e.type === 'TEXT' && /^\S+ \d+  /.test(e.text));
  assert.deepEqual(titles.map((e) => e.text), res.layouts.map((L, i) => `لوح ${i + 1}  ${L.sheet.w}x${L.sheet.h}`));
  await page.click('#langBtn');

  // The standalone report, opened as a reader opens it, reads in the interface's direction, and
  // has every cut order open.
  const html = await page.evaluate(() => window.__plankoraTest.reportHtml());
  const doc = await context.newPage();
  await doc.setContent(html);
  assert.deepEqual(await doc.evaluate(() => [document.documentElement.lang, getComputedStyle(document.documentElement).direction, getComputedStyle(document.body).direction]), ['en', 'ltr', 'ltr']);
  await doc.close();
  assert.ok(/<details class="cutplan/.test(html), 'the report carries the cut orders');
  assert.ok(!/<details class="cutplan[^"]*"(?![^>]*\bopen)/.test(html), 'every cut-order block open');
  assert.equal(await page.locator('#v-result details.cutplan[open]').count(), 0, 'the page itself stays as shown');
  assert.deepEqual(errors, []);
  await context.close();
});

test('two Saved flashes one second apart leave the button on its own label', async () => {
  const { context, page } = await openApp(env.browser, env.server.url, { storage: SMALL });
  await calculate(page);
  const label = await page.innerHTML('#expProj');
  await Promise.all([page.waitForEvent('download'), page.click('#expProj')]);
  assert.match(await page.textContent('#expProj'), /Saved/);
  await page.waitForTimeout(1000);
  await Promise.all([page.waitForEvent('download'), page.click('#expProj')]);
  await page.waitForTimeout(1900);
  assert.equal(await page.innerHTML('#expProj'), label);
  await context.close();
});

// The page's copy of the module's glue writes texts into the module's memory with the browser's
// own encoder, into room sized from the text's length: every width of character must come back
// whole, a lone surrogate as U+FFFD, and a text larger than the module's free memory must still
// arrive (the memory grows while its room is taken).
test('labels of every character width reach the engine and come back whole', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: project([row('p1', 100, 50, 1)], [sheet('s1', 330, 160, 1)]) });
  const cases = [
    ['ASCII', 'Sink, "big" \\ \n\t', 'Sink, "big" \\ \n\t'],
    ['two bytes', 'حوض المطبخ é', 'حوض المطبخ é'],
    ['three bytes', '台面 € ﷺ', '台面 € ﷺ'],
    ['four bytes', 'top 🪨 𝒜', 'top 🪨 𝒜'],
    ['lone surrogates', 'a\uD800b\uDFFFc', 'a\uFFFDb\uFFFDc'],
    ['eighteen megabytes', '台'.repeat(6_000_000), '台'.repeat(6_000_000)],
  ];
  const back = await page.evaluate((labels) => {
    const t = window.__plankoraTest;
    return labels.map((label) => t.buildUnits([{ id: 'p', label, w: 100, h: 50, qty: 1 }], {})[0].members[0].label);
  }, cases.map(([, label]) => label));
  cases.forEach(([name, , want], i) => assert.ok(back[i] === want, `${name}: came back as ${JSON.stringify(back[i].slice(0, 40))}`));
  assert.deepEqual(errors, []);
  await context.close();
});
