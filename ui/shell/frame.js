// The application frame: full redraw, banners and footer.
import { $, esc } from '../../model/util.js';
import { S } from '../../model/state.js';
import { STORE_OK } from '../../model/storage.js';
import { isRTL } from '../../i18n/lang.js';
import { applyLang } from './language.js';
import { ico } from '../common/icons.js';
import { renderPieces } from '../editors/pieces.js';
import { renderSheets } from '../editors/sheets.js';
import { renderSettings } from '../editors/settings.js';
import { renderPricing } from '../pricing/pricing.js';
import { renderQuote } from '../pricing/quote.js';
import { renderResult } from '../results/result.js';

/**
 * Appends one line to the boot panel; a failure line is bold in the failure colour. Without the
 * panel's script (a copy of the page, a test harness) there is nothing to write to.
 * @param {string} text
 * @param {boolean} [fail]
 */
export function bootLine(text, fail) {
  try {
    if (typeof window.__boot === 'function') window.__boot(text, fail);
  } catch { /* the boot panel is only a progress note */ }
}

/** Redraws every tab from `S`; any error goes on to the caller. */
export function renderAll() {
  applyLang();
  bootLine('٤ · رسم الشاشات');
  renderPieces();
  renderSheets();
  renderPricing();
  renderQuote();
  renderSettings();
  renderResult();
  renderFoot();
}

/** Completes start-up after the first full redraw. */
export function boot() {
  renderBanners();
  renderResult();
}

const STORE_WARN = {
  ar: 'المتصفح يمنع الحفظ لهذا الملف — عملك يبقى في هذه الجلسة فقط. استعمل نسخة ويندوز أو احفظ مشروعك.',
  en: 'Storage is blocked for this file — your work lasts this session only. Use the Windows app or save your project.',
};

export function renderBanners() {
  const strip = $('bannerStrip');
  if (!strip) return;
  if (!STORE_OK) {
    // The warning class replaces the others; the print template hides the strip by its id too.
    strip.className = 'bannerbar warn2';
    strip.innerHTML = `${ico('warn')}<span>${esc(STORE_WARN[isRTL() ? 'ar' : 'en'])}</span>`;
  } else {
    strip.classList.add('hide');
  }
}

export function renderFoot() {
  const foot = $('appfoot');
  if (!foot) return;
  const app = S && S.brand && S.brand.app != null && String(S.brand.app) !== '' ? S.brand.app : 'Plankora';
  const version = typeof window.APP_VERSION === 'undefined' || window.APP_VERSION == null ? '' : window.APP_VERSION;
  foot.innerHTML = `${esc(app)} ${esc(version)}`;
}
