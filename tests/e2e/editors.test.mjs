// The input editors driven as a user would: keyboard, pointer, paste, file choice, reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serveDist, openApp } from './lib.mjs';

let browser, server;
before(async () => { browser = await launch(); server = await serveDist(); });
after(async () => { await browser?.close(); await server?.close(); });

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('plankora_v4') || 'null'));
const piece = (o) => ({ label: '', w: '', h: '', qty: '', orient: 'auto', shape: 'rect', notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start', ...o });
const sheet = (o) => ({ label: '', w: 330, h: 160, qty: 5, cost: 0, enabled: true, defects: [], ...o });
const state = (o = {}) => ({
  project: '', lang: 'en',
  settings: { unit: 'سم', mode: 'saw', kerf: 0.5, trim: 1, allowRotation: true, cutDir: 'auto', minOffcutL: 120, minOffcutW: 60, remnantsFirst: true, defectsFirst: true, maxStages: 2 },
  pieces: Array.from({ length: 3 }, (_, i) => piece({ id: `p${i + 1}_test` })),
  sheets: [sheet({ id: 's1_test' })],
  ...o,
});

async function open(o = {}, opts = {}) {
  const app = await openApp(browser, server.url, { storage: state(o), ...opts });
  app.dialogs = [];
  app.page.on('dialog', async (d) => {
    app.dialogs.push({ type: d.type(), message: d.message() });
    const a = app.answer ?? {};
    if (d.type() === 'prompt') await (a.prompt === null ? d.dismiss() : d.accept(a.prompt ?? d.defaultValue()));
    else if (d.type() === 'confirm') await (a.confirm === false ? d.dismiss() : d.accept());
    else await d.accept();
  });
  return app;
}

const cell = (page, row, c) => page.locator(`#pt tbody tr:nth-child(${row}) [data-c="${c}"]`);
const modalOpen = (page) => page.evaluate(() => !document.getElementById('modal').classList.contains('hide'));
const tab = (page, name) => page.click(`nav .tab[data-t="${name}"]`);

test('a kitchen order typed with the keyboard is saved and comes back after a reload', async () => {
  const { page, context, errors } = await open();
  await cell(page, 1, 0).click();
  // Enter walks along the row and on to the next; the last row grows by one.
  for (const row of [['290', '64', '2'], ['120', '60', '1'], ['75.5', '60', '3']]) {
    for (const v of row) { await page.keyboard.type(v); await page.keyboard.press('Enter'); }
  }
  assert.equal(await page.locator('#pt tbody tr').count(), 4);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.c), '0');
  // Up never steps a number, and goes to the row above in the same column.
  await page.keyboard.press('ArrowUp');
  assert.equal(await cell(page, 3, 0).inputValue(), '75.5');
  assert.equal(await page.evaluate(() => document.activeElement.closest('tr').rowIndex), 3);
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.c), '1');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.c), '2', 'no wrap at the end of a row');
  await cell(page, 1, 0).click();
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.closest('tr').rowIndex), 1, 'nothing above the first row');
  // The summary follows without a rebuild: the field keeps the focus.
  await cell(page, 2, 2).fill('');
  await cell(page, 2, 2).type('4');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.c), '2');
  const sum = await page.locator('#v-pieces .sum').innerText();
  assert.match(sum, /3\s+types/);
  assert.match(sum, /9\s+parts/);
  const s = await stored(page);
  assert.deepEqual(s.pieces.slice(0, 3).map((p) => [p.w, p.h, p.qty, p.label]),
    [['290', '64', '2', '290×64'], ['120', '60', '4', '120×60'], ['75.5', '60', '3', '75.5×60']]);
  await page.reload();
  await page.waitForSelector('#pt tbody tr');
  assert.equal(await cell(page, 3, 0).inputValue(), '75.5');
  assert.equal(await cell(page, 2, 2).inputValue(), '4');
  assert.deepEqual(errors, []);
  await context.close();
});

test('in Arabic ArrowLeft moves forward; Down on the last row adds a row in the same column', async () => {
  const { page, context } = await open({ lang: 'ar' });
  await cell(page, 3, 1).click();
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.c), '2');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.locator('#pt tbody tr').count(), 4);
  assert.equal(await page.evaluate(() => [document.activeElement.closest('tr').rowIndex, document.activeElement.dataset.c].join()), '4,1');
  // "Down a column" starts from the last cell that had the focus.
  await page.click('#colDown');
  assert.equal(await page.evaluate(() => [document.activeElement.closest('tr').rowIndex, document.activeElement.dataset.c].join()), '5,1');
  await context.close();
});

test('row buttons, the options dialog and the columns that follow the rows', async () => {
  const pieces = [
    piece({ id: 'pa_1', label: 'Island top', w: '200', h: '90', qty: '1' }),
    piece({ id: 'pb_2', w: '120', h: '60', qty: '2', label: '120×60' }),
    piece({ id: 'pc_3', w: '50', h: '50', qty: '' }),
  ];
  const { page, context, errors } = await open({ pieces });
  assert.equal(await page.locator('#pt th', { hasText: 'Notch length' }).count(), 0);
  assert.match(await page.locator('#v-pieces .sum').innerText(), /1 rows have valid sizes but zero quantity/);
  // Options: L shape with notches, a new length follows the automatic label only.
  for (const id of ['pa_1', 'pb_2']) {
    await page.click(`tr[data-id="${id}"] [data-act="opts"]`);
    assert.equal(await page.isVisible('#po-L'), false);
    await page.selectOption('#po-s', 'L');
    assert.equal(await page.isVisible('#po-L'), true);
    await page.fill('#po-w', '210');
    await page.fill('#po-nw', '100');
    await page.fill('#po-nh', '40');
    await page.click('#po-ok');
  }
  assert.equal(await page.locator('#pt th', { hasText: 'Notch length' }).count(), 1);
  assert.equal(await page.isDisabled('tr[data-id="pc_3"] [data-k="notchW"]'), true);
  let s = await stored(page);
  assert.deepEqual(s.pieces.slice(0, 2).map((p) => [p.label, p.w, p.shape, p.notchW, p.notchH]),
    [['Island top', '210', 'L', '100', '40'], ['210×60', '210', 'L', '100', '40']]);
  // Cancel and the backdrop write nothing.
  await page.click('tr[data-id="pa_1"] [data-act="opts"]');
  await page.fill('#po-q', '9');
  await page.click('#po-x');
  await page.click('tr[data-id="pa_1"] [data-act="opts"]');
  await page.fill('#po-q', '9');
  await page.mouse.click(5, 5);
  assert.equal(await modalOpen(page), false);
  assert.equal((await stored(page)).pieces[0].qty, '1');
  // A vein group shows its edge and alignment columns, enabled only in grouped rows; blanks are no group.
  await page.fill('tr[data-id="pb_2"] [data-k="group"]', '   ');
  assert.equal(await page.locator('#pt [data-k="veinEdge"]').count(), 0);
  await page.locator('tr[data-id="pb_2"] [data-k="group"]').type('v1');
  assert.equal(await page.locator('#pt [data-k="veinEdge"]').count(), 3);
  assert.equal(await page.isDisabled('tr[data-id="pa_1"] [data-k="veinEdge"]'), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.k), 'group', 'the field keeps the focus over the rebuild');
  // Off, duplicate (the copy stays off), delete.
  await page.click('tr[data-id="pa_1"] [data-act="off"]');
  assert.match(await page.locator('#v-pieces .sum').innerText(), /1\s+off/);
  // The totals are those of the rows that enter a run: neither the switched-off row (4.41 m², 16.8 m
  // with it) nor the one without a quantity.
  assert.match(await page.locator('#v-pieces .sum').innerText(), /^1\s+types · 2\s+parts · 1\s+off · 2\.52\s+m² · Total perimeter 10\.8\s+m/);
  await page.click('tr[data-id="pa_1"] [data-act="dup"]');
  s = await stored(page);
  assert.equal(s.pieces.length, 4);
  assert.equal(s.pieces[1].off, true);
  assert.equal(s.pieces[1].label, 'Island top');
  assert.notEqual(s.pieces[1].id, 'pa_1');
  assert.match(await page.locator('#v-pieces .sum').innerText(), /2\s+off/);
  for (let i = 0; i < 4; i++) await page.click('#pt tbody tr:first-child [data-act="del"]');
  assert.equal(await page.locator('#pt tbody tr').count(), 10);
  assert.deepEqual(errors, []);
  await context.close();
});

test('clear all asks first and says so when there is nothing to clear; rotation off hides orientation', async () => {
  const pieces = [piece({ id: 'pa_1', w: '100', h: '50', qty: '2' }), piece({ id: 'pb_2', w: '80', h: '40', qty: '1', off: true })];
  const st = state({ pieces });
  st.settings.allowRotation = false;
  const app = await openApp(browser, server.url, { storage: st });
  const { page, context } = app;
  const seen = [];
  let confirmAnswer = false;
  page.on('dialog', (d) => { seen.push(d.message()); return confirmAnswer ? d.accept() : d.dismiss(); });
  assert.equal(await page.locator('#pt [data-k="orient"]').count(), 0);
  assert.match(await page.locator('#v-pieces').innerText(), /Rotation is off/);
  await page.click('#clrAll');
  await page.waitForTimeout(100);
  assert.match(seen[0], /^1 part types will be permanently cleared/);
  assert.equal((await stored(page)).pieces.length, 2);
  confirmAnswer = true;
  await page.click('#clrAll');
  await page.waitForFunction(() => document.querySelectorAll('#pt tbody tr').length === 10);
  await page.click('#clrAll');
  await page.waitForTimeout(100);
  assert.equal(seen[2], 'There are no parts to clear.');
  await context.close();
});

test('markup typed or stored anywhere shows as text and never runs', async () => {
  const bad = '<img src=x onerror="window.__ran=1">';
  const quoted = `"><img src=x onerror="window.__ran=1">`;
  const pieces = [piece({ id: quoted, label: bad, w: '100', h: quoted, qty: '1', group: quoted, shape: quoted })];
  const sheets = [sheet({ id: quoted, w: '330', h: '160', qty: quoted, defects: [{ slabNo: quoted, x: 0, y: 0, w: bad, h: 5 }] })];
  const { page, context, errors } = await open({ project: bad, pieces, sheets });
  await page.fill('#projName', `${bad}<script>window.__ran=1</script>`);
  await tab(page, 'sheets');
  await page.click('[data-act="draw"]');
  await page.click('#gX');
  await tab(page, 'pieces');
  await page.click('#impBtn');
  await page.setInputFiles('#csvFile', { name: `${bad}.csv`, mimeType: 'text/csv', buffer: Buffer.from('290,64,1\n') });
  await page.waitForFunction(() => /read/.test(document.getElementById('impMsg').textContent));
  assert.match(await page.locator('#impMsg').innerText(), /<img src=x/);
  await page.fill('#imp', `${bad}\t290\t64\t2`);
  await page.click('#addImp');
  await tab(page, 'settings');
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.equal(await page.inputValue('#projName').catch(() => null) ?? bad, `${bad}<script>window.__ran=1</script>`);
  const s = await stored(page);
  assert.equal(s.pieces.find((p) => p.label === bad && p.w === 290)?.qty, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a pasted block replaces the list and a CSV file with a byte order mark appends to it', async () => {
  const pieces = [piece({ id: 'pa_1', w: '100', h: '50', qty: '1' }), piece({ id: 'pb_2', w: '', h: '50', qty: '3', label: 'Kept?' })];
  const { page, context, errors } = await open({ pieces });
  await page.click('#impBtn');
  await page.click('#doImp');
  assert.match(await page.locator('#impMsg').innerText(), /No valid rows/);
  assert.equal(await modalOpen(page), true);
  const block = ['Description\tLength\tWidth\tQty', 'Kitchen counter\t290\t64\t2', '\t120\t60\t1', '', 'Island\tabc\t60\t1', '210\t90\t2.5\tL\tvertical\t100\t40\tv1'].join('\r\n');
  await page.locator('#imp').fill(block);
  const msg = await page.locator('#impMsg').textContent();
  assert.match(msg, /3\s+types · 6\s+parts/);
  assert.match(msg, /\(2 skipped\)/);
  assert.match(msg, /First rows: 290×64 × 2 {2}· {2}120×60 × 1 {2}· {2}210×90 × 3/);
  await page.click('#doImp');
  assert.equal(await modalOpen(page), false);
  let s = await stored(page);
  assert.equal(s.pieces.length, 10);
  assert.deepEqual(s.pieces.slice(0, 3).map((p) => [p.label, p.w, p.h, p.qty, p.shape, p.orient, p.notchW, p.notchH, p.group]), [
    ['Kitchen counter', 290, 64, 2, 'rect', 'auto', 0, 0, ''],
    ['120×60', 120, 60, 1, 'rect', 'auto', 0, 0, ''],
    ['210×90', 210, 90, 3, 'L', 'v', 100, 40, 'v1'],
  ]);
  assert.equal(await page.locator('#pt th', { hasText: 'Notch length' }).count(), 1);
  // Imported sizes are numbers; editing one keeps the automatic label following.
  await cell(page, 2, 0).fill('125');
  assert.equal((await stored(page)).pieces[1].label, '125×60');
  // Append from a file in UTF-8 with a byte order mark: Arabic header skipped, the first line read like the others.
  const csv = '\uFEFFالوصف,الطول,العرض,الكمية\r\nرف,80,40,4\r\n';
  await page.click('#impBtn');
  await page.setInputFiles('#csvFile', { name: 'list.csv', mimeType: 'text/csv', buffer: Buffer.from(csv, 'utf8') });
  await page.waitForFunction(() => /read/.test(document.getElementById('impMsg').textContent));
  assert.equal(await page.locator('#impMsg').innerText(), 'File "list.csv" read — 2 lines. Press "Import".');
  assert.equal(await page.inputValue('#imp'), csv.slice(1).replace(/\r\n/g, '\n'), 'the byte order mark is gone');
  await page.click('#addImp');
  s = await stored(page);
  assert.deepEqual(s.pieces.slice(0, 4).map((p) => [p.label, String(p.w), String(p.qty)]),
    [['Kitchen counter', '290', '2'], ['125×60', '125', '1'], ['210×90', '210', '3'], ['رف', '80', '4']]);
  assert.equal(s.pieces.length, 10);
  // A file without a byte order mark whose first line is data.
  await page.click('#impBtn');
  await page.setInputFiles('#csvFile', { name: 'plain.csv', mimeType: 'text/csv', buffer: Buffer.from('60;30;2\n', 'utf8') });
  await page.waitForFunction(() => /read/.test(document.getElementById('impMsg').textContent));
  await page.click('#doImp');
  s = await stored(page);
  assert.deepEqual([s.pieces[0].w, s.pieces[0].h, s.pieces[0].qty, s.pieces.length], [60, 30, 2, 10]);
  assert.deepEqual(errors, []);
  await context.close();
});

/** Client point of a slab coordinate in the defect editor's drawing. */
async function slabPoint(page, x, y) {
  return page.evaluate(([x, y]) => {
    const svg = document.getElementById('gsvg');
    const r = svg.getBoundingClientRect();
    const vb = svg.viewBox.baseVal;
    const g = svg.querySelector('g');
    const m = /translate\(([\d.]+),([\d.]+)\)/.exec(g.getAttribute('transform'));
    return { x: r.left + ((x + Number(m[1])) / vb.width) * r.width, y: r.top + ((y + Number(m[2])) / vb.height) * r.height };
  }, [x, y]);
}

test('defects drawn with the mouse and typed from the tape are stored per numbered slab', async () => {
  const sheets = [sheet({ id: 's1_test', qty: 5, defects: [{ slabNo: 1, x: 10, y: 15, w: 20, h: 10 }, { x: 12, y: 15, w: 20, h: 10 }, { slabNo: 2, x: 0, y: 0, w: 5, h: 5 }, { slabNo: 'abc', x: 200, y: 100, w: 5, h: 5 }, { slabNo: -2, x: 300, y: 100, w: 5, h: 5 }] })];
  const app = await open({ sheets });
  const { page, context, errors } = app;
  await tab(page, 'sheets');
  // Slabs 1 and 2 carry defects (no number, an unreadable one or one below 1 all mean slab 1): the question proposes 3.
  assert.equal(await page.locator('tr.defrow').count(), 2);
  assert.match(await page.locator('tr.defrow[data-no="1"]').innerText(), /4\s+defect area/);
  app.answer = { prompt: '٣' };
  await page.click('[data-act="defect"]');
  await page.waitForSelector('#gsvg');
  assert.equal(app.dialogs[0].message, 'Which slab in this type has the defect (1 – 5):');
  assert.match(await page.locator('.defed h3').innerText(), /#\s*1\b/, 'Arabic-Indic digits are no slab number: slab 1');
  // Slab 1 opens with its grid-aligned defects as marked cells and the odd one as an exact defect.
  assert.equal(await page.locator('#gsvg .gdef').count(), 3);
  assert.equal(await page.locator('#gsvg .gdefx').count(), 1);
  await page.click('#gX');
  app.answer = { prompt: '9' };
  await page.click('[data-act="defect"]');
  await page.waitForSelector('#gsvg');
  assert.match(await page.locator('.defed h3').innerText(), /#\s*5\b/);
  // Drag across three cells on the top row, then one more stroke from a clear cell.
  const a = await slabPoint(page, 52, 52), b = await slabPoint(page, 66, 52);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 6 });
  await page.mouse.up();
  assert.match(await page.locator('#gInfo').innerText(), /1\s+defect regions: #1 x=50 y=50 \(20×5\)/);
  // Dragging from a marked cell clears.
  const c = await slabPoint(page, 53, 53), d = await slabPoint(page, 58, 53);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(d.x, d.y, { steps: 3 });
  await page.mouse.up();
  assert.match(await page.locator('#gInfo').innerText(), /#1 x=60 y=50 \(10×5\)/);
  // Typed: outside the slab is refused, the last one fits exactly to the edge.
  await page.fill('#gnx', '320'); await page.fill('#gny', '0'); await page.fill('#gnw', '10.01'); await page.fill('#gnh', '5');
  await page.click('#gAdd');
  assert.match(await page.locator('#gNumErr').innerText(), /slab 330 × 160 cm/);
  await page.fill('#gnw', '10');
  await page.fill('#gnx', '٣٢٠');
  await page.click('#gAdd');
  assert.equal(await page.isVisible('#gNumErr'), false);
  await page.fill('#gnx', '100'); await page.fill('#gny', '100'); await page.fill('#gnw', '3,5'); await page.fill('#gnh', '2');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#gsvg .gdefx').count(), 2);
  await page.click('#gInfo [data-gx="1"]');
  assert.equal(await page.locator('#gsvg .gdefx').count(), 1);
  await page.click('#gZi');
  await page.click('#gZi');
  assert.equal(await page.locator('#gZv').innerText(), '200%');
  await page.click('#gOk');
  assert.equal(await modalOpen(page), false);
  const s = await stored(page);
  assert.equal(s.sheets[0].defects.length, 7, 'the other slabs keep their defects');
  assert.deepEqual(s.sheets[0].defects.filter((x) => x.slabNo === 5), [
    { slabNo: 5, x: 60, y: 50, w: 10, h: 5 }, { slabNo: 5, x: 320, y: 0, w: 10, h: 5 },
  ]);
  await page.reload();
  await tab(page, 'sheets');
  assert.deepEqual(await page.locator('tr.defrow').evaluateAll((rs) => rs.map((r) => r.dataset.no)), ['1', '2', '5']);
  // Applying an empty editor removes the slab's defects and its row.
  await page.click('tr.defrow[data-no="2"] [data-act="draw"]');
  await page.click('#gClr');
  await page.click('#gOk');
  assert.deepEqual(await page.locator('tr.defrow').evaluateAll((rs) => rs.map((r) => r.dataset.no)), ['1', '5']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a large marking asks first; no keeps every mark in the editor', async () => {
  const sheets = [sheet({ id: 's1_test', w: 20, h: 10, qty: 1 })];
  const app = await open({ sheets });
  const { page, context } = app;
  await tab(page, 'sheets');
  app.answer = { prompt: '1', confirm: false };
  await page.click('[data-act="defect"]');
  await page.waitForSelector('#gsvg');
  for (const [x, y] of [[1, 1], [6, 1], [1, 6], [6, 6]]) {
    const p = await slabPoint(page, x, y);
    await page.mouse.click(p.x, p.y);
  }
  await page.click('#gOk');
  await page.waitForTimeout(100);
  assert.match(app.dialogs.at(-1).message, /cover 50% of the slab/);
  assert.equal(await page.isVisible('#gsvg'), true);
  assert.equal(await page.locator('#gsvg .gdef').count(), 1);
  assert.equal((await stored(page)).sheets[0].defects.length, 0);
  // When the question falls back to the in-page dialog it takes the box over; its Cancel brings the editor back.
  await page.evaluate(() => { window.confirm = () => { throw new Error('refused'); }; });
  await page.click('#gOk');
  await page.click('#ciNo');
  await page.waitForSelector('#gsvg');
  assert.equal(await modalOpen(page), true);
  assert.equal(await page.locator('#gsvg .gdef').count(), 1);
  await page.click('#gOk');
  await page.click('#ciOk');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hide'));
  assert.deepEqual((await stored(page)).sheets[0].defects, [{ slabNo: 1, x: 0, y: 0, w: 10, h: 10 }]);
  await context.close();
});

test('slab types: add, size, count, switch off and delete', async () => {
  const sheets = [sheet({ id: 's1_test', label: 'Grey stock', qty: 30 })];
  const app = await open({ sheets });
  const { page, context, errors } = app;
  await tab(page, 'sheets');
  assert.match(await page.locator('#v-sheets .sum').innerText(), /30\s+slabs available · 158\.40 m²/);
  await page.fill('#st tbody tr[data-id="s1_test"] [data-k="w"]', '300');
  await page.click('#addSheet');
  const second = page.locator('#st tbody tr[data-id]:not(.defrow)').nth(1);
  await second.locator('[data-k="qty"]').fill('0');
  await page.click('#st tbody tr[data-id="s1_test"] [data-k="enabled"]');
  let s = await stored(page);
  assert.deepEqual(s.sheets.map((t) => [t.label, t.w, t.qty, t.enabled]), [['300×160', '300', 30, false], ['', 330, '0', true]]);
  await page.reload();
  await tab(page, 'sheets');
  assert.match(await page.locator('#v-sheets .sum').innerText(), /^0\s+slabs available · 0\.00 m²/);
  // No size means no editor, only the plain alert.
  await second.locator('[data-k="w"]').fill('');
  await second.locator('[data-act="defect"]').click();
  await page.waitForTimeout(100);
  assert.deepEqual(app.dialogs.map((d) => [d.type, d.message]), [['alert', 'Enter the slab size first.']]);
  assert.equal(await modalOpen(page), false);
  for (let i = 0; i < 2; i++) await page.click('#st tbody tr:first-child [data-act="del"]');
  assert.equal(await page.locator('#st tbody tr').count(), 0);
  s = await stored(page);
  assert.deepEqual(s.sheets, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('settings: modes, unit, switches, minimums and reset; everything survives a reload', async () => {
  const st = state({ project: 'Kitchen', pieces: [piece({ id: 'pa_1', w: '100', h: '50', qty: '1' })] });
  delete st.settings.remnantsFirst;
  delete st.settings.defectsFirst;
  st.settings.maxStages = 4;
  const app = await openApp(browser, server.url, { storage: st });
  const { page, context, errors } = app;
  let answer = false;
  page.on('dialog', (d) => (answer ? d.accept() : d.dismiss()));
  await tab(page, 'settings');
  assert.equal(await page.isChecked('#st-rem'), false);
  assert.equal(await page.isChecked('#st-def'), true);
  assert.equal(await page.isChecked('#st-planprt'), true);
  assert.equal(await page.inputValue('#st-maxst'), '0');
  assert.equal((await stored(page)).settings.maxStages, 4);
  await page.selectOption('#st-mode', 'jet');
  assert.equal(await page.inputValue('#st-kerf'), '1');
  assert.match(await page.locator('#v-settings').innerText(), /Gap between parts/);
  assert.equal(await page.locator('#st-maxst').count(), 0);
  assert.equal(await page.locator('#st-planprt').count(), 0);
  await page.fill('#st-trim', '1.5');
  await page.fill('#st-ol', '100');
  await page.check('#st-rem');
  await page.selectOption('#st-unit', 'مم');
  await tab(page, 'pieces');
  assert.match(await page.locator('#pt thead').innerText(), /Length \(mm\)/);
  assert.equal(await cell(page, 1, 0).inputValue(), '100');
  await page.reload();
  await tab(page, 'settings');
  assert.deepEqual(await page.evaluate(() => ['st-mode', 'st-kerf', 'st-trim', 'st-ol', 'st-unit'].map((id) => document.getElementById(id).value)),
    ['jet', '1', '1.5', '100', 'مم']);
  assert.equal(await page.isChecked('#st-rem'), true);
  await page.selectOption('#st-mode', 'saw');
  assert.equal(await page.inputValue('#st-kerf'), '0.5');
  await page.selectOption('#st-maxst', '3');
  assert.equal((await stored(page)).settings.maxStages, '3');
  // Reset: no keeps everything; yes brings the defaults back and keeps the language.
  await page.click('#resetAll');
  await page.waitForTimeout(100);
  assert.equal((await stored(page)).project, 'Kitchen');
  answer = true;
  await page.click('#resetAll');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('plankora_v4')).project === '');
  const s = await stored(page);
  assert.equal(s.lang, 'en');
  assert.equal(s.pieces.length, 10);
  assert.deepEqual([s.sheets.length, s.sheets[0].w, s.sheets[0].h, s.sheets[0].qty], [1, 330, 160, 30]);
  assert.deepEqual([s.settings.mode, s.settings.unit, s.settings.maxStages], ['saw', 'سم', 2]);
  assert.equal(await page.inputValue('#st-kerf'), '0.5');
  assert.deepEqual(errors, []);
  await context.close();
});

test('on a narrow screen the defect editor covers the window', async () => {
  const app = await open({ lang: 'ar' }, { viewport: { width: 390, height: 844 } });
  const { page, context } = app;
  await tab(page, 'sheets');
  app.answer = { prompt: '1' };
  await page.click('[data-act="defect"]');
  await page.waitForSelector('.defed');
  const box = await page.locator('.defed').boundingBox();
  assert.ok(box.x <= 1 && box.y <= 1 && box.width >= 389, JSON.stringify(box));
  assert.equal(await page.locator('#pt').isVisible(), false);
  // Fingers: a tap toggles one cell; a second finger during a stroke undoes it and zooms instead.
  const touch = (type, id, p) => page.evaluate(([type, id, x, y]) => {
    document.getElementById('gsvg').dispatchEvent(new PointerEvent(type, { pointerId: id, pointerType: 'touch', clientX: x, clientY: y, bubbles: true, cancelable: true, isPrimary: id === 1 }));
  }, [type, id, p.x, p.y]);
  const a = await slabPoint(page, 12, 12), b = await slabPoint(page, 40, 12), far = await slabPoint(page, 150, 80);
  await touch('pointerdown', 1, a);
  await touch('pointerup', 1, { x: a.x + 3, y: a.y });
  assert.equal(await page.locator('#gsvg .gdef').count(), 1);
  await touch('pointerdown', 1, b);
  await touch('pointermove', 1, { x: b.x + 4, y: b.y });
  assert.equal(await page.locator('#gsvg .gdef').count(), 1, 'a finger within 6 pixels has not begun a stroke');
  await touch('pointermove', 1, { x: b.x + 30, y: b.y });
  assert.equal(await page.locator('#gsvg .gdef').count(), 3, 'the start cell and the cell under the finger');
  await touch('pointerdown', 2, far);
  assert.equal(await page.locator('#gsvg .gdef').count(), 1, 'the first finger\'s marks vanish');
  await touch('pointermove', 2, { x: far.x + 120, y: far.y + 60 });
  assert.notEqual(await page.locator('#gZv').innerText(), '100%');
  await touch('pointerup', 2, far);
  await touch('pointermove', 1, { x: b.x + 60, y: b.y });
  await touch('pointerup', 1, b);
  assert.equal(await page.locator('#gsvg .gdef').count(), 1, 'the finger left after a pinch marks nothing');
  await context.close();
});

test('a project file opens through the settings tab, also the same file twice', async () => {
  const app = await open();
  const { page, context, errors } = app;
  await tab(page, 'settings');
  const project = state({ project: 'Opened', lang: 'ar', pieces: [piece({ id: 'pz_1', w: '10', h: '20', qty: '1' })] });
  const file = { name: 'p.json', mimeType: 'application/json', buffer: Buffer.from('\uFEFF' + JSON.stringify(project), 'utf8') };
  for (let i = 1; i <= 2; i++) {
    await tab(page, 'pieces');
    await page.fill('#projName', 'typed');
    await tab(page, 'settings');
    await page.setInputFiles('#fileIn', file);
    await page.waitForFunction(() => document.getElementById('projName').value === 'Opened');
    await page.waitForTimeout(100);
    assert.equal(app.dialogs.filter((d) => d.message === 'Project opened.').length, i);
  }
  const s = await stored(page);
  assert.equal(s.project, 'Opened');
  assert.equal(s.pieces.length, 1);
  assert.equal(s.lang, 'en', 'the interface language stays');
  assert.deepEqual(errors, []);
  await context.close();
});

test('empty, unreadable and huge values are kept as typed and break nothing', async () => {
  const pieces = [
    piece({ id: 'pa_1', w: 'abc', h: '60', qty: '2' }),
    piece({ id: 'pb_2', w: '100', h: '50', qty: '1e400' }),
    piece({ id: 'pc_3', w: '1e300', h: '1e300', qty: '99999999999999999999' }),
  ];
  const sheets = [sheet({ id: 's1_test', w: '1e9', h: '1e9', qty: '', defects: [{ slabNo: 1, x: 0, y: 0, w: 5e8, h: 5e8 }] })];
  const { allowRotation, ...settings } = state().settings;
  const app = await open({ pieces, sheets, settings });
  const { page, context, errors } = app;
  // A state without the rotation switch turns nothing, so it offers no orientation either.
  assert.equal(await page.locator('#pt [data-k="orient"]').count(), 0);
  assert.match(await page.locator('#v-pieces').innerText(), /Rotation is off/);
  // "1e400" reads as the whole number 1; overflowing sums show as ∞.
  assert.match(await page.locator('#v-pieces .sum').innerText(), /^2\s+types · 100000000000000000000\s+parts · ∞ m²/);
  await cell(page, 1, 0).fill('');
  await cell(page, 1, 0).type('99999999999999999999999');
  assert.equal((await stored(page)).pieces[0].w, '99999999999999999999999');
  await tab(page, 'sheets');
  assert.match(await page.locator('#v-sheets .sum').innerText(), /^0\s+slabs available/);
  app.answer = { prompt: '1' };
  await page.click('[data-act="defect"]');
  await page.waitForSelector('#gsvg');
  assert.equal(await page.locator('#gsvg .gdef').count(), 0);
  assert.equal(await page.locator('#gsvg .gdefx').count(), 1);
  await page.click('#gOk');
  await page.waitForTimeout(100);
  assert.equal((await stored(page)).sheets[0].defects.length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('edits that steer the cutting drop a shown result; minimums, print option and new rows keep it', async () => {
  const pieces = [piece({ id: 'pa_1', w: '100', h: '50', qty: '3' })];
  const { page, context, errors } = await open({ pieces, sheets: [sheet({ id: 's1_test', qty: 3 })] });
  const shown = () => page.evaluate(() => /Slabs used/.test(document.getElementById('v-result').textContent));
  const run = async () => {
    await page.click('#goBtn');
    await page.waitForFunction(() => /Slabs used/.test(document.getElementById('v-result').textContent), null, { timeout: 20000 });
  };
  await run();
  await tab(page, 'settings');
  const before = await page.locator('#v-result').textContent();
  await page.fill('#st-ol', '500');
  assert.equal(await shown(), true, 'a new minimum re-measures the result');
  assert.notEqual(await page.locator('#v-result').textContent(), before);
  await page.click('#st-planprt');
  assert.equal(await shown(), true);
  await page.fill('#st-kerf', '0.6');
  assert.equal(await shown(), false, 'a new kerf drops the result');
  await run();
  await tab(page, 'pieces');
  await page.click('#addRows');
  await page.fill('#projName', 'Villa');
  assert.equal(await shown(), true);
  await cell(page, 1, 2).fill('2');
  assert.equal(await shown(), false, 'a new quantity drops the result');
  await run();
  await tab(page, 'sheets');
  await page.click('#st tbody tr[data-id="s1_test"] [data-k="enabled"]');
  assert.equal(await shown(), false, 'switching a slab type off drops the result');
  await page.click('#st tbody tr[data-id="s1_test"] [data-k="enabled"]');
  await run();
  await tab(page, 'settings');
  await page.selectOption('#st-mode', 'jet');
  assert.equal(await shown(), false, 'a mode switch drops the result');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the defect editor\'s grid and hints follow the unit; typed numbers show as entered', async () => {
  const cases = [
    // unit, language, slab, whole columns × rows, edge hint expected, hint words
    { unit: 'مم', lang: 'en', w: 3300, h: 1600, cells: [66, 32], edge: false, hint: /Each square is 50 mm\./ },
    { unit: 'مم', lang: 'ar', w: 3320, h: 1600, cells: [67, 32], edge: 'المربعات الطرفية أصغر لأن المقاس لا يقبل القسمة على ٥٠.', hint: /كل مربع ٥٠ مم\./ },
    { unit: 'سم', lang: 'en', w: 332, h: 160, cells: [67, 32], edge: 'Edge squares are smaller because the size is not divisible by 5.', hint: /Each square is 5 cm\./ },
  ];
  for (const k of cases) {
    const st = state({ lang: k.lang, sheets: [sheet({ id: 's1_test', w: k.w, h: k.h, qty: 1 })] });
    st.settings.unit = k.unit;
    const app = await open(st);
    const { page, context, errors } = app;
    await tab(page, 'sheets');
    app.answer = { prompt: '1' };
    await page.click('[data-act="defect"]');
    await page.waitForSelector('#gsvg');
    const note = await page.locator('.defed p.note').innerText();
    assert.match(note, k.hint, note);
    if (k.edge) assert.ok(note.includes(k.edge), note);
    else assert.ok(!/divisible/.test(note), note);
    // One grid line between neighbouring columns and rows.
    const lines = await page.locator('#gsvg g[stroke-opacity="0.35"] line').count();
    assert.equal(lines, k.cells[0] - 1 + k.cells[1] - 1);
    if (k.unit === 'سم') {
      await page.fill('#gnx', '12.345'); await page.fill('#gny', '0'); await page.fill('#gnw', '2.5'); await page.fill('#gnh', '1');
      await page.click('#gAdd');
      assert.match(await page.locator('#gInfo').innerText(), /x=12\.345 y=0 \(2\.5×1\)/);
      await page.click('#gOk');
      assert.deepEqual((await stored(page)).sheets[0].defects, [{ slabNo: 1, x: 12.345, y: 0, w: 2.5, h: 1 }]);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('"Clear empty" keeps rows with a size or a description and refills an empty table', async () => {
  const pieces = [
    piece({ id: 'pa_1', w: '', h: '', qty: '4', label: '' }),
    piece({ id: 'pb_2', w: '', h: '60', qty: '' }),
    piece({ id: 'pc_3', w: '', h: '', label: 'Sill' }),
    piece({ id: 'pd_4', w: '0', h: 'x', label: '—' }),
    piece({ id: 'pe_5' }),
  ];
  const { page, context, errors } = await open({ pieces });
  // A length typed alone gives "—"; erased again, the row counts as empty.
  await cell(page, 5, 0).type('80');
  assert.equal((await stored(page)).pieces[4].label, '—');
  await cell(page, 5, 0).fill('');
  await page.click('#clrRows');
  assert.deepEqual((await stored(page)).pieces.map((p) => p.id), ['pb_2', 'pc_3']);
  for (const act of ['del', 'del']) await page.click(`#pt tbody tr:first-child [data-act="${act}"]`);
  assert.equal(await page.locator('#pt tbody tr').count(), 10);
  await page.click('#addRows');
  assert.equal(await page.locator('#pt tbody tr').count(), 20);
  await page.click('#clrRows');
  const s = await stored(page);
  assert.equal(s.pieces.length, 10);
  assert.ok(s.pieces.every((p) => p.w === '' && p.h === '' && p.label === ''));
  assert.deepEqual(errors, []);
  await context.close();
});
