// Cut figures, the cut-order list and the before-print listener.
export function installBeforePrint() {}
