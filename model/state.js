// The project state record, its defaults, the run state beside it, and the row rules that decide
// which part rows enter a run. Shared values are live `let` exports: importers always see the
// current record, and only the setters replace it.
import { num, whole, isOff } from './util.js';
import { UI } from './hooks.js';

// Ids made within one page load differ by the counter, ids of different loads by the random tail.
let counter = 0;
const ID_CHARS = '0123456789abcdefghijklmnopqrstuvwxyz';

/** A row id: prefix, counter, "_" and four random characters (p12_k3x9). */
export function uid(prefix) {
  counter += 1;
  let tail = '';
  for (let i = 0; i < 4; i++) tail += ID_CHARS[Math.floor(Math.random() * ID_CHARS.length)];
  return `${prefix}${counter}_${tail}`;
}

/** The automatic label of a row: its length × width as stored, or "—" until both are sizes. */
export function lblOf(row) {
  if (row && num(row.w) > 0 && num(row.h) > 0) return `${row.w}×${row.h}`;
  return '—';
}

/** The slab-type label of an older default, still found in stored states and project files. */
export const OLD_DEF_SHEET = 'كوارتز 330×160';

const BARE_SIZE = /^[0-9.]+×[0-9.]+$/;

/**
 * The name of a slab type. No table lets the user type one, so an empty label, the old Arabic
 * default and a size label left over from earlier sizes all give way to the current size.
 */
export function sheetLbl(type) {
  const label = type && type.label != null ? String(type.label) : '';
  if (label === '' || label === OLD_DEF_SHEET || label === '—' || BARE_SIZE.test(label)) {
    return lblOf({ w: num(type && type.w), h: num(type && type.h) });
  }
  return label;
}

/**
 * Gives every row its own id, where rows come in (a stored state, a project file, an import): the
 * first row of an id keeps it, a later row with the same id, or a row with none, gets a new one.
 * Two rows sharing an id would be one kind of part to the engine, so one of them would be lost
 * or laid at the other's size. Rows that are not records are left to the caller.
 * @param {object[]} rows changed in place
 * @param {string} prefix of new ids ("p" part rows, "s" slab types)
 * @returns {object[]} the same list
 */
export function uniqueIds(rows, prefix) {
  if (!Array.isArray(rows)) return rows;
  const seen = new Set();
  for (const r of rows) {
    if (!r || typeof r !== 'object') continue;
    if (typeof r.id !== 'string' || r.id === '' || seen.has(r.id)) {
      let id = uid(prefix);
      while (seen.has(id)) id = uid(prefix);
      r.id = id;
    }
    seen.add(r.id);
  }
  return rows;
}

/** A new, empty part row. */
export function EMPTY() {
  return {
    id: uid('p'), label: '', w: '', h: '', qty: '', orient: 'auto', shape: 'rect',
    notchW: '', notchH: '', group: '', veinEdge: 'w', veinAlign: 'start',
  };
}

const defaultSheet = () => ({ id: uid('s'), label: '', w: 330, h: 160, qty: 30, cost: 0, enabled: true, defects: [] });
const tenRows = () => Array.from({ length: 10 }, EMPTY);

/** The default project state. */
export const DEF = {
  project: '',
  lang: 'ar',
  brand: { app: 'Plankora', org: '', accent: '#B45309' },
  settings: {
    unit: 'سم', mode: 'saw', kerf: 0.5, trim: 1, allowRotation: true, cutDir: 'auto',
    minOffcutL: 120, minOffcutW: 60, remnantsFirst: true, defectsFirst: true, maxStages: 2,
  },
  pricing: {
    mode: 'auto', pricePerM2: 75, cutFee: 15, taxPct: 16, profit: 20, wasteOverride: '',
    rawInclTax: false, printPrices: true, slabPrice: '',
  },
  quote: {
    logo: '', org: '', client: '', no: '', date: '', notes: '', discount: '',
    withResult: false, printWithReport: false, showBrand: true,
    rows: [0, 1, 2].map(() => ({ d: '', u: '', q: '', p: '' })),
  },
  pieces: tenRows(),
  sheets: [defaultSheet()],
};

/** The state a page load starts from: the defaults with rows and a slab type of its own. */
function initialState() {
  const s = JSON.parse(JSON.stringify(DEF));
  s.pieces = tenRows();
  s.sheets = [defaultSheet()];
  return s;
}

/** The project state the whole page works on. */
export let S = initialState();
/**
 * Counts the changes of the inputs a run is computed from (an edit, a new state). A run notes it
 * when it takes its copies; a different count when it ends means its result describes inputs
 * that are gone.
 */
export let INPUTS = 0;
export function inputsChanged() { INPUTS += 1; }

/** Replaces the whole record (stored state loaded, project opened, reset). */
export function setS(next) { S = next; inputsChanged(); }

// Run state: never stored.
/** The last run's result, a record holding only `error` after a failed run, or null. */
export let RESULT = null;
export function setResult(r) { RESULT = r; }
/** What the last started run was given, or null. */
export let RUNINFO = null;
export function setRunInfo(r) { RUNINFO = r; }
/** True while a run is going. */
export let BUSY = false;
export function setBusy(b) { BUSY = b; }
/** True once Stop was pressed during the run. */
export let STOP = false;
export function setStop(b) { STOP = b; }

/**
 * Drops the result once any input it was computed from changes: a figure that looks right but
 * is not is worse than none.
 */
export function invalidate() {
  inputsChanged();
  if (RESULT == null) return;
  RESULT = null;
  UI.renderResult();
}

const rowsOf = () => (S && Array.isArray(S.pieces) ? S.pieces : []);
/** Whether a row has a length and a width above 0, and a quantity above 0. */
export const hasSize = (r) => !!r && num(r.w) > 0 && num(r.h) > 0;
export const hasQty = (r) => (whole(r.qty) ?? 0) > 0;

/** The rows that enter a run, in table order. */
export const validPieces = () => rowsOf().filter((r) => hasSize(r) && !isOff(r) && hasQty(r));

/** The rows with a size and a quantity, switched-off ones included (for counting and display). */
export const allValid = () => rowsOf().filter((r) => hasSize(r) && hasQty(r));

/** Rows with a size but no quantity above 0: reported rather than dropped in silence. */
export const zeroQtyRows = () => rowsOf().filter((r) => hasSize(r) && !isOff(r) && !hasQty(r));

// Any unit other than centimetres counts as millimetres.
const isCm = () => !!(S && S.settings) && S.settings.unit === 'سم';

/** An area in the project unit, in square metres. */
export const M2 = (area) => area / (isCm() ? 10000 : 1e6);

/** A length in the project unit, in metres. */
export const ML = (length) => length / (isCm() ? 100 : 1000);
