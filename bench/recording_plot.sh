#!/usr/bin/env bash
# Records a log with pulsemeter-sim on the virtual clock and plots it as
# docs/recording.svg: an input at 1 kHz that changes to 2.5 kHz and stops, with the
# counter pulled out for five seconds while it is stopped. Needs the build (cmake
# --preset linux) and gnuplot (scripts/deps.sh bench).
set -euo pipefail
cd "$(dirname "$0")/.."
sim=build/linux/programs/pulsemeter-sim
[[ -x $sim ]] || cmake --build --preset linux -j2 --target pulsemeter-sim >/dev/null
log=$(mktemp --suffix=.csv)
trap 'rm -f "$log"' EXIT
rm -f "$log"
"$sim" --headless --virtual-time --frequency 1000 --change-at 15:2500 --stop-at 30 \
  --unplug-at 40 --plug-at 45 --run-for 60 --log "$log" >/dev/null
gnuplot -e "log='$log'; out='docs/recording.svg'" docs/recording.gp
echo "recording_plot.sh: docs/recording.svg from $(($(wc -l <"$log") - 1)) rows"
