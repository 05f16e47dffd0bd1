#!/usr/bin/env bash
# Runs the Windows program under Wine in a virtual X display, against the stand-in
# counter library, and checks it as a user would: the window, the traffic with the
# counter, the keys, the menu, and a start without any library at all.
#
# Usage: run_wine_test.sh [SOURCE_DIR [BUILD_DIR]]
#   SOURCE_DIR  the repository (default: two folders up from this script)
#   BUILD_DIR   an already built Windows build folder; without it the script builds
#               the "windows" preset into SOURCE_DIR/build/windows
# PULSEMETER_LINUX_SIM names a Linux pulsemeter-sim whose reading log the Windows one
# is compared with (default: SOURCE_DIR/build/linux/programs/pulsemeter-sim; without
# one that comparison is skipped, and says so).
# Exits 0 when every check passes, 1 when one fails, 77 (skipped) when a tool it
# needs is missing. Leaves its logs and screenshots in BUILD_DIR/wine-test.
set -uo pipefail

# Nothing may hang: besides the time-out on every wait below, the whole run is bounded.
if [[ -z "${PULSEMETER_WINE_TEST_BOUNDED:-}" ]]; then
    PULSEMETER_WINE_TEST_BOUNDED=1 exec timeout --kill-after=20 460 "$0" "$@"
fi

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "${1:-$script_dir/../..}" && pwd)
build_dir=${2:-}

skip() {
    echo "SKIP: $*"
    exit 77
}

for tool in wine wineserver x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres cmake Xvfb \
    xdotool xwininfo xdpyinfo import convert; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh build windows gui)"
done
# grep reads to the end: with -q it could leave the lister to die of SIGPIPE, which
# pipefail would count as a failure.
locale -a 2>/dev/null | grep -i '^ja_JP\.utf-\?8$' >/dev/null ||
    skip "the ja_JP.UTF-8 locale is missing (scripts/deps.sh windows)"
fc-list 2>/dev/null | grep IPAGothic >/dev/null || skip "the IPAGothic font is missing (scripts/deps.sh build)"

# --- build -------------------------------------------------------------------------
if [[ -z "$build_dir" ]]; then
    build_dir=$source_dir/build/windows
    echo "== building the windows preset into $build_dir"
    (cd "$source_dir" && cmake --preset windows >/dev/null && cmake --build --preset windows -j2) ||
        { echo "FAIL: the Windows build failed"; exit 1; }
fi
build_dir=$(cd "$build_dir" && pwd)
exe=$build_dir/platform/windows/pulsemeter.exe
dll=$build_dir/platform/windows/FTD2XX.dll
probe=$build_dir/platform/windows/window_probe.exe
for built in "$exe" "$dll" "$probe"; do
    [[ -f "$built" ]] || { echo "FAIL: $built was not built"; exit 1; }
done

work=$build_dir/wine-test
# A Wine server left behind by an earlier, interrupted run goes before its prefix does.
[[ -d "$work/prefix" ]] && WINEPREFIX=$work/prefix timeout 20 wineserver -k >/dev/null 2>&1
rm -rf "$work"
mkdir -p "$work/with-sim" "$work/alone"
# The stand-in sits beside one copy of the program; the other copy has no library.
cp "$exe" "$dll" "$work/with-sim/"
cp "$exe" "$work/alone/"
cp "$probe" "$work/"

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
started=$SECONDS
elapsed() { echo "$((SECONDS - started)) s"; }

# --- resources, read back from the executable --------------------------------------
resources=$(x86_64-w64-mingw32-windres -J coff -i "$exe" -O rc 2>/dev/null | tr -d '\r')
has_resource() { grep -qF -- "$1" <<<"$resources"; }
check "menu 101 is there, in Japanese (language 17, 1)" eval 'grep -B2 "^101 MENU" <<<"$resources" | grep -q "LANGUAGE 17, 1"'
# ﾒﾆｭｰ and ﾌﾟﾛｸﾞﾗﾑ終了 in UTF-16, as Windows shows them
check "the popup reads ﾒﾆｭｰ" has_resource 'POPUP L"\xff92\xff86\xff6d\xff70"'
check "the item reads ﾌﾟﾛｸﾞﾗﾑ終了 and sends 40001" \
    has_resource 'MENUITEM L"\xff8c\xff9f\xff9b\xff78\xff9e\xff97\xff91\x7d42\x4e86", 40001'
check "the manifest asks for asInvoker without uiAccess" \
    has_resource 'requestedExecutionLevel level=""asInvoker"" uiAccess=""false""'
check "no icon resource" eval '! grep -q "Type: icon\|Type: group icon" <<<"$resources"'

# --- clean-up, whatever happens ----------------------------------------------------
source "$source_dir/testing/xvfb.sh"
program_pid=""
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null
    [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]] && timeout 20 wineserver -k >/dev/null 2>&1
    stop_xvfb
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted or out of time"; exit 1' INT TERM

# Polls a condition every 0.2 s for at most $1 seconds.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

# --- X display ---------------------------------------------------------------------
start_xvfb "$work/xvfb.log" 1024x768x24 || { echo "FAIL: no X display"; exit 1; }
echo "== X display $DISPLAY"

# --- Wine prefix -------------------------------------------------------------------
echo "== creating the Wine prefix"
prefix_started=$SECONDS
timeout 120 wine wineboot -i >"$work/wineboot.log" 2>&1
timeout 60 wineserver -w
# The program asks for the Japanese system font by its Japanese name; map it and
# the dialog fonts to IPAGothic, else the texts come out as empty boxes. Wine draws
# its own window frame (no window manager runs here), so the X window is the whole
# 500 x 400 window.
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
# Wine's own frame draws its caption buttons with Marlett (from fonts-wine), which
# this Wine does not pick up from its data folder by itself.
for marlett in /usr/share/wine/fonts/marlett.ttf /usr/share/fonts/truetype/wine/marlett.ttf; do
    [[ -f "$marlett" ]] && cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/" && break
done
grep -q 'IPAGothic' "$WINEPREFIX/system.reg" ||
    { echo "FAIL: the font substitutes did not reach the prefix"; exit 1; }
echo "   prefix ready in $((SECONDS - prefix_started)) s"

# --- helpers on the running program ------------------------------------------------
window=""
find_window() {
    # Wine names an X window's class after the process, not after the Win32 class.
    window=$(xdotool search --onlyvisible --classname '^pulsemeter\.exe$' 2>/dev/null | head -n1)
    [[ -n "$window" ]]
}
window_size() {
    xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'
}
expected_title="ＴＯＲＶ パルス周期計測プログラム"
title_matches() { [[ "$(xdotool getwindowname "$window")" == "$expected_title" ]]; }
# The window seen from Windows: class WIN32CLASS, 500 x 400, title, styles.
probe_window() {
    (cd "$work" && timeout 30 wine window_probe.exe) 2>&1 | tr -d '\r' | sed 's/^/     /'
    return "${PIPESTATUS[0]}"
}

# start_program FOLDER [NAME=VALUE...] [-- ARGUMENT...]: the settings go into the
# environment, the arguments onto the program's command line. Its standard output goes
# to $program_output when that is set; the program is started as $program_path when that
# is set (a path of its own), else as pulsemeter.exe in FOLDER.
program_output=""
program_path=""
start_program() {
    local folder=$1
    shift
    local settings=()
    while (($#)) && [[ $1 != -- ]]; do
        settings+=("$1")
        shift
    done
    (($#)) && shift
    (cd "$folder" && exec env "${settings[@]}" timeout 120 wine "${program_path:-pulsemeter.exe}" "$@" </dev/null \
        >"${program_output:-$work/program.log}" 2>>"$work/program.log") &
    program_pid=$!
}
# Ends the program as its user would: F10 opens the menu bar, Down opens the popup,
# Return chooses its only item.
choose_exit_item() {
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key F10
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key Return
}
program_exit=""
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
await_exit() {
    program_exit=""
    if wait_for 20 program_ended; then
        wait "$program_pid"
        program_exit=$?
    fi
    program_pid=""
    timeout 20 wineserver -w
}

log=$work/device.log
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
# Milliseconds of the first log line holding $1.
logged_at() { grep -m1 -- "$1" "$log" | awk '{print $1}'; }
line_of() { grep -n -m1 -- "$1" "$log" | cut -d: -f1; }
after() { # $2 is logged on a later line than $1
    local first second
    first=$(line_of "$1")
    second=$(grep -n -- "$2" "$log" | cut -d: -f1 | awk -v f="${first:-0}" '$1 > f' | head -n1)
    [[ -n "$first" && -n "$second" ]]
}
screenshot() { import -window "$window" "$1" 2>/dev/null; }
# The share of non-white pixels in a part of a screenshot: the readout is black text
# on white.
ink_in() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:1-mean]' info:; }
has_ink() { awk -v v="$(ink_in "$1" "$2")" 'BEGIN {exit !(v > 0.02)}'; }

# --- 1: the program against the simulated counter ----------------------------------
# 30 kHz: about 3000 range counts per 100 ms, so the automatic range picks the divider
# 10000 (gate 0.33 s) with room on both sides for the timing of the two samples.
frequency=30000
echo "== the program with the stand-in library, input $frequency Hz"
start_program "$work/with-sim" PULSEMETER_SIM_FREQUENCY=$frequency \
    PULSEMETER_SIM_DEVICE_LOG="$(winepath -w "$log" 2>/dev/null || echo "$log")"
check "the main window appears" wait_for 30 find_window
if [[ -n "$window" ]]; then
    check "the window is 500 x 400 (is $(window_size))" test "$(window_size)" = 500x400
    check "the title reads $expected_title" title_matches
    check "seen from Windows, the window has class WIN32CLASS, its size and title" probe_window
    check "start-up configuration with divider 8000000 (M02008ff, M030003d)" \
        wait_for 15 eval 'logged M02008ff && logged M030003d'
    echo "     first configuration logged at $(logged_at M02008ff) ms"
    check "queries follow (M00 ... M07)" wait_for 10 eval "after M02008ff '> M00\$' && after M02008ff '> M07\$'"
    check "automatic range reconfigures with divider 10000 (M0201387)" \
        wait_for 15 after M02008ff M0201387
    echo "     reconfigured at $(logged_at M0201387) ms"
    # A valid reading shows after the settling and on the next refresh of the lines.
    sleep 4
    screenshot "$work/reading.png"
    check "the readout is drawn" has_ink "$work/reading.png" 480x250+10+45
    check "space then + reach the program: fixed range, divider 100000 (M020c34f)" eval '
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool type --delay 150 " +"
        wait_for 10 after M0201387 M020c34f'
    sleep 1
    screenshot "$work/fixed-range.png"
    choose_exit_item
    await_exit
    check "the menu item ends the program with exit code 0 (got ${program_exit:-none})" \
        test "$program_exit" = 0
    check "the device is closed" logged closed
else
    await_exit
fi

# --- 2: the counter pulled out and plugged back in ---------------------------------
# Times count from the library's loading, while the window is created.
echo "== the counter pulled out 2 s after the start and plugged back in 2 s later"
log=$work/device-replug.log
window=""
start_program "$work/with-sim" PULSEMETER_SIM_FREQUENCY=$frequency \
    PULSEMETER_SIM_UNPLUG_AT=2 PULSEMETER_SIM_PLUG_AT=4 \
    PULSEMETER_SIM_DEVICE_LOG="$(winepath -w "$log" 2>/dev/null || echo "$log")"
if wait_for 30 find_window; then
    check "the loss is seen (unplugged SIM00001)" wait_for 15 logged 'unplugged SIM00001'
    sleep 0.7
    screenshot "$work/unplugged.png"
    check "the no-device text is drawn" has_ink "$work/unplugged.png" 400x60+10+45
    check "nothing else of the readout is left" eval '! has_ink "$work/unplugged.png" 480x200+10+190'
    check "plugged back in, it is configured again" \
        wait_for 15 after 'plugged in SIM00001' '> M024$'
    check "and queried" wait_for 10 after 'plugged in SIM00001' '> M07$'
    choose_exit_item
    await_exit
    check "the menu item ends it with exit code 0 (got ${program_exit:-none})" \
        test "$program_exit" = 0
else
    check "the main window appears" false
    await_exit
fi

# --- 3: no library beside the program ----------------------------------------------
echo "== the program alone, without the counter library"
window=""
start_program "$work/alone"
check "the main window appears without the library" wait_for 30 find_window
if [[ -n "$window" ]]; then
    check "seen from Windows, the window has class WIN32CLASS, its size and title" probe_window
    sleep 1.5
    screenshot "$work/no-device.png"
    check "the no-device text is drawn" has_ink "$work/no-device.png" 400x60+10+45
    choose_exit_item
    await_exit
    check "the menu item ends it with exit code 0 (got ${program_exit:-none})" \
        test "$program_exit" = 0
else
    await_exit
fi

# --- 3: a Windows whose ANSI code page is not 932 -----------------------------------
echo "== the program under LANG=C (code page 1252)"
window=""
start_program "$work/alone" LANG=C LC_ALL=C
check "the main window appears under LANG=C" wait_for 30 find_window
if [[ -n "$window" ]]; then
    check "the title still reads $expected_title" title_matches
    check "seen from Windows, the Unicode title is the Japanese one" probe_window
    choose_exit_item
    await_exit
else
    await_exit
fi

# --- 4: stand-in settings that cannot be used --------------------------------------
# Each is named in a message box; the library then does not load (no device).
box=""
find_box() { box=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1); [[ -n "$box" ]]; }
for setting in "PULSEMETER_SIM_FREQUENCY=2000 " "PULSEMETER_SIM_NO_DEVICE=10"; do
    name=${setting%%=*}
    echo "== the program with $setting"
    window=""
    start_program "$work/with-sim" "$setting"
    check "a message box names $name" wait_for 30 find_box "$name"
    [[ -n "$box" ]] && xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key Return
    check "then the main window appears" wait_for 30 find_window
    if [[ -n "$window" ]]; then
        choose_exit_item
    fi
    await_exit
    check "and the program ends with exit code 0 (got ${program_exit:-none})" test "$program_exit" = 0
done

# --- 5: the options and the reading log --------------------------------------------
# Messages come in boxes titled "pulsemeter"; the probe reads one and presses its OK.
box_text=""
answer_box() {
    box_text=$(cd "$work" && timeout 30 wine window_probe.exe --message-box pulsemeter </dev/null 2>/dev/null |
        tr -d '\r')
    [[ ${PIPESTATUS[0]} == 0 ]]
}
box_says() { grep -qF -- "$1" <<<"$box_text"; }
# The main window, told from the message boxes by its title: X names both after the
# process.
main_window_shown() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^pulsemeter\.exe$' 2>/dev/null); do
        [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$expected_title" ]] && return 0
    done
    return 1
}
# Waits for the program to end after its message, watching for its main window.
window_seen=0
await_exit_watching() {
    local deadline=$((SECONDS + 20))
    while ! program_ended && ((SECONDS < deadline)); do
        main_window_shown && window_seen=1
        sleep 0.2
    done
    await_exit
}
# A message and an exit status, and no main window: the option table below, a log that
# cannot be opened, a log that cannot be written.
expect_message() { # DESCRIPTION STATUS TEXT: the program just started
    local what=$1 status=$2 text=$3
    window_seen=0
    wait_for 30 eval 'main_window_shown && window_seen=1; find_box pulsemeter || program_ended'
    program_ended && ! find_box pulsemeter && echo "     (the program ended without a message box)"
    if check "$what: a message box" answer_box; then
        head -n 2 <<<"$box_text" | sed 's/^/     | /'
        check "$what: it says \"$text\"" box_says "$text"
    fi
    await_exit_watching
    check "$what: then exit status $status (got ${program_exit:-none})" test "$program_exit" = "$status"
    check "$what: no main window" test "$window_seen" = 0
}

version=$(sed -n 's/^project(pulsemeter VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
# A port another program listens on, for the remote interface's refusal.
held_port_file=$work/held-port
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
time.sleep(900)
' "$held_port_file" &
holder=$!
wait_for 10 test -s "$held_port_file"
held_port=$(cat "$held_port_file" 2>/dev/null)
# folder | arguments | exit status | a part of the message
option_cases=(
    "alone|--version|0|pulsemeter $version"
    "alone|--help|0|--log FILE"
    "alone|--bogus|2|unknown option --bogus"
    "alone|--serial SIM00001 --log|2|--log needs a value"
    "with-sim|--list|0|SIM00001"
    "alone|--list|1|No counter is attached."
    "alone|--Ωμέγα|2|unknown option --Ωμέγα"
    "alone|--scpi 70000|2|expected [ADDRESS:]PORT"
    "alone|--timebase-offset 1001|2|from -1000 to 1000 ppm"
    "alone|--scpi 127.0.0.1:${held_port:-1}|2|another program listens on that port"
)
for option_case in "${option_cases[@]}"; do
    IFS='|' read -r folder arguments status text <<<"$option_case"
    read -ra words <<<"$arguments"
    echo "== pulsemeter.exe $arguments, in $folder/"
    start_program "$work/$folder" -- "${words[@]}"
    expect_message "$arguments" "$status" "$text"
done
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

# 390.625 Hz is a period of 2560 µs exactly, so every gate counts the same ticks, in
# real time as in virtual time, and the frequency column has decimals to get right.
log_frequency=390.625
header='utc,seconds,count,divider,period_us,frequency_hz,range,status'
csv_folder="$work/log dir"
mkdir -p "$csv_folder"
csv=$csv_folder/readings.csv
csv_windows=$(winepath -w "$csv" 2>/dev/null)
rows() { tr -d '\r' <"$1" | tail -n +2; }
# The value columns (count to status) of the rows the program showed, each once.
valid_values() { rows "$1" | awk -F, '$8 == "valid" {print $3 "," $4 "," $5 "," $6 "," $7 "," $8}' | sort -u; }
crlf_only() { # every line ends in CR LF, and no CR stands anywhere else
    [[ -s "$1" ]] && [[ $(tr -cd '\n' <"$1" | wc -c) == $(grep -c $'\r$' "$1") ]] &&
        [[ $(tr -cd '\r' <"$1" | wc -c) == $(tr -cd '\n' <"$1" | wc -c) ]] &&
        [[ $(tail -c 1 "$1" | od -An -c | tr -d ' ') == '\n' ]]
}
# (grep -E for the patterns: not every awk takes {n}.)
utc_is_iso() {
    [[ -n "$(rows "$1")" ]] && ! rows "$1" | cut -d, -f1 |
        grep -Ev '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$' >/dev/null
}
seconds_advance() { # three decimals; never back, and forward from the first row to the last
    ! rows "$1" | cut -d, -f2 | grep -Ev '^[0-9]+\.[0-9]{3}$' >/dev/null &&
        rows "$1" | awk -F, 'NR > 1 && $2 + 0 < last {bad = 1} NR == 1 {first = $2 + 0}
            {last = $2 + 0} END {exit bad || NR < 2 || last <= first}'
}
# Valid rows in a file, from byte offset $2 on.
valid_count() { tail -c +$((${2:-0} + 1)) "$1" 2>/dev/null | tr -d '\r' | grep -c ',valid$'; }
at_least_valid() { (($(valid_count "$2" "${3:-0}") >= $1)); }
logged_seconds() { rows "$1" | awk -F, 'END {print $2 + 0}'; }
ran_for() { awk -v s="$(logged_seconds "$2")" -v t="$1" 'BEGIN {exit !(s >= t)}'; }

echo "== pulsemeter.exe --serial SIM00001 --log \"$csv_windows\", input $log_frequency Hz"
window=""
start_program "$work/with-sim" PULSEMETER_SIM_FREQUENCY=$log_frequency -- \
    --serial SIM00001 --log "$csv_windows"
if wait_for 30 find_window; then
    check "rows for 6 s of the run" wait_for 30 ran_for 6 "$csv"
    choose_exit_item
    await_exit
    check "the menu item ends it with exit code 0 (got ${program_exit:-none})" test "$program_exit" = 0
else
    check "the main window appears" false
    await_exit
fi
check "the file starts with the header" test "$(head -n1 "$csv" 2>/dev/null)" = "$header"$'\r'
check "its lines end in CR LF" crlf_only "$csv"
check "the utc column is ISO 8601 with milliseconds, in UTC" utc_is_iso "$csv"
check "the seconds column advances" seconds_advance "$csv"
check "valid rows of 256000 ticks over 100 periods: 2560 us, 390.625000 Hz" \
    test "$(valid_values "$csv")" = "256000,100,2560,390.625000,auto,valid"
linux_sim=${PULSEMETER_LINUX_SIM:-$source_dir/build/linux/programs/pulsemeter-sim}
if [[ -x "$linux_sim" ]]; then
    linux_csv=$work/readings-linux.csv
    "$linux_sim" --headless --virtual-time --frequency $log_frequency --run-for 6 \
        --log "$linux_csv" >/dev/null 2>&1
    check "the Linux pulsemeter-sim writes the same header" \
        test "$(head -n1 "$linux_csv" 2>/dev/null)" = "$(head -n1 "$csv")"
    check "and its valid rows carry the same values" \
        eval '[[ -n "$(valid_values "$linux_csv")" && "$(valid_values "$linux_csv")" == "$(valid_values "$csv")" ]]'
else
    echo "     (no Linux pulsemeter-sim at $linux_sim: the comparison with Linux is skipped)"
fi

echo "== the same again: the rows are appended"
cp "$csv" "$work/readings-first.csv"
first_size=$(stat -c %s "$csv")
window=""
start_program "$work/with-sim" PULSEMETER_SIM_FREQUENCY=$log_frequency -- --log "$csv_windows"
if wait_for 30 find_window; then
    check "new valid rows follow" wait_for 30 at_least_valid 2 "$csv" "$first_size"
    choose_exit_item
    await_exit
    check "it ends with exit code 0 (got ${program_exit:-none})" test "$program_exit" = 0
else
    check "the main window appears" false
    await_exit
fi
check "the first run's rows are kept as they were" cmp -s -n "$first_size" "$csv" "$work/readings-first.csv"
check "the header is written once" test "$(grep -c '^utc,' "$csv")" = 1
check "the lines still end in CR LF" crlf_only "$csv"
check "the second run's seconds start again" awk \
    -v again="$(tail -c +$((first_size + 1)) "$csv" | head -n1 | cut -d, -f2)" \
    -v before="$(logged_seconds "$work/readings-first.csv")" 'BEGIN {exit !(again + 0 < before + 0)}'

echo "== --log into a folder that does not exist"
start_program "$work/with-sim" -- --log "$(winepath -w "$csv_folder/missing/readings.csv")"
expect_message "a log in a missing folder" 2 "its folder does not exist"
check "no folder is made for it" test ! -e "$csv_folder/missing"

# Letters outside the ANSI code pages 932 and 1252 (Greek with its accents, which 932
# has only without them; a character beyond the 16-bit range, a pair of surrogates in
# UTF-16) beside Japanese and a Latin accent: the path comes through the wide command
# line and the wide file calls, and the file is made at exactly that path. (Read through
# the ANSI command line, é became e and έ something else, in a folder that is not there.)
unicode_name="Ωμέγα 測定 José 𝄞"
unicode_folder=$work/$unicode_name
mkdir -p "$unicode_folder"
unicode_csv=$unicode_folder/Ελληνικά.csv
echo "== \"...\\プログラム José\\pulsemeter.exe\" --log \"...\\$unicode_name\\Ελληνικά.csv\""
# The program is started by its path, in a folder whose name has a space and letters of
# its own, which Windows puts in quotes on the command line: what follows it is the
# options.
program_folder="$work/プログラム José"
mkdir -p "$program_folder"
cp "$work/with-sim/pulsemeter.exe" "$work/with-sim/FTD2XX.dll" "$program_folder/"
# The main window by its title: a message box is a window of the process too.
find_main_window() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^pulsemeter\.exe$' 2>/dev/null); do
        if [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$expected_title" ]]; then
            window=$id
            return 0
        fi
    done
    return 1
}
window=""
box=""
program_path=$(winepath -w "$program_folder/pulsemeter.exe" 2>/dev/null)
start_program "$work" PULSEMETER_SIM_FREQUENCY=$log_frequency -- \
    --log "$(winepath -w "$unicode_csv" 2>/dev/null)"
program_path=""
wait_for 30 eval 'find_main_window || find_box pulsemeter || program_ended'
if [[ -n "$window" ]]; then
    check "valid rows come, in the file at that very path" wait_for 30 at_least_valid 2 "$unicode_csv"
    choose_exit_item
    await_exit
    check "it ends with exit code 0 (got ${program_exit:-none})" test "$program_exit" = 0
else
    check "the main window appears" false
    answer_box && echo "$box_text" | head -n 1 | sed 's/^/     | /'
    await_exit
fi
check "the file starts with the header" \
    test "$(head -n1 "$unicode_csv" 2>/dev/null)" = "$header"$'\r'
check "its valid rows carry the values of the other log" eval \
    '[[ -f "$unicode_csv" && "$(valid_values "$unicode_csv")" == "$(valid_values "$csv")" ]]'
check "nothing else is made beside it" test "$(ls -A "$unicode_folder")" = "Ελληνικά.csv"

echo "== --log into a folder that does not exist, named in Greek"
missing_csv=$unicode_folder/Λείπει/run.csv
start_program "$work/with-sim" -- --log "$(winepath -w "$missing_csv" 2>/dev/null)"
expect_message "a log in a missing Greek folder" 2 \
    "Cannot open the log file \"$(winepath -w "$missing_csv" 2>/dev/null)\": its folder does not exist"
check "no folder is made for it" test ! -e "$unicode_folder/Λείπει"

# A Windows program started from a shell gets the shell's standard output.
echo "== --log - into a file"
window=""
program_output=$work/readings-stdout.csv
start_program "$work/with-sim" PULSEMETER_SIM_FREQUENCY=$log_frequency -- --log -
if wait_for 30 find_window; then
    check "valid rows come" wait_for 30 at_least_valid 2 "$program_output"
    choose_exit_item
    await_exit
    check "it ends with exit code 0 (got ${program_exit:-none})" test "$program_exit" = 0
else
    check "the main window appears" false
    await_exit
fi
program_output=""
check "standard output starts with the header" \
    test "$(head -n1 "$work/readings-stdout.csv")" = "$header"$'\r'
check "its lines end in CR LF" crlf_only "$work/readings-stdout.csv"
check "its valid rows carry the file's values" \
    test "$(valid_values "$work/readings-stdout.csv")" = "$(valid_values "$csv")"

# The reader goes after three lines: the next row cannot be written.
echo "== --log - into a pipe that closes"
(cd "$work/with-sim" && PULSEMETER_SIM_FREQUENCY=$log_frequency timeout 120 wine pulsemeter.exe \
    --log - </dev/null 2>>"$work/program.log" | head -n 3 >"$work/readings-pipe.csv"
    exit "${PIPESTATUS[0]}") &
program_pid=$!
window_seen=0
wait_for 30 eval 'main_window_shown && window_seen=1; find_box pulsemeter'
if check "the write error: a message box" answer_box; then
    echo "$box_text" | sed 's/^/     | /'
    check "it says the reader has closed it" box_says "the program reading it has closed it"
fi
await_exit_watching
check "then exit status 1 (got ${program_exit:-none})" test "$program_exit" = 1
check "the main window was up meanwhile" test "$window_seen" = 1
check "the reader got the header and two rows" test "$(wc -l <"$work/readings-pipe.csv")" = 3

echo "== $(elapsed) in all; logs and screenshots in $work"
if ((failures)); then
    echo "$failures check(s) failed; the device log:"
    tail -n 40 "$log" 2>/dev/null
    exit 1
fi
echo "all checks passed"
