#!/bin/sh
# Starts the real desktop program in a window (run under xvfb-run and dbus-run-session) and
# checks the bridge, the Save dialog and file writing, the single instance and stored state.
set -u
BIN=$(readlink -f "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
FAIL=0
PID=""
cleanup() { [ -n "$PID" ] && kill "$PID" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

check() { # name expected-line
  if grep -qF "SMOKE $2" "$LOG"; then echo "ok   - $1"; else echo "FAIL - $1 (wanted: SMOKE $2)"; FAIL=1; fi
}
wait_for() { # text seconds
  i=0
  while ! grep -qF "$1" "$LOG" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt $(($2 * 10)) ] && return 1; sleep 0.1
  done
}

LOG="$WORK/first.log"
PLANKORA_TEST_SCRIPT="$HERE/smoke-first.js" "$BIN" >"$LOG" 2>&1 &
PID=$!
wait_for "SMOKE save-dialog-open" 60 || { echo "FAIL - the page did not come up"; cat "$LOG"; exit 1; }

# Drive the Save dialog: type a full path into its name field and accept.
OUT="$WORK/out dir"; mkdir -p "$OUT"
WID=$(timeout 20 xdotool search --sync --onlyvisible --name "^Save$" | head -n1)
if [ -n "$WID" ]; then
  sleep 0.5
  xdotool windowfocus --sync "$WID" 2>/dev/null
  xdotool key ctrl+a
  xdotool type --delay 5 "$OUT/order.csv"
  sleep 0.3
  xdotool key Return
fi
wait_for "SMOKE done" 30

check "the boot panel goes" "booted true"
check "the engine answers inside the host" "engine 2"
check "hostBridge has its four members" "members core,dialog,fs,opener"
check "a call with the right key is answered" "right-key ok"
check "a call with a wrong key is refused" "wrong-key refused"
check "an ungranted command is refused" "ungranted refused"
check "writing to a path the dialog did not return is refused" "unchosen-write refused"
check "the link service opens https only" "http-link refused"
check "confirm returns a promise" "confirm-is-promise true"
check "the page takes the desktop route" "desktop-route true"
printf '\357\273\277part,\330\267\331\210\331\204\n"a, b",1\n' > "$WORK/expected.csv"
i=0; while ! cmp -s "$WORK/expected.csv" "$OUT/order.csv" && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
if cmp -s "$WORK/expected.csv" "$OUT/order.csv"; then echo "ok   - the written bytes are exact"; else echo "FAIL - the written bytes differ"; FAIL=1; fi

# A second launch hands over to the first and exits 0.
timeout 30 "$BIN" >"$WORK/second.log" 2>&1
RC=$?
if [ $RC -eq 0 ]; then echo "ok   - a second launch exits 0"; else echo "FAIL - a second launch exited $RC"; FAIL=1; fi
if wait_for "focus_existing_window" 10; then echo "ok   - the first window is brought forward"; else echo "FAIL - no hand-off reached the first window"; FAIL=1; fi

kill "$PID"; wait "$PID" 2>/dev/null; PID=""
LOG="$WORK/restart.log"
PLANKORA_TEST_SCRIPT="$HERE/smoke-restart.js" "$BIN" >"$LOG" 2>&1 &
PID=$!
wait_for "SMOKE done" 60
check "stored state survives a restart" "storage kept"

[ $FAIL -eq 0 ] && echo "host smoke: all passed" || { echo "host smoke: failures"; cat "$WORK/first.log"; }
exit $FAIL
