# Profile operations: time per call against the number of profiles, library
# and raw GLib side by side, one panel per operation, both axes logarithmic
# (a slope of one is linear growth).
# Variables: datafile, outfile, ops (the operation names, in block order).
# SPDX-License-Identifier: MIT
set terminal pngcairo size 1500,900 font ",10" noenhanced
set output outfile
n = words(ops)
rows = (n + 2) / 3
set multiplot layout rows, 3 title "Profile operations: library and raw GLib"
set logscale xy
set xlabel "profiles"
set ylabel "time per call (us)"
set grid
set key top left
do for [i = 1:n] {
  set title word(ops, i)
  plot datafile index (i - 1) using 1:2 with linespoints pt 7 title "library", \
       datafile index (i - 1) using 1:3 with linespoints pt 5 dt 2 title "raw GLib"
}
unset multiplot
