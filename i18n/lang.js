// Text lookup, placeholder filling, unit words and the language switch.
export const T = (k) => k;
export function applyLang() {}
export function installLangButton() {}
