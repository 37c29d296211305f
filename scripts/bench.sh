#!/usr/bin/env bash
# Builds in Release and measures the library against the code a caller would
# otherwise write with GLib, every figure side by side from one run:
#   - start-up of an empty C program linking the library, against one
#     linking GLib only (wall time, instructions, relocations, NEEDED);
#   - instructions per call of the single-key operations (callgrind);
#   - the benchmark suite: registration in directories of 2, 1,000 and
#     10,000 entries and saves against the floor writer, each timed in turns
#     with its twin, and every other operation against its twin.
# Writes the figures into docs/benchmarks.md (between its two marker lines),
# the plot of the profile operations to docs/profiles.png, and everything
# raw to build/bench/.
# Usage: scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=synch]
# Environment: REPS (repetitions, default 5), MIN_TIME (seconds per run,
# default 0.2), STARTUP_RUNS (starts of each program, default 1000), CALLS
# (counted calls per operation and side, default 1000), PIN_CPU (the CPU
# the start-up timing is pinned to; default auto, the one it starts on;
# none: not pinned), JOBS (parallel build jobs, default 4), NO_DOC=1 (leave
# docs/benchmarks.md alone).
# SPDX-License-Identifier: MIT
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

bash scripts/deps.sh build bench test
cmake --preset dist >/dev/null
cmake --build build/dist -j "${JOBS:-4}" --target zvconf_bench zvconf_calls \
  zvconf_empty_lib zvconf_empty_glib zvconf_startup >/dev/null

bin=build/dist/bench
lib=build/dist/libzvconf.so
out=build/bench
rm -rf "$out"
mkdir -p "$out/disk" "$out/callgrind"
figures=$out/figures.md
load() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(load)
echo "Cores: $(nproc); load average $load_before; real-disk directory: $out/disk ($(df --output=source "$out/disk" | tail -1))"

# ---- Start-up ----------------------------------------------------------
echo "Start-up: ${STARTUP_RUNS:-1000} starts of each program, in turns"
pin=()
if [[ "${PIN_CPU:-auto}" != none ]]; then pin=(--cpu="${PIN_CPU:-auto}"); fi
"$bin/zvconf_startup" --runs="${STARTUP_RUNS:-1000}" "${pin[@]}" \
  "$bin/zvconf_empty_lib" "$bin/zvconf_empty_glib" >"$out/startup.txt"
value() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }

# What the dynamic loader does for each: relocations processed (its own
# statistics) and the objects it loads; beside them the relocation entries
# those objects hold (readelf).
loader_figures() {
  local program=$1 stats objects entries=0 object
  stats=$(LD_DEBUG=statistics "$program" 2>&1 >/dev/null)
  objects=$(LD_TRACE_LOADED_OBJECTS=1 "$program" |
    awk '$1 !~ /^linux-vdso/ { print ($2 == "=>" ? $3 : $1) }')
  for object in $program $objects; do
    entries=$((entries + $(readelf -rW "$object" | grep -cE '^[0-9a-f]{8,} ' || true)))
  done
  printf '%s %s %s\n' \
    "$(awk -F: '/ number of relocations:/ { gsub(/ /, "", $3); print $3; exit }' <<<"$stats")" \
    "$(wc -l <<<"$objects")" "$entries"
}
read -r relocs_lib objects_lib entries_lib < <(loader_figures "$bin/zvconf_empty_lib")
read -r relocs_glib objects_glib entries_glib < <(loader_figures "$bin/zvconf_empty_glib")
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ')

have_valgrind=0
command -v valgrind >/dev/null && have_valgrind=1
start_instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 |
    sed -n 's/.*refs: *//p' | tr -d ,
}
if ((have_valgrind)); then
  insns_lib=$(start_instructions "$bin/zvconf_empty_lib")
  insns_glib=$(start_instructions "$bin/zvconf_empty_glib")
fi

# ---- Instructions per call ----------------------------------------------
calls=${CALLS:-1000}
if ((have_valgrind)); then
  echo "Instructions per call: callgrind, $calls calls per operation and side"
  calls_dir=$(mktemp -d)
  valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=zvb_*' \
    --callgrind-out-file="$out/callgrind/calls.%p" \
    "$bin/zvconf_calls" "$calls_dir" "$calls" >"$out/callgrind/log.txt" 2>&1
  rm -rf "$calls_dir"
  # One dump per side of each operation, named "<op>/<side>": its summary
  # line is every instruction inside the counted function.
  for f in $(ls "$out"/callgrind/calls.*.* | sort -V); do
    awk '/^desc: Trigger: Client Request: / { name = $5 }
         /^summary: / { print name, $2 }' "$f"
  done >"$out/callgrind/counts.txt"
fi

# ---- System calls per save ------------------------------------------------
# One 1 KiB save of each side after a warm-up, as strace sees it between the
# bench's marker calls: the saver's own 0644 file, on tmpfs where there is one.
have_strace=0
if command -v strace >/dev/null &&
  strace -f -qq -o "$out/save_calls.txt" "$bin/zvconf_bench" --zv_count_save \
    --zv_disk="$out/disk" >/dev/null 2>&1; then
  have_strace=1
  save_calls() {
    awk -v begin="zvbench-$1-begin" -v end="zvbench-$1-end" '
      index($0, end) { on = 0 } on { n++ } index($0, begin) { on = 1 }
      END { print n + 0 }' "$out/save_calls.txt"
  }
  calls_save_lib=$(save_calls lib)
  calls_save_floor=$(save_calls floor)
  echo "System calls per 1 KiB save: library $calls_save_lib, floor writer $calls_save_floor"
fi

# ---- The benchmark suite ------------------------------------------------
echo "Benchmark suite: ${REPS:-5} repetitions in random order"
# Repetitions run in random order across the benchmarks, so that a slow
# spell of the machine does not land on one side of a pair only.
"$bin/zvconf_bench" --zv_quiet \
  --zv_disk="$out/disk" \
  --zv_report_md="$out/report.md" \
  --zv_plot_data="$out/profiles.dat" \
  --benchmark_repetitions="${REPS:-5}" \
  --benchmark_min_time="${MIN_TIME:-0.2}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/runs.json" --benchmark_out_format=json \
  "$@" >"$out/suite.txt"
cat "$out/suite.txt"
load_after=$(load)

ops=""
if [[ -f "$out/profiles.dat" ]]; then
  ops=$(sed -n 's/^# //p' "$out/profiles.dat" | tr '\n' ' ')
fi
plot=""
if [[ -n "$ops" ]] && command -v gnuplot >/dev/null; then
  gnuplot -e "datafile='$out/profiles.dat'; outfile='$out/profiles.png'; ops='$ops'" \
    bench/profiles.gp
  plot=$out/profiles.png
fi

# ---- The figures, as Markdown -------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN {
  if (r <= t) print "met"; else printf "missed by %.1f%%\n", (r / t - 1) * 100 }'; }
thousands() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }

{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src include CMakeLists.txt || echo ' (with uncommitted changes)'),"
  echo "on $(nproc) cores, load average $load_before before and $load_after after;"
  echo "$(uname -sr), GLib $(pkg-config --modversion glib-2.0), $("$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/dist/CMakeCache.txt)" --version | head -1)."
  echo "The run took $(($(date +%s) - started)) s."
  echo
  echo "### Start of an empty C program"
  echo
  a_us=$(value "$out/startup.txt" a_us)
  b_us=$(value "$out/startup.txt" b_us)
  wall_ratio=$(value "$out/startup.txt" ratio)
  echo "| | linking libzvconf.so | linking GLib only | ratio | target | verdict |"
  echo "|---|---:|---:|---:|---:|---:|"
  cpu=$(value "$out/startup.txt" cpu)
  if [[ "$cpu" == -1 ]]; then cpu="not pinned"; else cpu="pinned to CPU $cpu"; fi
  echo "| wall time, spawn to exit (median of $(value "$out/startup.txt" runs) starts each, in turns, $cpu) | ${a_us} us | ${b_us} us | $wall_ratio ($(value "$out/startup.txt" ratio_lo) to $(value "$out/startup.txt" ratio_hi) over five blocks) | 1.10 | $(verdict "$wall_ratio" 1.10) |"
  if ((have_valgrind)); then
    echo "| instructions to start and exit (callgrind, from the loader's first) | $(thousands "$insns_lib") | $(thousands "$insns_glib") | $(ratio "$insns_lib" "$insns_glib") | | |"
  fi
  echo "| relocations processed by the loader (LD_DEBUG=statistics) | $(thousands "$relocs_lib") | $(thousands "$relocs_glib") | $(ratio "$relocs_lib" "$relocs_glib") | | |"
  echo "| objects loaded, and their relocation entries (readelf -r) | $objects_lib; $(thousands "$entries_lib") | $objects_glib; $(thousands "$entries_glib") | | | |"
  echo
  echo "NEEDED entries of libzvconf.so (readelf -d): $needed."
  echo
  echo "### Instructions per call"
  echo
  if ((have_valgrind)); then
    echo "Callgrind, only inside each side's own function (\`--toggle-collect\`),"
    echo "$calls calls each after a warm-up; a figure is the same in every run."
    echo
    echo "| operation | library | twin | difference | ratio | target | verdict |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    awk -v calls="$calls" '
      { split($1, p, "/"); n[p[1], p[2]] = $2 / calls
        if (!(p[1] in seen)) { seen[p[1]] = 1; order[++ops] = p[1] } }
      END {
        api["missing_key"] = "zv_conf_get_str_value, missing key"
        api["missing_group"] = "zv_conf_get_str_value, missing group"
        api["missing_int"] = "zv_conf_get_int_value, missing key"
        api["set_str"] = "zv_conf_set_grp_str_value"
        api["set_int"] = "zv_conf_set_grp_int_value"
        for (i = 1; i <= ops; ++i) {
          op = order[i]; l = n[op, "lib"]; r = n[op, "raw"]
          name = op in api ? api[op] : "zv_conf_" op
          if (op ~ /^get_/) name = name "_value"
          if (r < 200) { target = "+8"; ok = l - r <= 8; over = sprintf("%.0f instructions", l - r - 8) }
          else { target = "1.05"; ok = l / r <= 1.05; over = sprintf("%.2f%%", (l / r / 1.05 - 1) * 100) }
          printf "| %s | %.0f | %.0f | %+.0f | %.3f | %s | %s |\n", name, l, r, l - r,
                 l / r, target, ok ? "met" : "missed by " over
        }
      }' "$out/callgrind/counts.txt"
  else
    echo "Not measured: valgrind is not installed."
  fi
  echo
  echo "### System calls per save"
  echo
  if ((have_strace)); then
    echo "One 1 KiB save of the saver's own 0644 file, after a warm-up, counted"
    echo "with strace; the times of the same saves are the \`zv_conf_synch\` rows"
    echo "below."
    echo
    echo "| save | library | floor writer | difference |"
    echo "|---|---:|---:|---:|"
    echo "| zv_conf_synch, 1KiB | $calls_save_lib | $calls_save_floor | +$((calls_save_lib - calls_save_floor)) |"
  else
    echo "Not counted: strace is not installed or cannot trace here."
  fi
  echo
  # The suite's own tables, under this file's heading level.
  sed -n '2,$p' "$out/report.md"
  if [[ -n "$plot" ]]; then
    echo
    echo "![Profile operations against the number of profiles](profiles.png)"
  fi
} >"$figures"

if [[ "${NO_DOC:-}" != 1 ]]; then
  doc=docs/benchmarks.md
  begin='<!-- Figures: written by scripts/bench.sh, from here -->'
  end='<!-- to here. -->'
  if grep -qxF "$begin" "$doc" && grep -qxF "$end" "$doc"; then
    awk -v begin="$begin" -v end="$end" -v figures="$figures" '
      $0 == begin { print; print ""; while ((getline line < figures) > 0) print line; print ""; skip = 1; next }
      $0 == end { skip = 0 }
      !skip' "$doc" >"$doc.new"
  else
    { cat "$doc"; echo; echo "$begin"; echo; cat "$figures"; echo; echo "$end"; } >"$doc.new"
  fi
  mv "$doc.new" "$doc"
  if [[ -n "$plot" ]]; then cp "$plot" docs/profiles.png; fi
  echo "Figures written to $doc"
fi
echo "Figures: $figures; suite tables: $out/report.md; every run: $out/runs.json"
echo "bench.sh took $(($(date +%s) - started)) s"
