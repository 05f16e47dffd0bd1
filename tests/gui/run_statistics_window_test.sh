#!/usr/bin/env bash
# pulsemeter-sim's statistics window on the GTK front, on Xvfb, as a user watching a
# drifting oscillator would see it: "s" opens the window titled 統計 a few seconds into
# the run; after a minute of a drifting input its figures and its chart are drawn, and
# the chart holds the trend's line; a click on the chart changes the view (histogram,
# then Allan deviation); "s" in it closes it, and the program runs on until its menu's
# exit item ends it. The input runs on the real clock, so the check lasts about as long
# as the input does: 60 s unless PULSEMETER_STATISTICS_SECONDS says otherwise.
# Leaves statistics-linux.png (the window showing the trend; docs/statistics-linux.png
# is one), the other views' screenshots and the program's output in OUTPUT_DIR.
# Usage: run_statistics_window_test.sh PULSEMETER_SIM OUTPUT_DIR
set -uo pipefail

program=$1
out=${2:-.}
run_seconds=${PULSEMETER_STATISTICS_SECONDS:-60}
mkdir -p "$out"
for tool in Xvfb xdotool xwininfo xdpyinfo import convert compare; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh gui installs it)"
    exit 77
  fi
done

main_title="ＴＯＲＶ パルス周期計測プログラム"
statistics_title="統計"
log="$out/statistics-output.txt"
source "$(dirname "$0")/../../testing/xvfb.sh"
# xdotool matches the Japanese titles through the locale's character set.
export LC_ALL=C.UTF-8
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  stop_xvfb
  wait 2>/dev/null
}
trap cleanup EXIT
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
give_up() {
  echo "FAIL: $*"
  echo "--- standard error"
  cat "$out/statistics-stderr.txt" 2>/dev/null
  echo "--- Xvfb"
  cat "$out/xvfb.log" 2>/dev/null
  exit 1
}
# Waits for a condition with a generous limit (a loaded machine is slow, never wrong).
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
window_titled() { # TITLE: sets $found to the visible window of exactly that title
  found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [[ -n $found ]]
}
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
# The share of a region that is not white, 0 to 1; some ink is more than 0.3 % of it
# (a chart's frame alone is about that; its axes, labels and data are more).
ink_in() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:1-mean]' info:; }
has_ink() { awk -v v="$(ink_in "$1" "$2")" 'BEGIN {exit !(v > 0.003)}'; }
# Pixels of a region within 20 % of a colour (the trend's line is blue, RGB 0 64 200;
# Cairo's smoothing shades its edges).
pixels_of() {
  convert "$1" -crop "$2" +repage -alpha off -fuzz 20% -transparent "$3" -alpha extract \
    -negate -format '%[fx:int(mean*w*h+0.5)]' info:
}

# A screen taller than the 660-pixel window, so that none of it is cut off.
start_xvfb "$out/xvfb.log" 1280x1024x24 || give_up "no X display"

# 12345.678 Hz drifting up 20 ppm a minute, with 50 ppm of jitter: gates of 10000
# periods (0.81 s) whose frequency climbs by about 20 ppm over the minute, well above
# the 1.2 ppm a tick is of such a gate, so the trend is a rising line.
echo "== pulsemeter-sim, 12345.678 Hz drifting 20 ppm/min with 50 ppm jitter, for $run_seconds s"
"$program" --frequency 12345.678 --drift 20 --jitter 50 >"$log" 2>"$out/statistics-stderr.txt" &
program_pid=$!
pids+=("$program_pid")
started=$SECONDS

found=""
wait_for 30 window_titled "$main_title" || give_up "no window titled $main_title"
main=$found
echo "     the main window: $main"
check "no statistics window before \"s\"" eval '! window_titled "$statistics_title"'

# "s" a few seconds in: the automatic range has settled by then.
sleep 5
timeout 5 xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xdotool key s
statistics=""
check "\"s\" opens the window titled $statistics_title" wait_for 30 window_titled "$statistics_title"
statistics=$found
[[ -n $statistics ]] || give_up "no statistics window; nothing more to check"
info=$(xwininfo -id "$statistics")
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
echo "     the statistics window $statistics: ${width}x${height}"
check "it is 560 x 660" test "${width}x${height}" = 560x660

remaining=$((run_seconds - (SECONDS - started)))
((remaining > 0)) && sleep "$remaining"
shot=$out/statistics-linux.png
import -window "$statistics" "$shot" 2>/dev/null || give_up "no screenshot of the statistics window"
echo "     screenshot after $((SECONDS - started)) s of input: $shot"
# The figures fill the top 228 pixels of the window, the chart the rest.
figures="$((width - 20))x200+10+10"
chart="$((width - 20))x$((height - 258))+10+243"
check "the figures are drawn" has_ink "$shot" "$figures"
check "the chart is drawn" has_ink "$shot" "$chart"
line=$(pixels_of "$shot" "$chart" "rgb(0,64,200)")
check "the trend's line is there ($line blue pixels)" test "${line:-0}" -gt 100
# The figures are text, not the chart's line.
check "no line among the figures" test "$(pixels_of "$shot" "$figures" "rgb(0,64,200)")" -lt 20

# A click on the chart: the histogram; another: the Allan deviation.
view=0
previous=$shot
for name in histogram allan; do
  view=$((view + 1))
  xdotool mousemove --window "$statistics" --sync $((width / 2)) $((height - 150)) click 1
  changed=0
  next=$out/statistics-$name.png
  for _ in $(seq 50); do
    sleep 0.2
    import -window "$statistics" "$next" 2>/dev/null || continue
    changed=$(compare -metric AE -crop "$chart" "$previous" "$next" null: 2>&1 | awk '{print int($1)}')
    ((${changed:-0} > 500)) && break
  done
  check "click $view on the chart changes its view to the $name ($changed pixels changed)" \
    test "${changed:-0}" -gt 500
  check "the $name is drawn" has_ink "$next" "$chart"
  previous=$next
done

# "s" in the statistics window closes it; the program runs on.
timeout 5 xdotool windowfocus --sync "$statistics" 2>/dev/null || xdotool windowfocus "$statistics"
xdotool key s
check "\"s\" in it closes the statistics window" wait_for 30 eval '! window_titled "$statistics_title"'
check "and the program runs on" eval '! program_ended && window_titled "$main_title"'

# The menu's exit item ends it as always.
timeout 5 xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xdotool key --delay 300 F10 Down Return
status=""
if wait_for 30 program_ended; then
  wait "$program_pid"
  status=$?
fi
check "the menu's exit item ends the program, exit code 0 (got ${status:-none})" test "$status" = 0

echo "== $failures failed; screenshots in $out"
if ((failures > 0)); then
  echo "--- standard error"
  cat "$out/statistics-stderr.txt"
  exit 1
fi
echo "PASS"
