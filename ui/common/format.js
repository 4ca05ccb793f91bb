// Number formats shared by the views.

/** Fixed decimals: the nearest value, an exact tie away from zero; never "-0.0". */
export function fx(v, d) {
  const n = Number(v);
  const s = (Number.isFinite(n) ? n : 0).toFixed(d);
  return /^-0(\.0*)?$/.test(s) ? s.slice(1) : s;
}
