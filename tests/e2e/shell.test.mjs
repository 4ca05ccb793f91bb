// The application frame in Chromium: start-up, error trap, boot panel, tabs, banner, footer,
// icons, dialog box, narrow screens and print. Screenshots go to $PLANKORA_SHOTS or the system's
// temporary folder, never into the repository.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename } from 'node:path';
import { sharedBrowser, openApp, INDEX_FILE_URL, DIST } from './lib.mjs';

const env = sharedBrowser();

const SHOTS = process.env.PLANKORA_SHOTS || join(tmpdir(), 'plankora-shots');
const WEBAPP_FILES = ['manifest.webmanifest', 'favicon.ico', 'apple-touch-icon.png'];
const STATE = (extra = {}) => ({ lang: 'ar', pieces: [], sheets: [], settings: {}, ...extra });

/** A page whose context runs `init` before any of the page's scripts; start-up is not awaited. */
async function openRaw(url, init, arg) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 860 } });
  if (init) await context.addInitScript(init, arg);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url);
  return { context, page, errors };
}

const seed = (raw) => { localStorage.setItem('plankora_v4', raw); };
const blockStorage = () => {
  Object.defineProperty(window, 'localStorage', {
    configurable: true,
    get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
  });
};

describe('start-up', () => {
  for (const [where, url] of [['http', () => env.server.url], ['file', () => INDEX_FILE_URL]]) {
    test(`over ${where}: boot panel goes, no error, the engine answers`, async () => {
      const { page, errors, consoleErrors, context } = await openApp(env.browser, url());
      const failed = await page.evaluate(() => performance.getEntriesByType('resource')
        .filter((e) => e.responseStatus >= 400).map((e) => e.name));
      try {
        assert.equal(await page.$('#bootPanel'), null, 'boot panel removed');
        const units = await page.evaluate(async () => {
          const t = window.__plankoraTest;
          await t.engineReady();
          return t.buildUnits([{ id: 'a', w: 100, h: 50, qty: 2, shape: 'rect', orient: 'auto' }], { allowRotation: true });
        });
        assert.equal(units.length, 2);
        assert.ok(units.every((u) => u.typeKey === 'a'));
        assert.deepEqual(errors.map(String), []);
        // A manifest read from file:// is refused by the browser itself. Failed loads are judged
        // by their address below: only the web-app files, and only while the build lacks them.
        const bad = consoleErrors.filter((t) => !(where === 'file' && /manifest/i.test(t)) && !/^Failed to load resource/.test(t));
        assert.deepEqual(bad, []);
        const missing = failed.filter((u) => !(WEBAPP_FILES.includes(basename(new URL(u).pathname)) && !existsSync(join(DIST, basename(new URL(u).pathname)))));
        assert.deepEqual(missing, []);
        assert.equal(await page.$eval('#errBar', () => true).catch(() => false), false, 'no error panel');
        const go = await page.$eval('#goBtn', (b) => ({ svg: !!b.querySelector('svg path'), text: b.textContent.trim() }));
        assert.ok(go.svg && go.text.length > 0, 'run button has its idle label');
      } finally { await context.close(); }
    });
  }

  test('the page keeps its file order and head', async () => {
    const { page, context } = await openApp(env.browser, env.server.url);
    try {
      const head = await page.evaluate(() => ({
        title: document.title,
        version: window.APP_VERSION,
        theme: document.querySelector('meta[name="theme-color"]').content,
        viewport: document.querySelector('meta[name="viewport"]').content,
        order: [...document.body.children].map((e) => e.id || e.className || e.tagName),
      }));
      assert.equal(head.title, 'Plankora — محسّن قص الألواح');
      assert.equal(head.version, '1.2.13');
      assert.equal(head.theme, '#B45309');
      assert.equal(head.viewport, 'width=device-width,initial-scale=1,viewport-fit=cover');
      const i = (x) => head.order.indexOf(x);
      assert.ok(i('wrap') >= 0 && i('wrap') < i('modal'), `skeleton order: ${head.order}`);
      const views = await page.$$eval('.wrap > [id]', (els) => els.map((e) => e.id));
      assert.deepEqual(views, ['bannerStrip', 'prog', 'v-pieces', 'v-sheets', 'v-pricing', 'v-quote', 'appfoot', 'v-settings', 'v-result']);
    } finally { await context.close(); }
  });
});

describe('error trap', () => {
  const cases = [
    { name: 'stored English', raw: JSON.stringify(STATE({ lang: 'en' })), en: true },
    { name: 'stored Arabic', raw: JSON.stringify(STATE()), en: false },
    { name: 'record without the project sections', raw: '{"lang":"en"}', en: true },
    { name: 'unreadable JSON', raw: '{"lang":"en"', en: false },
    { name: 'JSON null', raw: 'null', en: false },
    { name: 'nothing stored', raw: null, en: false },
    { name: 'blocked storage', blocked: true, en: false },
  ];
  for (const c of cases) {
    test(`language from the raw stored state: ${c.name}`, async () => {
      const { page, context } = await openRaw(env.server.url, c.blocked ? blockStorage : c.raw == null ? null : seed, c.raw);
      try {
        const L = await page.evaluate(() => window.__L);
        assert.equal(L.err, c.en ? '⚠ Application error:' : '⚠ خطأ في التطبيق:');
        assert.equal(L.loaded, c.en ? '1 · Page loaded' : '١ · الصفحة حُمّلت');
        await page.evaluate(() => { setTimeout(() => { throw new Error('x'); }); });
        await page.waitForSelector('#errBar');
        assert.equal(await page.$eval('#errBar', (p) => getComputedStyle(p).direction), c.en ? 'ltr' : 'rtl');
      } finally { await context.close(); }
    });
  }

  test('panel texts: newest error, markup as text, rejections, hiding', async () => {
    const { page, context } = await openRaw(env.server.url, seed, JSON.stringify(STATE({ lang: 'en' })));
    try {
      await page.waitForFunction(() => !document.getElementById('bootPanel'));
      const text = () => page.$eval('#errBar', (p) => p.textContent);
      const shown = () => page.$eval('#errBar', (p) => getComputedStyle(p).display !== 'none');
      await page.evaluate(() => { setTimeout(() => { throw new Error('first'); }); });
      await page.evaluate(() => { setTimeout(() => { throw new Error('<b>second</b>'); }); });
      await page.waitForFunction(() => /second/.test(document.getElementById('errBar')?.textContent || ''));
      const t = await text();
      assert.match(t, /^⚠ Application error:\nUncaught Error: <b>second<\/b>\nLine: \d+ Column: \d+\n\n\(tap to hide this message\)$/);
      assert.equal(await page.$eval('#errBar', (p) => p.querySelector('b')), null);
      await page.click('#errBar');
      assert.equal(await shown(), false);
      // An error event without line or column, then a rejection with a plain-text reason.
      await page.evaluate(() => window.dispatchEvent(new ErrorEvent('error', { message: 'bare' })));
      assert.equal(await shown(), true);
      assert.match(await text(), /bare\nLine: \? Column: \?/);
      await page.evaluate(() => { Promise.reject('plain reason'); });
      await page.waitForFunction(() => /Rejected promise: plain reason/.test(document.getElementById('errBar').textContent));
      assert.equal(await page.$$eval('#errBar', (l) => l.length), 1);
      assert.equal(await page.$eval('#errBar', (p) => getComputedStyle(p).zIndex), '99999');
    } finally { await context.close(); }
  });

  test('a render failure keeps the boot panel with its failure line and shows the error', async () => {
    // The footer reads the version stamp; making that read throw breaks a real redraw.
    const breakFooter = () => {
      Object.defineProperty(window, 'APP_VERSION', { configurable: true, set() {}, get() { throw new Error('boom <i>x</i>'); } });
    };
    const { page, errors, context } = await openRaw(env.server.url, breakFooter);
    try {
      await page.waitForSelector('#errBar');
      assert.ok(errors.some((e) => /boom/.test(e.message)));
      assert.match(await page.$eval('#errBar', (p) => p.textContent), /^⚠ خطأ في التطبيق:\n(Uncaught )?Error: boom <i>x<\/i>/);
      const msg = await page.$eval('#bootMsg', (m) => m.innerText);
      const lines = msg.split('\n').filter(Boolean);
      assert.deepEqual(lines.slice(0, 5), ['جارٍ التحميل…', '١ · الصفحة حُمّلت', '٢ · الكود الرئيسي بدأ', '٣ · تحميل البيانات المحفوظة', '٤ · رسم الشاشات']);
      assert.equal(lines[5], 'فشل رسم الشاشات: boom <i>x</i>');
      assert.equal(await page.$eval('#bootMsg b', (b) => [b.textContent, getComputedStyle(b).color].join('|')), 'فشل رسم الشاشات: boom <i>x</i>|rgb(252, 165, 165)');
      // The stall note follows once the panel's timer has run.
      await page.waitForFunction(() => /Loading stopped here|توقّف التحميل هنا/.test(document.getElementById('bootMsg').textContent), null, { timeout: 10000 });
      assert.match(await page.$eval('#bootMsg', (m) => m.innerText), /توقّف التحميل هنا\.\nانسخ هذه الأسطر وأرسلها\.$/);
    } finally { await context.close(); }
  });

  test('a finished start-up never shows the stall note', async () => {
    const { page, context } = await openRaw(env.server.url, () => {
      // Keep the panel's element after removal to see whether the timer still writes into it.
      const orig = Element.prototype.removeChild;
      Element.prototype.removeChild = function (c) { if (c.id === 'bootPanel') window.__removedBoot = c; return orig.call(this, c); };
    });
    try {
      await page.waitForFunction(() => !!window.__removedBoot);
      await page.waitForTimeout(4500);
      assert.doesNotMatch(await page.evaluate(() => window.__removedBoot.textContent), /توقّف|stopped/);
    } finally { await context.close(); }
  });
});

describe('frame', () => {
  test('tabs switch views; the active tab alone carries on', async () => {
    const { page, errors, context } = await openApp(env.browser, env.server.url);
    try {
      const state = () => page.evaluate(() => ({
        on: [...document.querySelectorAll('.tab.on')].map((t) => t.dataset.t),
        shown: ['pieces', 'sheets', 'pricing', 'quote', 'settings', 'result'].filter((v) => !document.getElementById('v-' + v).classList.contains('hide')),
      }));
      assert.deepEqual(await state(), { on: ['pieces'], shown: ['pieces'] });
      for (const t of ['sheets', 'pricing', 'quote', 'settings', 'result', 'result', 'pieces']) {
        await page.click(`.tab[data-t="${t}"]`);
        assert.deepEqual(await state(), { on: [t], shown: [t] }, `after ${t}`);
      }
      await page.evaluate(() => window.__plankoraTest.showTab('settings'));
      assert.deepEqual(await state(), { on: ['settings'], shown: ['settings'] });
      assert.deepEqual(errors.map(String), []);
    } finally { await context.close(); }
  });

  test('opening the pricing or result tab redraws it; other tabs are left as drawn', async () => {
    const { page, errors, context } = await openApp(env.browser, env.server.url);
    try {
      const mark = (id) => page.evaluate((i) => { document.getElementById(i).innerHTML = '<i id="stale"></i>'; }, id);
      const stale = (id) => page.evaluate((i) => !!document.querySelector(`#${i} #stale`), id);
      const cases = [
        // [view marked, tab opened, result before, still stale after]
        ['prOut', 'pricing', null, false],
        ['v-result', 'result', null, true],
        ['v-result', 'result', { error: 'engine failed' }, false],
        ['v-sheets', 'sheets', { error: 'engine failed' }, true],
        ['v-settings', 'settings', null, true],
      ];
      for (const [id, tab, result, keeps] of cases) {
        await page.click('.tab[data-t="pricing"]');
        await page.evaluate((r) => window.__plankoraTest.setResult(r), result);
        await mark(id);
        await page.click(`.tab[data-t="${tab}"]`);
        assert.equal(await stale(id), keeps, `${tab} with result ${JSON.stringify(result)}`);
      }
      assert.deepEqual(errors.map(String), []);
    } finally { await context.close(); }
  });

  test('footer follows the brand name, the header and title do not', async () => {
    const { page, context } = await openApp(env.browser, env.server.url);
    try {
      const foot = (brand) => page.evaluate((b) => {
        const t = window.__plankoraTest;
        if (b === undefined) delete t.S.brand; else t.S.brand = b;
        t.renderAll();
        return [document.getElementById('appfoot').textContent, document.getElementById('appName').textContent, document.title];
      }, brand);
      for (const [brand, text] of [
        [{ app: 'Plankora' }, 'Plankora 1.2.13'],
        [{ app: '<i>Stone</i> & Co' }, '<i>Stone</i> & Co 1.2.13'],
        [{ app: '' }, 'Plankora 1.2.13'],
        [{}, 'Plankora 1.2.13'],
        [undefined, 'Plankora 1.2.13'],
      ]) {
        assert.deepEqual(await foot(brand), [text, 'Plankora', 'Plankora — محسّن قص الألواح'], JSON.stringify(brand));
      }
    } finally { await context.close(); }
  });

  test('dialog box: a click inside keeps it, the backdrop closes it', async () => {
    const { page, context } = await openApp(env.browser, env.server.url);
    try {
      await page.evaluate(() => {
        document.getElementById('modalBody').innerHTML = '<p id="probe">hello</p>';
        document.getElementById('modal').classList.remove('hide');
      });
      const open = () => page.$eval('#modal', (m) => !m.classList.contains('hide'));
      await page.click('#probe');
      assert.equal(await open(), true);
      await page.mouse.click(8, 850);
      assert.equal(await open(), false);
    } finally { await context.close(); }
  });

  test('blocked storage: the banner warns in the interface language, the page still works', async () => {
    const { page, errors, context } = await openRaw(env.server.url, blockStorage);
    try {
      await page.waitForFunction(() => !document.getElementById('bootPanel'));
      assert.deepEqual(errors.map(String), []);
      const strip = () => page.$eval('#bannerStrip', (s) => [s.className, s.textContent, !!s.querySelector('svg path')]);
      const [cls, text, icon] = await strip();
      assert.equal(cls, 'bannerbar warn2');
      assert.equal(text, 'المتصفح يمنع الحفظ لهذا الملف — عملك يبقى في هذه الجلسة فقط. استعمل نسخة ويندوز أو احفظ مشروعك.');
      assert.ok(icon);
      await page.click('#langBtn');
      assert.match((await strip())[1], /^Storage is blocked for this file/);
      await page.click('.tab[data-t="sheets"]');
      assert.equal(await page.$eval('#v-sheets', (v) => v.classList.contains('hide')), false);
      await page.emulateMedia({ media: 'print' });
      assert.equal(await page.$eval('#bannerStrip', (s) => getComputedStyle(s).display), 'none', 'the warning never prints');
    } finally { await context.close(); }
  });

  test('storage that works shows no banner', async () => {
    const { page, context } = await openApp(env.browser, env.server.url, { storage: STATE() });
    try {
      assert.equal(await page.$eval('#bannerStrip', (s) => s.classList.contains('hide')), true);
    } finally { await context.close(); }
  });
});

describe('icons and colours', () => {
  test('ico draws Lucide outlines, sized or not; unknown names draw nothing', async () => {
    const { page, context } = await openApp(env.browser, env.server.url);
    try {
      const r = await page.evaluate(() => {
        const { ico } = window.__plankoraTest;
        const box = document.createElement('div');
        box.className = 'mini';
        document.body.appendChild(box);
        const probe = (name, size) => {
          box.innerHTML = ico(name, size);
          const s = box.firstElementChild;
          const rc = s.getBoundingClientRect();
          return { kids: s.childElementCount, w: rc.width, h: rc.height, vb: s.getAttribute('viewBox'), stroke: s.getAttribute('stroke'), sw: s.getAttribute('stroke-width'), fill: s.getAttribute('fill') };
        };
        const names = ['check', 'copy', 'down', 'eraser', 'eye', 'eyeOff', 'fit', 'grid', 'image', 'layers', 'minus', 'paste', 'pencil', 'play', 'plus', 'printer', 'save', 'sheet', 'sliders', 'stop', 'trash', 'upload', 'warn', 'x'];
        return { all: names.map((n) => probe(n).kids), warn: probe('warn'), sized: probe('warn', '28'), unknown: probe('nope'), unknownSized: probe('nope', 20) };
      });
      assert.ok(r.all.every((k) => k > 0), 'every icon has an outline');
      assert.deepEqual([r.warn.vb, r.warn.stroke, r.warn.sw, r.warn.fill], ['0 0 24 24', 'currentColor', '2', 'none']);
      assert.deepEqual([r.warn.w, r.warn.h], [14, 14], 'small buttons give icons 14px');
      assert.deepEqual([r.sized.w, r.sized.h], [28, 28]);
      assert.deepEqual([r.unknown.kids, r.unknown.w], [0, 14]);
      assert.deepEqual([r.unknownSized.kids, r.unknownSized.w, r.unknownSized.h], [0, 20, 20]);
    } finally { await context.close(); }
  });

  test('TH reads the screen and print values, and falls back without the style sheet', async () => {
    const { page, context } = await openApp(env.browser, env.server.url);
    try {
      const th = () => page.evaluate(() => window.__plankoraTest.TH());
      const screen = await th();
      assert.deepEqual(screen, {
        bg: '#F8FAFC', free: '#F1F5F9', freeS: '#94A3B8', hatch: '#CBD5E1', wasteS: '#B91C1C', wasteT: '#B91C1C',
        off: '#E0F2FE', offS: '#0284C7', offT: '#075985', def: '#FEE2E2', defS: '#B91C1C', ink: '#0F172A', acc: '#059669',
      });
      await page.emulateMedia({ media: 'print' });
      const print = await th();
      assert.deepEqual([print.bg, print.free, print.freeS, print.hatch, print.ink], ['#fff', '#F8FAFC', '#64748B', '#94A3B8', '#0F172A']);
      await page.emulateMedia({ media: 'screen' });
      await page.evaluate(() => { for (const s of document.styleSheets) s.disabled = true; });
      assert.deepEqual(await th(), screen);
    } finally { await context.close(); }
  });
});

describe('layout', () => {
  test('narrow-screen rules start at 640px', async () => {
    const { page, context } = await openApp(env.browser, env.server.url, { viewport: { width: 641, height: 800 } });
    try {
      const probe = () => page.evaluate(() => {
        const go = document.getElementById('goBtn').getBoundingClientRect();
        const nav = document.querySelector('nav').getBoundingClientRect();
        return { sp: getComputedStyle(document.documentElement).getPropertyValue('--sp').trim(), goFullWidth: Math.abs(go.width - nav.width) < 1 };
      });
      assert.deepEqual(await probe(), { sp: '14px', goFullWidth: false });
      await page.setViewportSize({ width: 640, height: 800 });
      assert.deepEqual(await probe(), { sp: '9px', goFullWidth: true });
    } finally { await context.close(); }
  });

  test('English mirrors the layout: head cells start where their cells start; text areas stay left to right', async () => {
    const { page, context } = await openApp(env.browser, env.server.url, { storage: STATE({ lang: 'en' }) });
    try {
      const r = await page.evaluate(() => {
        const probe = document.createElement('div');
        probe.innerHTML = '<table><thead><tr><th id="pth">h</th></tr></thead><tbody><tr><td id="ptd">d</td></tr></tbody></table><textarea id="pta"></textarea>';
        document.getElementById('v-pieces').appendChild(probe);
        const cs = (id) => getComputedStyle(document.getElementById(id));
        const go = document.getElementById('goBtn').getBoundingClientRect();
        const tabs = [...document.querySelectorAll('.tab')].map((t) => t.getBoundingClientRect());
        return {
          dir: document.documentElement.dir, body: getComputedStyle(document.body).direction,
          th: [cs('pth').textAlign, cs('pth').direction] + ' / ' + [cs('ptd').textAlign, cs('ptd').direction], ta: [cs('pta').direction, cs('pta').textAlign],
          // The run button keeps its automatic right margin: in English it follows the last tab.
          goAfterTabs: go.left > Math.max(...tabs.map((t) => t.right)) && go.left - Math.max(...tabs.map((t) => t.right)) < 20,
        };
      });
      assert.deepEqual(r, { dir: 'ltr', body: 'ltr', th: 'start,ltr / start,ltr', ta: ['ltr', 'left'], goAfterTabs: true });
    } finally { await context.close(); }
  });

  test('narrow screens: the defect editor covers the window; reduced motion stops transitions', async () => {
    const { page, context } = await openApp(env.browser, env.server.url, { viewport: { width: 390, height: 844 } });
    try {
      const rect = await page.evaluate(() => {
        document.getElementById('modalBody').innerHTML = '<div class="defed" id="pdef">editor</div>';
        document.getElementById('modal').classList.remove('hide');
        const e = document.getElementById('pdef');
        const r = e.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height, getComputedStyle(e).zIndex];
      });
      assert.deepEqual(rect, [0, 0, 390, 844, '62']);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      const t = await page.evaluate(() => ['.tab', '#goBtn', '#progBar'].map((s) => getComputedStyle(document.querySelector(s)).transitionDuration));
      assert.deepEqual(t, ['0s', '0s', '0s']);
    } finally { await context.close(); }
  });

  test('print: A4 pages without the screen-only frame', async () => {
    const { page, context } = await openApp(env.browser, env.server.url);
    try {
      await page.emulateMedia({ media: 'print' });
      const hidden = await page.evaluate(() => ['header', 'nav', '#goBtn', '#bannerStrip', '#appfoot', '#langBtn', '#modal', '#prog']
        .filter((s) => { const e = document.querySelector(s); return e && getComputedStyle(e).display !== 'none'; }));
      assert.deepEqual(hidden, []);
      const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
      const boxes = [...pdf.matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)].map((m) => [Math.round(m[1]), Math.round(m[2])]);
      assert.ok(boxes.length > 0);
      for (const b of boxes) assert.deepEqual(b, [595, 842], 'A4 in points');
    } finally { await context.close(); }
  });

  test('print: pattern cards stand two to a page after the lists', async () => {
    const { page, context } = await openApp(env.browser, env.server.url);
    try {
      const pages = async (cards) => {
        await page.evaluate((n) => {
          const card = '<div class="slab"><div class="slabhead"><b>card</b></div><div style="height:40mm"></div></div>';
          // Warnings and boxes between the lists and the cards must not shift the pairing.
          document.getElementById('v-result').innerHTML = '<div class="box">summary</div><div class="warn">w</div>' +
            card + '<div class="ok">ok</div>' + Array.from({ length: n - 1 }, () => card).join('');
          document.querySelector('.tab[data-t="result"]').click();
        }, cards);
        const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
        return pdf.match(/\/Type\s*\/Page(?![s\w])/g).length;
      };
      for (const [cards, expected] of [[1, 2], [2, 2], [3, 3], [5, 4]]) {
        assert.equal(await pages(cards), expected, `${cards} cards`);
      }
    } finally { await context.close(); }
  });

  test('screenshots in both languages, wide and narrow', async () => {
    mkdirSync(SHOTS, { recursive: true });
    for (const lang of ['ar', 'en']) {
      for (const [w, h] of [[1280, 860], [390, 844]]) {
        // The first start, with the default project; English through the language button.
        const { page, errors, context } = await openApp(env.browser, env.server.url, { viewport: { width: w, height: h } });
        try {
          if (lang === 'en') await page.click('#langBtn');
          await page.evaluate(() => document.fonts.ready);
          await page.emulateMedia({ reducedMotion: 'reduce' });
          await page.screenshot({ path: join(SHOTS, `frame-${lang}-${w}x${h}.png`) });
          assert.deepEqual(errors.map(String), []);
        } finally { await context.close(); }
      }
    }
  });
});
