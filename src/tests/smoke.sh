#!/bin/sh
# Starts the real desktop program in a window (run under xvfb-run and dbus-run-session) and
# checks the bridge, the Save dialog and file writing, downloads, the single instance and stored
# state. It needs the test host (plankora-test): the product has no PLANKORA_TEST_SCRIPT door.
set -u
BIN=$(readlink -f "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
# A home of its own, so a download that escaped the Save dialog would show there.
export HOME="$WORK/home" XDG_DOWNLOAD_DIR="$WORK/home/Downloads"
mkdir -p "$HOME/Downloads"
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

# Drives the next Save dialog: types a full path into its name field and accepts, or cancels.
save_as() { # path, "cancel", or "in:<folder>/" to keep the proposed name and put the folder before it
  WID=$(timeout 30 xdotool search --sync --onlyvisible --name "^Save$" | head -n1)
  [ -n "$WID" ] || { echo "FAIL - no Save dialog for $1"; FAIL=1; return; }
  sleep 0.5
  xdotool windowfocus --sync "$WID" 2>/dev/null
  if [ "$1" = cancel ]; then
    xdotool key Escape
  elif [ "${1#in:}" != "$1" ]; then
    xdotool key Home
    xdotool type --delay 5 "${1#in:}"
    sleep 0.3
    xdotool key Return
  else
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    sleep 0.3
    xdotool key Return
  fi
  i=0; while xdotool search --onlyvisible --name "^Save$" >/dev/null 2>&1 && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
}

LOG="$WORK/first.log"
OUT="$WORK/out dir"; mkdir -p "$OUT"
PLANKORA_TEST_SCRIPT="$HERE/smoke-first.js" "$BIN" >"$LOG" 2>&1 &
PID=$!
wait_for "SMOKE save-dialog-open" 90 || { echo "FAIL - the page did not come up"; cat "$LOG"; exit 1; }
save_as "$OUT/order.csv"
wait_for "SMOKE codepage-open" 60
save_as "$OUT/plan.dxf"
wait_for "SMOKE download-open" 60
save_as "$OUT/dl.txt"
wait_for "SMOKE download-cancel-open" 30
save_as cancel
wait_for "SMOKE done" 30
import -window root "$WORK/shot.png" 2>/dev/null && cp "$WORK/shot.png" "${SMOKE_SHOT:-/tmp/plankora-smoke.png}" 2>/dev/null

check "the boot panel goes" "booted true"
check "the engine answers inside the host" "engine 2"
check "hostBridge has its four members" "members core,dialog,fs,opener"
check "a call with the right key is answered" "right-key ok"
check "the message handler is out of page script's reach" "handler-hidden true undefined"
check "an ungranted command is refused" "ungranted refused"
check "writing to a path the dialog did not return is refused" "unchosen-write refused"
check "the link service opens https only" "http-link refused"
check "confirm returns a promise" "confirm-is-promise true"
check "the page takes the desktop route" "desktop-route true"
check "arguments of the wrong kind are refused" "wrong-kinds bad-request,bad-request,bad-request,bad-request"
check "the program goes on after them" "alive-after-wrong-kinds ok"
check "floods are refused (4 MiB message, deep nesting, unknown member, unchosen 30 MiB write)" "floods too-large,bad-request,bad-request,refused"
check "the window still answers after the floods" "alive-after-floods ok"
check "a page that replaces stringify, dispatchEvent and toJSON and listens sees no key" "key-private ok true true"
check "page script cannot read the clipboard" "clipboard-read not read"
i=0; while [ ! -s "$OUT/dl.txt" ] && [ $i -lt 50 ]; do i=$((i + 1)); sleep 0.1; done
if [ "$(cat "$OUT/dl.txt" 2>/dev/null)" = "downloaded through the dialog" ]; then echo "ok   - a download link is saved where the Save dialog said"; else echo "FAIL - the download was not written to the chosen path"; FAIL=1; fi
if [ -z "$(find "$HOME" -type f -name '*.txt' 2>/dev/null)" ] && [ ! -e "$OUT/cancelled.txt" ] && [ ! -e "$OUT/while-busy.txt" ]; then echo "ok   - downloads cancelled (in the dialog, or while one is open) write nothing"; else echo "FAIL - a download wrote a file nobody chose"; find "$HOME" -type f; FAIL=1; fi
printf '\357\273\277part,\330\267\331\210\331\204\n"a, b",1\n' > "$WORK/expected.csv"
i=0; while ! cmp -s "$WORK/expected.csv" "$OUT/order.csv" && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
if cmp -s "$WORK/expected.csv" "$OUT/order.csv"; then echo "ok   - the written bytes are exact"; else echo "FAIL - the written bytes differ"; FAIL=1; fi
printf '\341\346\315 1\n' > "$WORK/expected.dxf"
if cmp -s "$WORK/expected.dxf" "$OUT/plan.dxf"; then echo "ok   - a drawing's text is written in its code page"; else echo "FAIL - the drawing's bytes differ"; od -c "$OUT/plan.dxf" | head -3; FAIL=1; fi

# A second launch hands over to the first and exits 0.
timeout 30 "$BIN" >"$WORK/second.log" 2>&1
RC=$?
if [ $RC -eq 0 ]; then echo "ok   - a second launch exits 0"; else echo "FAIL - a second launch exited $RC"; FAIL=1; fi
if wait_for "focus_existing_window" 10; then echo "ok   - the first window is brought forward"; else echo "FAIL - no hand-off reached the first window"; FAIL=1; fi

kill "$PID"; wait "$PID" 2>/dev/null; PID=""
LOG="$WORK/restart.log"
# File names in Latin-1, so the path the dialog returns is not UTF-8 ; a file-size limit
# of 16 MiB (32768 blocks of 512 bytes), so a larger write fails half way as on a full disk .
( ulimit -f 32768; G_FILENAME_ENCODING=ISO-8859-1 PLANKORA_TEST_SCRIPT="$HERE/smoke-restart.js" exec "$BIN" ) >"$LOG" 2>&1 &
PID=$!
wait_for "SMOKE second-dialog-asked" 90
save_as "in:$OUT/"  # the page proposes "café.csv"; typing ASCII only keeps the é exact
wait_for "SMOKE failing-route-open" 60
save_as "$OUT/big.csv"
wait_for "SMOKE done" 90
import -window root "$WORK/shot2.png" 2>/dev/null && cp "$WORK/shot2.png" "${SMOKE_SHOT2:-/tmp/plankora-smoke-restart.png}" 2>/dev/null
check "stored state survives a restart" "storage kept"
check "a path that is not UTF-8 is written" "latin1-write ok"
check "a write that fails half way is reported" "oversized-write error"
check "the page tells the user (the copy box) when the host's write fails" "copy-box true"
LATIN1=$(printf '%s/caf\351.csv' "$OUT")
if [ "$(cat "$LATIN1" 2>/dev/null)" = old ]; then echo "ok   - the Latin-1 file holds its old contents whole"; else echo "FAIL - the Latin-1 file is missing or cut"; ls -la "$OUT"; FAIL=1; fi
if [ ! -e "$OUT/big.csv" ] && [ -z "$(ls -A "$OUT" | grep '\.part$')" ]; then echo "ok   - no cut file and no temporary file left"; else echo "FAIL - a cut or temporary file was left"; ls -la "$OUT"; FAIL=1; fi

[ $FAIL -eq 0 ] && echo "host smoke: all passed" || { echo "host smoke: failures"; cat "$WORK/first.log" "$WORK/restart.log"; }
exit $FAIL
