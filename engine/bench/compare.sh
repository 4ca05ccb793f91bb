#!/usr/bin/env bash
# Byte-identity check: runs a reference runner and a candidate on every bench job, the seeded
# sets and the anchors, and diffs their outputs.
#   engine/bench/compare.sh REF_ENGINE NEW_ENGINE [WORK_DIR]
# The reference outputs are kept in WORK_DIR/ref-<hash> and reused while the reference binary
# and the jobs are unchanged. Exit 0 only when every output is identical.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
REF=$(realpath "$1"); NEW=$(realpath "$2"); WORK=${3:-$ROOT/build/compare}
P=${COMPARE_JOBS:-6}
mkdir -p "$WORK"
[ -d "$WORK/jobs/seeded" ] || node "$ROOT/engine/bench/seeded-jobs.mjs" "$WORK/jobs/seeded" 100
[ -d "$WORK/jobs/anchors" ] || node "$ROOT/engine/bench/anchor-jobs.mjs" "$WORK/jobs/anchors" 100
mkdir -p "$WORK/jobs/fixtures" && cp "$ROOT"/engine/bench/jobs/*.json "$WORK/jobs/fixtures/"
# Kept per reference binary and job set.
REFOUT="$WORK/ref-$( (sha1sum "$REF"; cd "$WORK/jobs" && cat */*.json | sha1sum) | sha1sum | cut -c1-12)"
NEWOUT="$WORK/new"
rm -rf "$NEWOUT"
list=$(cd "$WORK/jobs" && ls */*.json)
run() { # engine outdir
  local eng=$1 out=$2
  (cd "$WORK/jobs" && for d in */; do mkdir -p "$out/$d"; done
   printf '%s\n' $list | xargs -P "$P" -I{} sh -c '"$0" run < "{}" > "$1/{}" 2>&1 || true' "$eng" "$out")
}
if [ ! -f "$REFOUT/.done" ]; then rm -rf "$REFOUT"; run "$REF" "$REFOUT"; touch "$REFOUT/.done"; fi
run "$NEW" "$NEWOUT"
n=0; bad=0
for f in $list; do
  n=$((n+1))
  if ! cmp -s "$REFOUT/$f" "$NEWOUT/$f"; then bad=$((bad+1)); echo "DIFFERS: $f"; fi
done
echo "compare: $n jobs, $bad differ"
[ "$bad" = 0 ]
