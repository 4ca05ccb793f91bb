// The language button in a real page: the frame's texts and direction switch, and the choice is kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser, openApp } from './lib.mjs';

const env = sharedBrowser();

const frame = (page) => page.evaluate(() => ({
  lang: document.documentElement.lang,
  dir: document.documentElement.dir,
  body: document.body.style.direction,
  tabs: [...document.querySelectorAll('.tab')].map((t) => t.textContent),
  go: document.getElementById('goBtn').textContent.trim(),
  goIcon: !!document.querySelector('#goBtn svg'),
  btn: document.getElementById('langBtn').textContent,
  tip: document.getElementById('langBtn').title,
  tagline: document.getElementById('tagline').textContent,
  stored: JSON.parse(localStorage.getItem('plankora_v4') || '{}').lang,
}));

const AR = {
  lang: 'ar', dir: 'rtl', body: 'rtl', tabs: ['القطع', 'الألواح', 'التسعير', 'عرض السعر', 'الإعدادات', 'النتيجة'],
  go: 'احسب التوزيع', goIcon: true, btn: 'EN', tip: 'اللغة', tagline: 'أقلّ هدر · قصّ قابل للتنفيذ · بلا إنترنت',
};
const EN = {
  lang: 'en', dir: 'ltr', body: 'ltr', tabs: ['Parts', 'Slabs', 'Pricing', 'Quotation', 'Settings', 'Result'],
  go: 'Optimize', goIcon: true, btn: 'ع', tip: 'Language', tagline: 'Less waste · Cuts you can actually make · Works offline',
};

test('the language button switches the frame, saves the choice, and a reload keeps it', async () => {
  const { context, page, errors } = await openApp(env.browser, env.server.url);
  try {
    const { stored: _, ...start } = await frame(page);
    assert.deepEqual(start, AR);
    await page.click('#langBtn');
    assert.deepEqual(await frame(page), { ...EN, stored: 'en' });
    await page.reload();
    await page.waitForFunction(() => !document.getElementById('bootPanel'));
    assert.deepEqual(await frame(page), { ...EN, stored: 'en' });
    await page.click('#langBtn');
    assert.deepEqual(await frame(page), { ...AR, stored: 'ar' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('an odd stored unit shows as millimetres in Arabic, never as its raw text', async () => {
  const state = { lang: 'ar', pieces: [{ id: 'p1_aaaa', w: 10, h: 10, qty: 1 }], sheets: [{ id: 's1_bbbb', w: 330, h: 160, qty: 1 }], settings: { unit: '<i>inch</i>' } };
  const { context, page, errors } = await openApp(env.browser, env.server.url, { storage: state });
  try {
    const heads = await page.evaluate(() => [...document.querySelectorAll('#st thead th')].slice(0, 2).map((th) => th.textContent));
    assert.deepEqual(heads, ['الطول (مم)', 'العرض (مم)']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
