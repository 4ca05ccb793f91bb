// Redraw entry points that lower layers call and upper layers own; the composition root fills them in.
const noop = () => {};
export const UI = { renderAll: noop, renderResult: noop, priceOut: noop, renderBanners: noop, showTab: noop, say: async () => {}, ico: () => '' };
