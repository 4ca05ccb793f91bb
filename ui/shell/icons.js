// Icons, drawing colours and tab switching.
export const ico = () => '';
export const TH = {};
export function showTab() {}
export function installTabs() {}
