// The settings tab.
export function renderSettings() {}
