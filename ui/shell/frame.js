// The application frame: full redraw, banners, footer and the one dialog box.
export function renderAll() {}
export function boot() {}
export function renderBanners() {}
export function renderFoot() {}
export function installBackdrop() {}
