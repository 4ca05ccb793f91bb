// TEAM NOTE (the lead removes this line): before writing code, read /work/notes/rules.md and /work/notes/contract.md; both are binding.
// Composition root: wires the layers together and runs the start-up tail.
import createPlankoraEngine from 'plankora-wasm';
import { initEngine } from '../../engine/web/engine.js';
import { UI } from '../../model/hooks.js';
import { probeStorage, load, installSaveOnLeave } from '../../model/storage.js';
import { installLangButton } from '../../i18n/lang.js';
import { renderAll, boot, renderBanners, installBackdrop } from './frame.js';
import { installTabs, showTab } from './icons.js';
import { installRunButton } from './run.js';
import { installPieces } from '../editors/pieces.js';
import { installSheets } from '../editors/sheets.js';
import { installQuote } from '../pricing/quote.js';
import { installBeforePrint } from '../results/cutorder.js';
import { renderResult } from '../results/result.js';
import { priceOut } from '../pricing/pricing.js';
import { say } from '../../files/dialogs.js';

Object.assign(UI, { renderAll, renderResult, priceOut, renderBanners, showTab, say });

initEngine(createPlankoraEngine);
probeStorage();
