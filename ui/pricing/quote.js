// The quotation and its document.
export function renderQuote() {}
export function installQuote() {}
