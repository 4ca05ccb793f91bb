import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, setS } from '../../../model/state.js';
import { qDiscount, qSubtotal, qTotal, qLineTotal, money, qState, QROW, quoteHTML } from '../../../ui/pricing/quote.js';

const withQuote = (rows, discount) => setS({ ...S, quote: { rows, discount } });
const rowsOf = (sum) => [{ d: 'worktop', u: 'm²', q: '1', p: String(sum) }];

test('discount as an amount or a percentage', () => {
  const cases = [
    [250, '10%', 25, 225], [250, '10٪', 25, 225], [250, '300', 250, 0], [200, '150%', 300, 0],
    [250, '-20', 0, 250], [250, 'abc', 0, 250], [250, '', 0, 250], [250, '  12.5 ', 12.5, 237.5],
  ];
  for (const [sub, disc, dval, total] of cases) {
    withQuote(rowsOf(sub), disc);
    assert.equal(qSubtotal(), sub);
    assert.equal(qDiscount(), dval, `discount ${disc}`);
    assert.equal(qTotal(), total, `total with ${disc}`);
  }
});

test('line totals ignore negative or unreadable quantities and prices', () => {
  const cases = [[{ q: '-2', p: '10' }, 0], [{ q: '3', p: '2.5' }, 7.5], [{ q: 'x', p: '9' }, 0], [{ q: '2', p: '-1' }, 0], [undefined, 0]];
  for (const [r, want] of cases) assert.equal(qLineTotal(r), want, JSON.stringify(r));
});

test('money: two decimals, ties away from zero, no grouping', () => {
  const cases = [[1234567.891, '1234567.89'], [0.125, '0.13'], [-0.125, '-0.13'], [' 7 ', '7.00'], ['7x', '0.00'], ['', '0.00'], [-0.001, '0.00'], [NaN, '0.00']];
  for (const [v, want] of cases) assert.equal(money(v), want, String(v));
});

test('qState supplies the defaults and repairs a row list it cannot draw', () => {
  setS({ ...S, quote: undefined });
  assert.equal(qState().rows.length, 3);
  assert.equal(qState().showBrand, true);
  setS({ ...S, quote: { rows: [null, { d: 'kept', u: '', q: '1', p: '2' }, 'x'] } });
  assert.deepEqual(qState().rows, [QROW(), { d: 'kept', u: '', q: '1', p: '2' }, QROW()]);
});

test('the sheet prints only filled rows, numbered without gaps, and only what is set', () => {
  const sheet = (quote) => {
    setS({ ...S, lang: 'en', quote: { logo: '', org: 'Stone & Co', client: '', no: '', date: '', notes: '', discount: '', showBrand: true, ...quote } });
    return quoteHTML();
  };
  const rows = [
    { d: '', u: '', q: '', p: '' },
    { d: '  ', u: 'm²', q: '0', p: '' },
    { d: 'Sink cut-out', u: '', q: '', p: '' },
    { d: '', u: '', q: '-2', p: '10' },
  ];
  let h = sheet({ rows, discount: '-20', notes: 'line one\nline <two>', date: '2026-03-04' });
  const numbers = [...h.matchAll(/<tr><td class="k-num">(\d+)<\/td>/g)].map((m) => m[1]);
  assert.deepEqual(numbers, ['1', '2'], 'the empty rows are left off and the rest numbered 1, 2');
  assert.match(h, /<td class="k-num">-2<\/td>/, 'the quantity as typed');
  assert.ok(!h.includes('Discount'), 'no discount row for a discount of 0');
  assert.match(h, /line one<br>line &lt;two&gt;/);
  assert.match(h, /2026-03-04/);
  assert.match(h, /Stone &amp; Co/);
  assert.ok(!h.includes('Client name') && !h.includes('Quote no.'), 'no client or number line when none is set');
  assert.ok(h.includes('qbrand'));

  h = sheet({ rows, discount: '10', client: 'Villa', showBrand: false, logo: 'https://example.invalid/x.png' });
  assert.ok(h.includes(new Date().toISOString().slice(0, 10)), "an empty date prints today's UTC date");
  assert.match(h, /<b>Client name:<\/b> Villa/);
  assert.ok(!h.includes('qbrand') && !h.includes('<img'), 'no product line, and an address is never drawn');
});
