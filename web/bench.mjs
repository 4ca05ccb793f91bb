// How long the result page of a large order takes to draw in Chromium: the order is run once,
// then the page is redrawn a few times and each redraw is timed up to the next painted frame.
// Prints figures only; nothing here passes or fails on a time.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, serveDist, openApp, ROOT } from '../tests/e2e/lib.mjs';

const JOB = process.argv[2] || 'large';
const ROUNDS = 5;

const j = JSON.parse(readFileSync(join(ROOT, 'engine/bench/jobs', `${JOB}.json`), 'utf8'));
const state = {
  project: 'bench', lang: 'en', brand: { app: 'Plankora', org: '' },
  settings: j.settings, pricing: { mode: 'auto', pricePerM2: 75, cutFee: 15, taxPct: 16, profit: 20, printPrices: true },
  quote: { withResult: false, printWithReport: false, rows: [] }, pieces: j.pieces, sheets: j.sheets,
};

const browser = await launch();
const server = await serveDist();
try {
  const { page, context } = await openApp(browser, server.url, { storage: state });
  const t0 = Date.now();
  await page.click('#goBtn');
  await page.waitForFunction(() => window.__plankoraTest && window.__plankoraTest.RESULT && document.querySelector('#v-result .stats, #v-result .warn'),
    null, { timeout: 600000, polling: 100 });
  const runMs = Date.now() - t0;
  const info = await page.evaluate(() => {
    const r = window.__plankoraTest.RESULT;
    return { error: r.error, slabs: (r.layouts || []).length, parts: (r.layouts || []).reduce((a, L) => a + L.placements.length, 0), cards: document.querySelectorAll('#v-result .slab').length };
  });
  if (info.error) throw new Error(info.error);
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    times.push(await page.evaluate(() => new Promise((done) => {
      const t = performance.now();
      window.__plankoraTest.showTab('result');
      void document.body.offsetHeight;
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t)));
    })));
  }
  times.sort((a, b) => a - b);
  const med = times[Math.floor(times.length / 2)];
  console.log(`result page, job ${JOB}: ${info.parts} parts on ${info.slabs} slabs, ${info.cards} cards`);
  console.log(`  run to first result: ${runMs} ms`);
  console.log(`  redraw: median ${med.toFixed(0)} ms, min ${times[0].toFixed(0)} ms, max ${times.at(-1).toFixed(0)} ms (${ROUNDS} rounds; target about 1000 ms)`);
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
