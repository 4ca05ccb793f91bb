// The parts table and the part options dialog.
export function renderPieces() {}
export function installPieces() {}
