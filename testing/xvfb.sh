# Sourced by the scripts that need an X display (the window checks, the Wine check,
# the benchmarks): an Xvfb server on a display it picks itself, ready for clients.
#
# start_xvfb LOG [GEOMETRY]
#   Starts Xvfb (screen GEOMETRY, 800x600x24 unless given; its output to LOG), exports
#   DISPLAY and sets $xvfb_pid. Returns once a client has connected, so that a program
#   started next never races the server's start; a server that named a display nobody
#   can reach is stopped and another started (three tries). Returns 1, with the servers'
#   output on standard output, when none could be reached.
#
#   The server never resets: by default an X server resets when its last client leaves,
#   and a client that connects meanwhile is refused. The checks' own probes (xdpyinfo,
#   each xdotool call) are such last clients, and the program under test, connecting
#   just then, found "no display" about one run in ten.
# stop_xvfb
#   Stops it and unsets DISPLAY.

xvfb_pid=""

start_xvfb() {
  local log=$1 geometry=${2:-800x600x24} display_file try
  display_file=$(mktemp)
  : >"$log"
  for try in 1 2 3; do
    echo "== Xvfb, try $try" >>"$log"
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$display_file" >>"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [[ -s $display_file ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -s $display_file ]]; then
      export DISPLAY=":$(head -n 1 "$display_file")"
      for _ in $(seq 50); do
        if xdpyinfo >/dev/null 2>>"$log"; then
          rm -f "$display_file"
          return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
      echo "== display $DISPLAY named but not reachable" >>"$log"
    fi
    stop_xvfb
    : >"$display_file"
  done
  rm -f "$display_file"
  echo "Xvfb could not be reached; its output:"
  cat "$log"
  echo "--- /tmp/.X11-unix"
  ls -la /tmp/.X11-unix 2>&1
  return 1
}

stop_xvfb() {
  if [[ -n $xvfb_pid ]]; then
    # Both fail harmlessly when it is gone already; scripts under set -e go on.
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
  unset DISPLAY
  return 0
}
