// The slab-type list.
export function renderSheets() {}
export function installSheets() {}
