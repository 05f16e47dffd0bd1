#!/usr/bin/env bash
# The statistics window of the Windows program under Wine, drawn by Wine's GDI: the
# program runs against the stand-in counter library on a jittered, drifting input, "s"
# opens the window, and after a minute of gates a screenshot shows its figures and its
# chart, the trend's line among it; a click on the chart changes the view. The screenshot of the trend is kept as
# BUILD_DIR/wine-statistics/statistics-windows.png (docs/statistics-windows.png is one).
#
# Usage: run_wine_statistics_test.sh [SOURCE_DIR [BUILD_DIR]]
#   SOURCE_DIR  the repository (default: two folders up from this script)
#   BUILD_DIR   an already built Windows build folder; without it the script builds
#               the "windows" preset into SOURCE_DIR/build/windows
# PULSEMETER_STATISTICS_SECONDS: how long the input runs before the screenshot (60).
# Exits 0 when every check passes, 1 when one fails, 77 (skipped) when a tool it needs
# is missing.
set -uo pipefail

if [[ -z "${PULSEMETER_WINE_TEST_BOUNDED:-}" ]]; then
    PULSEMETER_WINE_TEST_BOUNDED=1 exec timeout --kill-after=20 400 "$0" "$@"
fi

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "${1:-$script_dir/../..}" && pwd)
build_dir=${2:-}
run_seconds=${PULSEMETER_STATISTICS_SECONDS:-60}

skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in wine wineserver x86_64-w64-mingw32-g++ cmake Xvfb xdotool xwininfo import convert \
    compare; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh build windows gui)"
done
locale -a 2>/dev/null | grep -i '^ja_JP\.utf-\?8$' >/dev/null ||
    skip "the ja_JP.UTF-8 locale is missing (scripts/deps.sh windows)"
fc-list 2>/dev/null | grep IPAGothic >/dev/null || skip "the IPAGothic font is missing (scripts/deps.sh build)"

if [[ -z "$build_dir" ]]; then
    build_dir=$source_dir/build/windows
    echo "== building the windows preset into $build_dir"
    (cd "$source_dir" && cmake --preset windows >/dev/null &&
        cmake --build --preset windows -j2 --target pulsemeter FTD2XX) ||
        { echo "FAIL: the Windows build failed"; exit 1; }
fi
build_dir=$(cd "$build_dir" && pwd)
exe=$build_dir/platform/windows/pulsemeter.exe
dll=$build_dir/platform/windows/FTD2XX.dll
for built in "$exe" "$dll"; do
    [[ -f "$built" ]] || { echo "FAIL: $built was not built"; exit 1; }
done

work=$build_dir/wine-statistics
[[ -d "$work/prefix" ]] && WINEPREFIX=$work/prefix timeout 20 wineserver -k >/dev/null 2>&1
rm -rf "$work"
mkdir -p "$work/program"
cp "$exe" "$dll" "$work/program/"

export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
unset WINEARCH

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok   - $what"
    else
        echo "FAIL - $what"
        failures=$((failures + 1))
    fi
}
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

source "$source_dir/testing/xvfb.sh"
program_pid=""
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null
    [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]] && timeout 20 wineserver -k >/dev/null 2>&1
    stop_xvfb
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted or out of time"; exit 1' INT TERM

start_xvfb "$work/xvfb.log" 1280x1024x24 || { echo "FAIL: no X display"; exit 1; }
echo "== X display $DISPLAY"

# The prefix as the program's other Wine check makes it: the Japanese face mapped to
# IPAGothic, and Wine drawing its own window frames.
echo "== creating the Wine prefix"
timeout 120 wine wineboot -i >"$work/wineboot.log" 2>&1
timeout 60 wineserver -w
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
    for font in "ＭＳ ゴシック" "MS Gothic" "MS UI Gothic" "MS Shell Dlg"; do
        printf '"%s"="IPAGothic"\r\n' "$font"
    done
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Decorated"="N"\r\n'
} | iconv -f UTF-8 -t UTF-16 >"$work/settings.reg"
timeout 60 wine regedit /S "$(winepath -w "$work/settings.reg" 2>/dev/null || echo "$work/settings.reg")" \
    >>"$work/wineboot.log" 2>&1
timeout 60 wineserver -w
for marlett in /usr/share/wine/fonts/marlett.ttf /usr/share/fonts/truetype/wine/marlett.ttf; do
    [[ -f "$marlett" ]] && cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/" && break
done

main_title="ＴＯＲＶ パルス周期計測プログラム"
statistics_title="統計"
window_titled() { # TITLE: sets $found to the visible window of that title
    local id
    found=""
    for id in $(xdotool search --onlyvisible --classname '^pulsemeter\.exe$' 2>/dev/null); do
        if [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$1" ]]; then
            found=$id
            return 0
        fi
    done
    return 1
}
ink_in() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:1-mean]' info:; }
has_ink() { awk -v v="$(ink_in "$1" "$2")" 'BEGIN {exit !(v > 0.01)}'; }
# Pixels of a region within 20 % of a colour (the trend's line is blue, RGB 0 64 200).
pixels_of() {
    convert "$1" -crop "$2" +repage -alpha off -fuzz 20% -transparent "$3" -alpha extract \
        -negate -format '%[fx:int(mean*w*h+0.5)]' info:
}
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }

# 12345.678 Hz drifting up 20 ppm a minute with 50 ppm of jitter: gates of 10000
# periods, 0.81 s, whose frequency climbs by about 20 ppm over the minute, well above the
# 1.2 ppm a tick is of such a gate: the trend is a rising line, and every view has a
# shape.
echo "== the program with the stand-in library, 12345.678 Hz drifting 20 ppm/min with 50 ppm jitter, for $run_seconds s"
(cd "$work/program" && exec env PULSEMETER_SIM_FREQUENCY=12345.678 PULSEMETER_SIM_JITTER_PPM=50 \
    PULSEMETER_SIM_DRIFT_PPM_PER_MIN=20 \
    timeout $((run_seconds + 120)) wine pulsemeter.exe </dev/null >"$work/program.log" 2>&1) &
program_pid=$!
started=$SECONDS
found=""
check "the main window appears" wait_for 30 window_titled "$main_title"
main=$found
statistics=""
if [[ -n "$main" ]]; then
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool type --delay 150 s
    check "\"s\" opens the window titled $statistics_title" wait_for 15 window_titled "$statistics_title"
    statistics=$found
fi
if [[ -n "$statistics" ]]; then
    xdotool windowmove --sync "$statistics" 520 10 2>/dev/null
    remaining=$((run_seconds - (SECONDS - started)))
    ((remaining > 0)) && sleep "$remaining"
    shot=$work/statistics-windows.png
    import -window root "$shot" 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell "$statistics")"
    echo "     the statistics window: ${WIDTH}x${HEIGHT} at $X,$Y"
    check "the window is there after $((SECONDS - started)) s" test -n "$WIDTH"
    # The figures fill the top of the client area, the chart the rest.
    figures="$((WIDTH - 20))x200+$((X + 10))+$((Y + 30))"
    chart="$((WIDTH - 20))x$((HEIGHT - 300))+$((X + 10))+$((Y + 270))"
    check "the figures are drawn" has_ink "$shot" "$figures"
    check "the chart is drawn" has_ink "$shot" "$chart"
    line=$(pixels_of "$shot" "$chart" "rgb(0,64,200)")
    check "the trend's line is there ($line blue pixels)" test "${line:-0}" -gt 100
    convert "$shot" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$work/statistics-window.png"
    # A click on the chart: the histogram.
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 150)) click 1
    sleep 1.5
    import -window root "$work/histogram.png" 2>/dev/null
    difference=$(compare -metric AE -crop "$chart" "$shot" "$work/histogram.png" null: 2>&1 |
        awk '{print int($1)}')
    check "a click on the chart changes its view ($difference pixels changed)" \
        test "${difference:-0}" -gt 500
    check "the histogram is drawn" has_ink "$work/histogram.png" "$chart"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 150)) click 1
    sleep 1.5
    import -window root "$work/allan.png" 2>/dev/null
    check "the Allan deviation is drawn" has_ink "$work/allan.png" "$chart"
    # "s" in the statistics window closes it; the program runs on.
    xdotool windowfocus --sync "$statistics" 2>/dev/null
    xdotool type --delay 150 s
    check "\"s\" in it closes the statistics window" wait_for 10 eval '! window_titled "$statistics_title"'
    check "and the program runs on" eval '! program_ended && window_titled "$main_title"'
    # Open again, then end the program from the main window's menu: both go.
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool type --delay 150 s
    check "\"s\" opens it again" wait_for 15 window_titled "$statistics_title" &&
        xdotool windowmove --sync "$found" 520 10 2>/dev/null
fi
if [[ -n "$main" ]]; then
    # The window just opened takes the focus; the main window's menu needs it back.
    sleep 1
    # A click in its client area makes it Wine's active window again (no window manager
    # runs here to do it).
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 2>/dev/null
    xdotool windowfocus --sync "$main" 2>/dev/null
    sleep 0.5
    xdotool key F10
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key Return
    sleep 1
    import -window root "$work/at-exit.png" 2>/dev/null
fi
program_exit=""
if wait_for 20 program_ended; then
    wait "$program_pid"
    program_exit=$?
fi
program_pid=""
check "the menu item ends the program with the statistics window open, exit code 0 (got ${program_exit:-none})" \
    test "$program_exit" = 0
timeout 20 wineserver -w

echo "== $failures failed; screenshots in $work"
((failures == 0))
