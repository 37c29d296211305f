# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/cross-test.sh: what a ctest run's
# JUnit report (--output-junit) says, for their quiet output.
# SPDX-License-Identifier: MIT

# Lines "skip<TAB>test<TAB>reason" for every skipped test (a GoogleTest
# case's GTEST_SKIP message, the lines after "file:line: Skipped", or a
# script's "SKIPPED: reason" line), and "fail<TAB>test" for every failed one.
junit_results() {
  awk '
    function unescape(t) {
      gsub(/&lt;/, "<", t); gsub(/&gt;/, ">", t); gsub(/&quot;/, "\"", t)
      gsub(/&apos;/, "\047", t); gsub(/&amp;/, "\\&", t)
      return t
    }
    function add(t) { reason = reason (reason == "" ? "" : " ") t }
    /<testcase / {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      status = $0; sub(/.*status="/, "", status); sub(/".*/, "", status)
      skipped = 0; out = 0; grab = 0; reason = ""
    }
    /<skipped / { skipped = 1 }
    /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
    out {
      line = $0; sub(/<\/system-out>.*/, "", line); line = unescape(line)
      if (line ~ /^\[  SKIPPED \]/) grab = 0
      else if (grab && line != "") add(line)
      else if (line ~ /: Skipped$/) grab = 1
      else if (line ~ /^SKIPPED: /) { sub(/^SKIPPED: /, "", line); add(line) }
    }
    /<\/system-out>/ { out = 0 }
    /<\/testcase>/ {
      if (skipped)
        print "skip\t" unescape(name) "\t" (reason == "" ? "(no reason given)" : reason)
      else if (status == "fail")
        print "fail\t" unescape(name)
    }
  ' "$1"
}

# The whole output of one test from the report, as the test printed it.
junit_output() {
  awk -v want="$2" '
    function unescape(t) {
      gsub(/&lt;/, "<", t); gsub(/&gt;/, ">", t); gsub(/&quot;/, "\"", t)
      gsub(/&apos;/, "\047", t); gsub(/&amp;/, "\\&", t)
      return t
    }
    /<testcase / {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      mine = unescape(name) == want; out = 0
    }
    mine && /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
    mine && out {
      line = $0; done = sub(/<\/system-out>.*/, "", line)
      print unescape(line)
      if (done) out = 0
    }
  ' "$1"
}
