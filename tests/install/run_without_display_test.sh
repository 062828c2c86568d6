#!/bin/sh
# scripts/run with neither DISPLAY nor WAYLAND_DISPLAY and no input: it says
# so in one line, runs the demonstration (the greeting through the simulated
# channel and back, then the console station receiving that recording) and
# ends by itself, successfully.
set -u
run=$1
build=$2
out=$(mktemp "${TMPDIR:-/tmp}/tessaro-run-XXXXXX")
trap 'rm -f "$out"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY sh "$run" "$build" </dev/null >"$out" 2>&1
status=$?
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
[ "$status" -eq 0 ] || fail "scripts/run ended with status $status"
[ "$(grep -c 'No display' "$out")" -eq 1 ] || fail "no single line saying there is no display"
grep -q "Hello from the MT63 transmitter, 1000 Hz long interleave." "$out" || fail "the greeting was not decoded"
grep -q "Starting: tessaro --console" "$out" || fail "the console station did not start"
# The console station received until the recording ended, then stopped
# reception and quit by itself. (What it decoded is not checked: it takes
# the recording in real time, and a busy machine costs it audio.)
sed -n '/Starting: tessaro --console/,$p' "$out" | grep -q "RX is ON" || fail "the console station did not receive"
sed -n '/Starting: tessaro --console/,$p' "$out" | tail -3 | grep -q "RX is OFF" || fail "the console station did not end its reception"
[ "$failed" -eq 0 ] || cat "$out"
exit "$failed"
