# A recorded log file (pulsemeter --log) as a plot: the frequency of every valid row
# against the time since the start, and the status rows of the gaps beneath it.
# Usage: gnuplot -e "log='run.csv'; out='recording.svg'" docs/recording.gp
# (bench/recording_plot.sh records the input of docs/recording.svg and plots it)
set terminal svg size 800,420 dynamic font "DejaVu Sans,12" background "white"
set output out
set datafile separator ","
set xlabel "seconds since start"
set ylabel "frequency (Hz)"
set key top right box opaque
set grid ytics
set yrange [0:*]
set offsets 0, 0, graph 0.12, 0
set title "1 kHz, 2.5 kHz from 15 s, stopped at 30 s; the counter unplugged from 40 s to 45 s"
rowvalue(status) = strcol(8) eq status ? column(6) : NaN
mark(status, y) = strcol(8) eq status ? y : NaN
plot log every ::1 using 2:(rowvalue("valid")) with linespoints pt 7 ps 0.5 lc rgb "#1f77b4" title "valid", \
     log every ::1 using 2:(strcol(8) eq "settling" && strcol(6) ne "" ? column(6) : NaN) with points pt 6 ps 0.8 lc rgb "#ff7f0e" title "settling (gate)", \
     log every ::1 using 2:(mark("settling", 100)) with points pt 2 ps 0.6 lc rgb "#ff7f0e" title "settling (no gate)", \
     log every ::1 using 2:(mark("stalled", 100)) with points pt 5 ps 0.5 lc rgb "#d62728" title "stalled", \
     log every ::1 using 2:(mark("no device", 100)) with points pt 13 ps 0.6 lc rgb "#7f7f7f" title "no device"
