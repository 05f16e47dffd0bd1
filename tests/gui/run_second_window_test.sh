#!/usr/bin/env bash
# Starts second_window_program on Xvfb and checks what a user of a second window would
# see and do: the window exists with its Japanese title; its child's rectangle, its line
# and its texts are drawn where the program drew them; it repaints itself after another
# window covered it; a click in the child reaches the child in the child's coordinates,
# one beside it the window; keys typed in it reach it; a resize tells it its new size;
# closing it from the window manager closes it alone. Leaves screenshots and the
# program's output in OUTPUT_DIR.
# Usage: run_second_window_test.sh PROGRAM CLOSE_HELPER OUTPUT_DIR
set -uo pipefail

program=$1
close_helper=$2
out=${3:-.}
mkdir -p "$out"
for tool in Xvfb xdotool xwininfo xdpyinfo import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh gui installs it)"
    exit 77
  fi
done

title="統計テスト"
log="$out/second-window-output.txt"
source "$(dirname "$0")/../../testing/xvfb.sh"
# xdotool matches the Japanese title through the locale's character set.
export LC_ALL=C.UTF-8
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  stop_xvfb
  wait 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- program output"
  cat "$log" 2>/dev/null
  echo "--- standard error"
  cat "$out/second-window-stderr.txt" 2>/dev/null
  exit 1
}

# Waits (without a deadline of its own that a slow machine could miss: 60 s) until the
# program's output has a line matching the pattern.
await_line() {
  for _ in $(seq 600); do
    grep -qE "$1" "$log" && return 0
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The colour of a pixel of a screenshot, as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

shoot() {
  import -window "$window" "$out/$1" 2>/dev/null || fail "no screenshot $1"
}

# What the program drew, at the places it drew it (the child is at (20, 40)).
check_drawing() {
  local shot=$out/$1 at
  while read -r x y colour what; do
    at=$(pixel "$shot" "$x" "$y")
    [[ $at == "$colour" ]] || fail "$1: $what at ($x,$y) is $at, not $colour"
  done <<'EOF'
70 75 0,255,0 the child's green rectangle inside
30 75 0,0,255 the child's blue outline (left edge)
129 75 0,0,255 the child's blue outline (right edge)
100 150 255,0,0 the red line 3 pixels wide
100 149 255,0,0 the red line's upper row
100 152 255,255,255 below the red line
280 20 255,255,255 the background
EOF
  # The texts: some ink in each box, none beside them.
  local ink
  ink=$(convert "$shot" -crop 48x24+10+10 +repage -colorspace gray -format "%[fx:minima]" info:)
  awk -v v="$ink" 'BEGIN { exit !(v < 0.5) }' || fail "$1: no text \"統計\" at (10,10)"
  ink=$(convert "$shot" -crop 60x24+230+166 +repage -colorspace gray -format "%[fx:minima]" info:)
  awk -v v="$ink" 'BEGIN { exit !(v < 0.5) }' || fail "$1: no right-aligned text ending at (290,190)"
}

start_xvfb "$out/xvfb.log" || fail "no X display"

"$program" >"$log" 2>"$out/second-window-stderr.txt" &
program_pid=$!
pids+=("$program_pid")

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "no window titled $title"
main=$(xdotool search --name '^main test$' 2>/dev/null | head -n 1)
[[ -n $main ]] || fail "no main window"
echo "second window $window: \"$title\"; main window $main"

await_line '^child paint' || fail "the child was never painted"
# Painted once the drawing reached the screen: the check is retried, never timed.
for try in $(seq 50); do
  shoot drawn.png
  if (check_drawing drawn.png >/dev/null); then break; fi
  [[ $try == 50 ]] && check_drawing drawn.png
  sleep 0.2
done
echo "drawing: the child's rectangle, the line and the texts are where they were drawn"

# Covered by the main window, then uncovered: the second window draws itself again.
geometry=$(xwininfo -id "$window")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
xdotool windowmove "$main" "$left" "$top" windowraise "$main"
for _ in $(seq 50); do
  shoot covered.png
  [[ $(pixel "$out/covered.png" 70 75) != 0,255,0 ]] && break
  sleep 0.2
done
[[ $(pixel "$out/covered.png" 70 75) != 0,255,0 ]] || fail "the main window never covered the second"
xdotool windowmove "$main" 400 300 windowraise "$window"
for try in $(seq 50); do
  shoot uncovered.png
  if (check_drawing uncovered.png >/dev/null); then break; fi
  [[ $try == 50 ]] && check_drawing uncovered.png
  sleep 0.2
done
echo "cover: uncovered, the second window drew itself again"

# A click in the child reaches the child, in its own coordinates; one beside it reaches
# the window.
xdotool mousemove --window "$window" 70 75 click 1
await_line '^child click 50 35$' || fail "a click in the child did not reach it at (50,35)"
xdotool mousemove --window "$window" 280 20 click 1
await_line '^second click 280 20$' || fail "a click beside the child did not reach the window"
echo "clicks: the child's at (50,35) in its own coordinates, the window's beside it"

# Keys typed in the second window go to it.
timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --window "$window" --delay 100 a
await_line '^second char a$' || fail "a key typed in the second window did not reach it"
echo "keys: \"a\" reached the second window"

# Resized, the window is told its new client area.
xdotool windowsize "$window" 400 300
await_line '^second size 400x300$' || fail "resizing the window did not tell it its size"
echo "resize: WM_SIZE 400x300"

# Closed by the window manager, the second window alone gets WM_CLOSE and goes; the
# program goes on.
"$close_helper" "$window" || fail "could not ask the window manager's way to close it"
await_line '^second close$' || fail "closing the second window sent it no WM_CLOSE"
for _ in $(seq 100); do
  xdotool search --name "^$title\$" >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --name "^$title\$" >/dev/null 2>&1 && fail "the closed window is still there"
grep -q '^main close' "$log" && fail "the main window got WM_CLOSE too"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended when its second window closed"
echo "close: the second window closed alone; the program goes on"

# The main window's menu item ends the program.
kill "$program_pid"
wait "$program_pid" 2>/dev/null
echo "screenshots: $out/drawn.png, $out/uncovered.png"
echo "PASS"
