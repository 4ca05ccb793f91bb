// The result page.
export function renderResult() {}
