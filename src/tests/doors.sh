#!/bin/sh
# The test doors exist only in the test build: the product host has no PLANKORA_TEST_SCRIPT or
# PLANKORA_BENCH and grants no test command, the shipped page has no window.__plankoraTest;
# the test host and the test page have them.
set -u
HOST=$1 PAGE=$2 TEST_HOST=$3
FAIL=0
has() { grep -aqF "$2" "$1"; }
for s in PLANKORA_TEST_SCRIPT PLANKORA_BENCH test.stall test.saveOpen; do
  if has "$HOST" "$s"; then echo "FAIL - 5: the product host holds $s"; FAIL=1; else echo "ok   - 5: the product host has no $s"; fi
done
if has "$PAGE" __plankoraTest; then echo "FAIL - 5: the shipped page holds __plankoraTest"; FAIL=1; else echo "ok   - 5: the shipped page has no __plankoraTest"; fi
if has "$TEST_HOST" PLANKORA_TEST_SCRIPT; then echo "ok   - the test host has its door"; else echo "FAIL - the test host lacks PLANKORA_TEST_SCRIPT"; FAIL=1; fi
if has "$(dirname "$0")/../../build/page-test/index.html" __plankoraTest; then echo "ok   - the test page has its door"; else echo "FAIL - the test page lacks __plankoraTest"; FAIL=1; fi
exit $FAIL
