#!/usr/bin/env bash
# Peak memory of the whole program with the statistics window open over long runs on the
# virtual clock, at the shortest gate (83333 Hz, fixed range one divider below the one
# automatic ranging picks: 10000, gates of 0.12 s), so that the statistics' ring of
# 100000 gates fills after about 3.3 h: runs of 1 h (ring not full) and of each of HOURS
# (default 4 and 6: full, and longer). The headless front prints the figures at every
# gate, as the window computes them.
# Prints a Markdown table. Usage: bench/statistics_memory.sh [BUILD_DIR] [HOURS...]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/measure.sh

build=${1:-build/linux}
shift || true
hours=(4 6)
[[ $# -gt 0 ]] && hours=("$@")
sim=$build/programs/pulsemeter-sim
[[ -x $sim ]] || { echo "statistics_memory.sh: $sim not built" >&2; exit 1; }

echo "| run | gates counted | peak (MiB) | CPU (s) |"
echo "|---|---|---|---|"
for h in 1 "${hours[@]}"; do
  seconds=$((h * 3600))
  measure_run "$work" 0 "$sim" --headless --virtual-time --frequency 83333 \
    --key "3: " --key 4:- --key 5:s --run-for "$seconds"
  # The last count of gates the window showed.
  gates=$(grep -ao 'ゲート数 n [0-9]*' "$work/output" | tail -n 1 | awk '{print $3}')
  cpu=$(awk -v u="$user_s" -v s="$system_s" 'BEGIN { printf "%.1f", u + s }')
  echo "| $h h, window open | ${gates:-?} | $peak_mib | $cpu |"
done
