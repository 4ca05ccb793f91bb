// Element lookup, escaping, number readers and part colours: the page's smallest helpers.
export const $ = (id) => document.getElementById(id);
export const esc = (v) => (v == null ? '' : String(v)).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
export function num(v) { const m = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(v == null ? '' : String(v)); const n = m ? Number(m[0]) : 0; return Number.isFinite(n) ? n : 0; }
