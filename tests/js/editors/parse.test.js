import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseRow, linesOf } from '../../../ui/editors/importrow.js';

const row = (o) => ({ label: `${o.w}×${o.h}`, shape: 'rect', orient: 'auto', notchW: 0, notchH: 0, group: '', qty: 1, ...o });

test('parseRow reads the columns with and without a description', () => {
  const cases = [
    ['Kitchen counter\t290\t64\t2', row({ label: 'Kitchen counter', w: 290, h: 64, qty: 2 })],
    ['\t290\t64\t2', row({ w: 290, h: 64, qty: 2 })],
    ['290\t64\t6', row({ w: 290, h: 64, qty: 6 })],
    ['290,64,6', row({ w: 290, h: 64, qty: 6 })],
    ['290;64;6', row({ w: 290, h: 64, qty: 6 })],
    ['290\t64', row({ w: 290, h: 64 })],
    ['290,64,2.5', row({ w: 290, h: 64, qty: 3 })],
    ['290,64,0.4', row({ w: 290, h: 64, qty: 1 })],
    ['290,64,-3', row({ w: 290, h: 64, qty: 1 })],
    ['290,64,lots', row({ w: 290, h: 64, qty: 1 })],
    ['12.5 cm, 64 cm, 1', row({ w: 12.5, h: 64 })],
    ['290,64,1,L,vertical,100,40,vein1', row({ w: 290, h: 64, shape: 'L', orient: 'v', notchW: 100, notchH: 40, group: 'vein1' })],
    ['290,64,1,L', row({ w: 290, h: 64, shape: 'L' })],
    ['290,64,1,دائري,أفقي', row({ w: 290, h: 64, shape: 'circle', orient: 'h' })],
    ['290,64,1,circle,Horizontal', row({ w: 290, h: 64, shape: 'circle', orient: 'h' })],
    ['290,64,1,زاوية,عمودي', row({ w: 290, h: 64, shape: 'L', orient: 'v' })],
    ['290,64,1,Circle Top', row({ w: 290, h: 64 })],
    ['290 , 64 , 3 ,,,', row({ w: 290, h: 64, qty: 3 })],
    ['<img src=x onerror=alert(1)>,290,64,1', row({ label: '<img src=x onerror=alert(1)>', w: 290, h: 64 })],
  ];
  for (const [line, want] of cases) assert.deepEqual(parseRow(line), want, line);
});

test('parseRow refuses headers, missing sizes and Arabic-Indic digits', () => {
  for (const line of ['Length,Width,Qty', 'الطول\tالعرض\tالكمية', 'وصف\tالطول\tالعرض\tالكمية', '٢٩٠\t٦٤\t٢', '290', '290,0,1',
    '0,64,1', 'Desc,290', ',,,', '', '   ', 'Top,abc,64,1', '-290,64,1']) {
    assert.equal(parseRow(line), null, JSON.stringify(line));
  }
});

test('linesOf trims the text and drops blank lines inside', () => {
  assert.deepEqual(linesOf('\n a,1\r\n\r\n b,2 \n\n'), ['a,1', ' b,2']);
  assert.deepEqual(linesOf(''), []);
});
