// TEAM NOTE (the lead removes this line): before writing code, read /work/notes/rules.md and /work/notes/contract.md; both are binding.
// The application frame: full redraw, banners, footer and the one dialog box.
export function renderAll() {}
export function boot() {}
export function renderBanners() {}
export function renderFoot() {}
export function installBackdrop() {}
