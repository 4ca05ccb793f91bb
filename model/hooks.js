// The one way a change reaches the screen: a module that changes the state asks through `UI` for
// what depends on it to be drawn again. The entries belong to the views and the shell, above this
// floor; the composition root (ui/shell/main.js) fills them in, so no view imports another.
const noop = () => {};
export const UI = {
  renderAll: noop, renderPieces: noop, renderSheets: noop, renderResult: noop, priceOut: noop,
  renderBanners: noop, showTab: noop, minMetrics: () => false, recalcMetrics: noop,
  say: async () => {}, ico: () => '',
  // What the result page shows of the pricing view: the price of a result, the quotation block.
  priceResult: () => ({ pa: {}, pr: { orderTotal: () => 0 } }), quoteBlock: () => '',
};
