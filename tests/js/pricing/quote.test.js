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
  const cases = [[1234567.891, '1234567.89'], [0.125, '0.13'], [-0.125, '-0.13'], [' 7 ', '7.00'], ['7x', '0.00'], ['', '0.00'], [-0.001, '0.00'], [NaN, '0.00'],
    // A typed tie is a tie, though its binary value lies just below it.
    ['1.005', '1.01'], [1611.995, '1612.00'], [1e21, '1000000000000000000000.00'], [5e-7, '0.00']];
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

test('the printed sheet adds up: lines, subtotal, discount and total from the figures as printed', () => {
  // Each line as printed: quantity, unit price, line total; then the sums block.
  const figures = (h) => ({
    lines: [...h.matchAll(/<tr><td class="k-num">\d+<\/td><td>[^<]*<\/td><td>[^<]*<\/td>\s*<td class="k-num">([^<]*)<\/td><td class="k-num">([^<]*)<\/td><td class="k-num">([^<]*)<\/td><\/tr>/g)]
      .map((m) => m.slice(1, 4)),
    sums: [...h.slice(h.indexOf('qsum')).matchAll(/<b class="k-num">(-?)([\d.]+)<\/b>/g)].map((m) => m[2]),
  });
  const c = (t) => Math.round(Number(t) * 100);
  let seed = 7;
  const rnd = () => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return seed / 4294967296; };
  const cases = [
    // A document a client could not add up: 2250.28 − 112.51 printed 2137.76.
    [[{ d: 'Top', u: 'm²', q: '2.5', p: '600' }, { d: 'Edge', u: 'lm', q: '0.75', p: '1000.37' }], '5%'],
    [[{ d: 'a', u: '', q: '1.5', p: '10.335' }, { d: 'b', u: '', q: '3', p: '0.125' }], '1.005'],
  ];
  for (let n = 0; n < 300; n++) {
    const rows = Array.from({ length: 1 + Math.floor(rnd() * 6) }, (_, i) => ({
      d: `row ${i}`, u: '', q: String(Math.floor(rnd() * 5000) / 100), p: String(Math.floor(rnd() * 100000) / 1000),
    }));
    cases.push([rows, rnd() < 0.5 ? `${Math.floor(rnd() * 3000) / 100}%` : String(Math.floor(rnd() * 100000) / 1000)]);
  }
  for (const [rows, discount] of cases) {
    setS({ ...S, lang: 'en', quote: { logo: '', org: '', client: '', no: '', date: '2026-12-15', notes: '', showBrand: false, rows, discount } });
    const { lines, sums } = figures(quoteHTML());
    const what = `${JSON.stringify(rows)} ${discount}`;
    assert.equal(lines.length, rows.length, what);
    for (const [q, p, line] of lines) assert.equal(c(line), Math.round(Number(q) * c(p)), `${what}: ${q} × ${p} = ${line}`);
    const sub = lines.reduce((a, l) => a + c(l[2]), 0);
    assert.equal(c(sums[0]), sub, `${what}: subtotal`);
    const disc = sums.length === 3 ? c(sums[1]) : 0;
    assert.equal(c(sums[sums.length - 1]), Math.max(0, sub - disc), `${what}: total`);
    // The tab shows the same figures.
    assert.deepEqual([money(qSubtotal()), money(qDiscount()), money(qTotal())], [sums[0], sums.length === 3 ? sums[1] : '0.00', sums[sums.length - 1]], what);
  }
  setS({ ...S, quote: { rows: cases[0][0], discount: '5%' } });
  assert.deepEqual([money(qSubtotal()), money(qDiscount()), money(qTotal())], ['2250.28', '112.51', '2137.77']);
});
