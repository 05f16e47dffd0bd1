#!/usr/bin/env bash
# Runs the PyVISA session (run_remote.py) against pulsemeter.exe under Wine, with the
# stand-in counter library (FTD2XX.dll) beside it, in a virtual X display: the Windows
# program's server, on Winsock, answers what the Linux programs answer.
#
# Usage: run_wine_remote.sh [SOURCE_DIR [BUILD_DIR]]
#   SOURCE_DIR  the repository (default: two folders up from this script)
#   BUILD_DIR   an already configured Windows build folder; without it (or empty) the
#               script configures the "windows" preset into SOURCE_DIR/build/windows.
#               Only the program and the stand-in library are built in it.
# Exits 0 when every check passes, 1 when one fails, 77 (skipped) when a tool it needs
# is missing or the program does not serve --scpi. Leaves its logs in
# BUILD_DIR/wine-remote-test.
set -uo pipefail

# Nothing may hang: a session that never ends would block the test for good.
if [[ -z "${PULSEMETER_WINE_REMOTE_BOUNDED:-}" ]]; then
    PULSEMETER_WINE_REMOTE_BOUNDED=1 exec timeout --kill-after=20 580 "$0" "$@"
fi

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "${1:-$script_dir/../..}" && pwd)
build_dir=${2:-}

skip() {
    echo "SKIP: $*"
    exit 77
}

for tool in wine wineserver x86_64-w64-mingw32-g++ cmake Xvfb xdpyinfo; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh build windows gui)"
done

# A Windows program that does not know an option says so in a message box and waits
# for it to be dismissed: ask the option table instead.
grep -q -- '"--scpi"\|"scpi"' "$source_dir/app/command_line.cpp" ||
    skip "this tree's programs do not serve --scpi yet"

if [[ -z "$build_dir" ]]; then
    build_dir=$source_dir/build/windows
    echo "== configuring the windows preset into $build_dir"
    (cd "$source_dir" && cmake --preset windows >/dev/null) ||
        { echo "FAIL: the Windows build could not be configured"; exit 1; }
fi
build_dir=$(cd "$build_dir" && pwd)
echo "== building pulsemeter.exe and FTD2XX.dll"
cmake --build "$build_dir" --target pulsemeter FTD2XX -j2 >/dev/null ||
    { echo "FAIL: pulsemeter.exe or FTD2XX.dll did not build"; exit 1; }

work=$build_dir/wine-remote-test
[[ -d "$work/prefix" ]] && WINEPREFIX=$work/prefix timeout 20 wineserver -k >/dev/null 2>&1
rm -rf "$work"
mkdir -p "$work/with-sim"
cp "$build_dir/platform/windows/pulsemeter.exe" "$build_dir/platform/windows/FTD2XX.dll" \
    "$work/with-sim/"

export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH

source "$source_dir/testing/xvfb.sh"
cleanup() {
    [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]] && timeout 20 wineserver -k >/dev/null 2>&1
    stop_xvfb
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted or out of time"; exit 1' INT TERM

start_xvfb "$work/xvfb.log" || { echo "FAIL: no X display"; exit 1; }
echo "== X display $DISPLAY"
echo "== creating the Wine prefix"
timeout 120 wine wineboot -i >"$work/wineboot.log" 2>&1
timeout 60 wineserver -w

python3 "$script_dir/run_remote.py" wine "$work/with-sim"
