// The run driver: Calculate, ticks, progress, Stop, and re-measuring a result.
export function installRunButton() {}
export function recalcMetrics() {}
