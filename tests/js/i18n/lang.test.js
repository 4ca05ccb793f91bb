// Text lookup, placeholder filling and the words that follow the interface language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { T, fill, UL, UM, UA, PCT, DG, isRTL, isJet } from '../../../i18n/lang.js';
import { applyLang } from '../../../ui/shell/language.js';
import { STR } from '../../../i18n/texts.js';
import { S, setS, DEF } from '../../../model/state.js';

const as = (patch, fn) => {
  const saved = S;
  setS({ ...JSON.parse(JSON.stringify(DEF)), ...patch });
  try { return fn(); } finally { setS(saved); }
};

test('T looks up the interface language, falls back to Arabic, then to the key', () => {
  const en = STR.en;
  en.__onlyAr = '';
  STR.ar.__onlyAr = 'عربي';
  try {
    as({ lang: 'en' }, () => {
      assert.equal(T('calc'), 'Optimize');
      assert.equal(T('__onlyAr'), 'عربي', 'an empty English text shows the Arabic one');
      assert.equal(T('noSuchKey'), 'noSuchKey');
      // Inherited members of the table are no keys.
      assert.equal(T('constructor'), 'constructor');
      assert.equal(T('toString'), 'toString');
    });
    for (const lang of ['ar', '', undefined, null, 'fr', 'constructor', '__proto__']) {
      as({ lang }, () => assert.equal(T('calc'), 'احسب التوزيع', String(lang)));
    }
  } finally {
    delete en.__onlyAr;
    delete STR.ar.__onlyAr;
  }
});

test('fill replaces known placeholders once and inserts values literally', () => {
  const cases = [
    ['L piece “{p}”', { p: '$& and $\' and {p}' }, 'L piece “$& and $\' and {p}”'],
    ['{a}-{b}', { a: '{b}', b: 'B' }, '{b}-B'],
    ['{n} rows, {m} left', { n: 3 }, '3 rows, {m} left'],
    ['{n-1} { n } {}', { 'n-1': 1, n: 2, '': 3 }, '{n-1} { n } {}'],
    ['{x} and {y}', { x: 2.5, y: 3 }, '2.5 and 3'],
    ['{n}', undefined, '{n}'],
    ['{toString}', {}, '{toString}'],
    [42, { n: 1 }, '42'],
  ];
  for (const [text, values, want] of cases) assert.equal(fill(text, values), want, String(text));
});

test('unit words, percent sign and direction follow the language', () => {
  const cases = [
    // lang, unit, UL, UM, UA, PCT, rtl
    ['en', 'سم', 'cm', 'm', 'm²', '%', false],
    ['en', 'مم', 'mm', 'm', 'm²', '%', false],
    ['en', 'inch', 'mm', 'm', 'm²', '%', false],
    ['ar', 'سم', 'سم', 'م', 'م²', '٪', true],
    ['ar', 'مم', 'مم', 'م', 'م²', '٪', true],
    // An odd stored unit is counted as millimetres, so it shows as such (and never as raw text).
    ['ar', '<b>x</b>', 'مم', 'م', 'م²', '٪', true],
    ['', undefined, 'مم', 'م', 'م²', '٪', true],
  ];
  for (const [lang, unit, ul, um, ua, pct, rtl] of cases) {
    as({ lang, settings: { unit } }, () => {
      assert.deepEqual([UL(), UM(), UA(), PCT(), isRTL()], [ul, um, ua, pct, rtl], `${lang} ${unit}`);
    });
  }
  as({ settings: undefined }, () => assert.equal(UL(), 'مم'));
});

test('DG folds Arabic-Indic digits only in the English interface', () => {
  as({ lang: 'en' }, () => {
    assert.equal(DG('٤٢ and ۴۲'), '42 and ۴۲');
    assert.equal(DG(STR.ar.addRows), '10 أسطر');
    assert.equal(DG(7), '7');
  });
  as({ lang: 'ar' }, () => {
    const input = { not: 'text' };
    assert.equal(DG(input), input);
    assert.equal(DG('٤٢'), '٤٢');
  });
});

test('isJet holds only for the waterjet mode', () => {
  for (const [settings, want] of [[{ mode: 'jet' }, true], [{ mode: 'saw' }, false], [{}, false], [undefined, false]]) {
    as({ settings }, () => assert.equal(isJet(), want));
  }
});

test('applyLang before the page exists does nothing', () => {
  assert.equal(typeof globalThis.document, 'undefined');
  assert.doesNotThrow(() => applyLang());
});
