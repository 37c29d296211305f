#!/usr/bin/env bash
# Builds in Release, runs the benchmark suite with repetitions and prints the
# table of library against raw GLib; writes the plot of the profile
# operations to build/bench/profiles.png and the tables to
# build/bench/report.md.
# Usage: scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=synch]
# Environment: REPS (repetitions, default 5), MIN_TIME (seconds per run,
# default 0.2).
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build bench
cmake --preset dist >/dev/null
cmake --build --preset dist --target zvconf_bench >/dev/null

out=build/bench
mkdir -p "$out/disk"
echo "Cores: $(nproc); real-disk directory: $out/disk ($(df --output=source "$out/disk" | tail -1))"
# Repetitions run in random order across the benchmarks, so that a slow
# spell of the machine does not land on one side of a pair only.
build/dist/bench/zvconf_bench --zv_quiet \
  --zv_disk="$out/disk" \
  --zv_report_md="$out/report.md" \
  --zv_plot_data="$out/profiles.dat" \
  --benchmark_repetitions="${REPS:-5}" \
  --benchmark_min_time="${MIN_TIME:-0.2}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/runs.json" --benchmark_out_format=json \
  "$@"

ops=$(sed -n 's/^# //p' "$out/profiles.dat" | tr '\n' ' ')
if [[ -n "$ops" ]]; then
  gnuplot -e "datafile='$out/profiles.dat'; outfile='$out/profiles.png'; ops='$ops'" \
    bench/profiles.gp
  echo "Plot: $out/profiles.png"
fi
echo "Tables: $out/report.md; every run: $out/runs.json"
