// The pricing tab and the live price panel.
export function renderPricing() {}
export function priceOut() {}
