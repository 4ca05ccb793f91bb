// Composition root: wires the layers together and runs the start-up tail.
import createPlankoraEngine from 'plankora-wasm';
import { initEngine, engineReady, buildUnits } from '../../engine/web/engine.js';
import { UI } from '../../model/hooks.js';
import { S, RESULT, RUNINFO, setResult } from '../../model/state.js';
import { probeStorage, load, installSaveOnLeave } from '../../model/storage.js';
import { T } from '../../i18n/lang.js';
import { installLangButton } from './language.js';
import { renderAll, boot, renderBanners, bootLine } from './frame.js';
import { installBackdrop } from '../common/modal.js';
import { ico, TH } from '../common/icons.js';
import { installTabs, showTab } from './tabs.js';
import { installRunButton, minMetrics, recalcMetrics, warmUp } from './run.js';
import { installPieces, renderPieces } from '../editors/pieces.js';
import { installSheets, renderSheets } from '../editors/sheets.js';
import { installQuote, quoteHTML, quoteBlock } from '../pricing/quote.js';
import { priceResult } from '../pricing/price.js';
import { installBeforePrint } from '../results/cutorder.js';
import { renderResult } from '../results/result.js';
import { priceOut } from '../pricing/pricing.js';
import { say, reportHtml, download } from '../../files/dialogs.js';

Object.assign(UI, {
  renderAll, renderPieces, renderSheets, renderResult, priceOut, renderBanners, showTab,
  minMetrics, recalcMetrics, say, ico, priceResult, quoteBlock,
});

// Browser tests reach the running page through this one door, which only the test build
// (web/build.mjs --test) has.
// eslint-disable-next-line no-undef
if (typeof PLANKORA_TEST !== 'undefined' && PLANKORA_TEST) {
  window.__plankoraTest = {
    engineReady, buildUnits, ico, TH, showTab, renderAll, setResult,
    get S() { return S; },
    get RESULT() { return RESULT; },
    get RUNINFO() { return RUNINFO; },
    reportHtml,
    download,
    quoteHTML,
  };
}

const message = (e) => (e && e.message) || String(e);

initEngine(createPlankoraEngine);
probeStorage();
bootLine('٢ · الكود الرئيسي بدأ');

// Every listener exists before the stored state is loaded and before anything is drawn.
installTabs();
installPieces();
installSheets();
installQuote();
installRunButton();
installBeforePrint();
installSaveOnLeave();
installBackdrop();
installLangButton();

bootLine('٣ · تحميل البيانات المحفوظة');
try {
  load();
} catch (e) {
  // load falls back to the defaults by itself; start-up goes on with them.
  bootLine('فشل تحميل البيانات: ' + message(e), true);
}

try {
  renderAll();
} catch (e) {
  bootLine('فشل رسم الشاشات: ' + message(e), true);
  throw e;
}

try {
  boot();
} catch (e) {
  bootLine('فشل رسم الشاشات: ' + message(e), true);
  throw e;
}

if (typeof window.__bootDone === 'function') window.__bootDone();

const go = document.getElementById('goBtn');
if (go) go.innerHTML = `${ico('play')}<span>${T('calc')}</span>`;

// A failed start of the engine is reported by the run that waits for it.
engineReady().then(warmUp, () => {});
