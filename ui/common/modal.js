// The one dialog box, which every view opens its dialogs in.
import { $ } from '../../model/util.js';

// The one dialog box: a dialog writes its whole content and shows the box; opening another
// replaces the content. A click on the backdrop closes whatever is open and runs none of its buttons.

/** @param {string} html */
export function openModal(html) {
  const body = $('modalBody');
  const box = $('modal');
  if (!body || !box) return null;
  body.innerHTML = html;
  box.classList.remove('hide');
  const inner = $('modalBox');
  if (inner) inner.scrollTop = 0;
  return body;
}

export function closeModal() {
  const box = $('modal');
  if (box) box.classList.add('hide');
}

export const modalOpen = () => {
  const box = $('modal');
  return !!box && !box.classList.contains('hide');
};

export function installBackdrop() {
  const bg = $('modalBg');
  if (bg) bg.addEventListener('click', closeModal);
  const box = $('modal');
  if (!box) return;
  // Escape closes whatever is open as a click on the backdrop does (a dialog that handles
  // Escape itself marks the key as handled).
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || !modalOpen()) return;
    e.preventDefault();
    if (bg) bg.click(); else closeModal();
  });
  watchModalFocus(box);
}

/** What has the focus, as a way to find it again once a redraw has replaced it. */
function focusKey(el) {
  if (!el || el === document.body || !el.isConnected) return null;
  const row = el.closest && el.closest('[data-id]');
  return { el, id: el.id || '', row: row ? row.getAttribute('data-id') : null, act: el.getAttribute('data-act') };
}

function refind(k) {
  if (!k) return null;
  if (k.el.isConnected) return k.el;
  if (k.id) return document.getElementById(k.id);
  if (k.row != null && k.act) {
    return [...document.querySelectorAll('[data-id]')].find((r) => r.getAttribute('data-id') === k.row)
      ?.querySelector(`[data-act="${k.act}"]`) || null;
  }
  return null;
}

/**
 * The dialog box takes the focus when it opens, is named by its heading, and gives the focus back
 * to what opened it when it closes, whichever dialog it held and however it was closed.
 */
function watchModalFocus(box) {
  const inner = $('modalBox');
  const body = $('modalBody');
  let lastOutside = null;
  let opener = null;
  let wasOpen = false;
  document.addEventListener('focusin', (e) => { if (!box.contains(e.target)) lastOutside = e.target; });
  const sync = () => {
    const open = modalOpen();
    if (inner && body) {
      const h = body.querySelector('h3');
      if (h) {
        if (!h.id) h.id = 'modalTitle';
        inner.setAttribute('aria-labelledby', h.id);
      } else inner.removeAttribute('aria-labelledby');
    }
    const a = document.activeElement;
    if (open && !wasOpen) {
      opener = focusKey(a && a !== document.body && !box.contains(a) ? a : lastOutside);
      if (inner && !box.contains(a)) inner.focus({ preventScroll: true });
    } else if (!open && wasOpen) {
      const back = refind(opener);
      opener = null;
      if (back && (!a || a === document.body || box.contains(a))) back.focus({ preventScroll: true });
    }
    wasOpen = open;
  };
  new MutationObserver(sync).observe(box, { attributes: true, attributeFilter: ['class'] });
  if (body) new MutationObserver(sync).observe(body, { childList: true });
}
