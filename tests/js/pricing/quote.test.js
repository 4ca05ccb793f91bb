import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, setS } from '../../../model/state.js';
import { qDiscount, qSubtotal, qTotal, qLineTotal, money } from '../../../ui/pricing/quote.js';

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
