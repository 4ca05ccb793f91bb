// Local storage with a memory fallback; saving and loading the state.
export let STORE_OK = true;
export function probeStorage() {}
export function save() {}
export function saveNow() {}
export function load() {}
export function installSaveOnLeave() {}
