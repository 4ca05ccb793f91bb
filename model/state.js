// TEAM NOTE (the lead removes this line): before writing code, read /work/notes/rules.md and /work/notes/contract.md; both are binding.
// The project state record, its defaults and the page's run state.
export let S = { project: '', lang: 'ar', settings: {}, pricing: {}, quote: {}, brand: {}, pieces: [], sheets: [] };
export function setS(next) { S = next; }
export let RESULT = null;
export function setResult(r) { RESULT = r; }
export let RUNINFO = null;
export function setRunInfo(r) { RUNINFO = r; }
export let BUSY = false;
export function setBusy(b) { BUSY = b; }
export let STOP = false;
export function setStop(b) { STOP = b; }
export function invalidate() {}
