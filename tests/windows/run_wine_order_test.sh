#!/usr/bin/env bash
# Runs the message and timer ordering test (tests/platform/message_order_test.cpp),
# or another test of the Linux subset's that builds for Windows too (the socket seam's,
# net_socket_test), under Wine in a virtual X display: the system's own Win32 and
# Winsock answer the checks the Linux subset answers in platform.message_order and
# platform.net_socket.
#
# Usage: run_wine_order_test.sh [SOURCE_DIR [BUILD_DIR [PROGRAM]]]
#   SOURCE_DIR  the repository (default: two folders up from this script)
#   BUILD_DIR   an already configured Windows build folder; without it (or empty) the
#               script configures the "windows" preset into SOURCE_DIR/build/windows.
#               Only the test program is built in it.
#   PROGRAM     the test program's target (default: message_order_test)
# Exits 0 when every check passes, 1 when one fails, 77 (skipped) when a tool it needs
# is missing. Leaves the test's output and Wine's in BUILD_DIR/wine-order-test.
set -uo pipefail

# Nothing may hang: a message that never comes would block the test for good.
if [[ -z "${PULSEMETER_WINE_ORDER_TEST_BOUNDED:-}" ]]; then
    PULSEMETER_WINE_ORDER_TEST_BOUNDED=1 exec timeout --kill-after=20 280 "$0" "$@"
fi

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "${1:-$script_dir/../..}" && pwd)
build_dir=${2:-}
program=${3:-message_order_test}

skip() {
    echo "SKIP: $*"
    exit 77
}

for tool in wine wineserver x86_64-w64-mingw32-g++ cmake Xvfb xdpyinfo; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh build windows gui)"
done

# --- build -------------------------------------------------------------------------
if [[ -z "$build_dir" ]]; then
    build_dir=$source_dir/build/windows
    echo "== configuring the windows preset into $build_dir"
    (cd "$source_dir" && cmake --preset windows >/dev/null) ||
        { echo "FAIL: the Windows build could not be configured"; exit 1; }
fi
build_dir=$(cd "$build_dir" && pwd)
echo "== building $program.exe"
cmake --build "$build_dir" --target "$program" -j2 >/dev/null ||
    { echo "FAIL: $program.exe did not build"; exit 1; }
exe=$build_dir/platform/windows/$program.exe
[[ -f "$exe" ]] || { echo "FAIL: $exe was not built"; exit 1; }

work=$build_dir/wine-order-test${3:+-$program}
# A Wine server left behind by an earlier, interrupted run goes before its prefix does.
[[ -d "$work/prefix" ]] && WINEPREFIX=$work/prefix timeout 20 wineserver -k >/dev/null 2>&1
rm -rf "$work"
mkdir -p "$work"
cp "$exe" "$work/"

export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH

# --- clean-up, whatever happens ----------------------------------------------------
source "$source_dir/testing/xvfb.sh"
cleanup() {
    [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]] && timeout 20 wineserver -k >/dev/null 2>&1
    stop_xvfb
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted or out of time"; exit 1' INT TERM

# Windows are made and shown, so Wine needs a display.
start_xvfb "$work/xvfb.log" || { echo "FAIL: no X display"; exit 1; }
echo "== X display $DISPLAY"

echo "== creating the Wine prefix"
timeout 120 wine wineboot -i >"$work/wineboot.log" 2>&1
timeout 60 wineserver -w

echo "== $program.exe"
(cd "$work" && timeout 120 wine "$program.exe") >"$work/output.log" 2>"$work/wine.log"
status=$?
tr -d '\r' <"$work/output.log" | sed 's/^/   /'
if [[ $status -ne 0 ]]; then
    echo "FAIL: $program.exe ended with status $status; Wine's messages in $work/wine.log"
    exit 1
fi
echo "all checks passed"
