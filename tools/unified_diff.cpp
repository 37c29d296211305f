// A small line diff: the common head and tail set aside, the longest common
// subsequence of what is left, printed in hunks as diff -u prints them.
// SPDX-License-Identifier: MIT
#include "unified_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zvtool {

namespace {

constexpr std::size_t kContext = 3;
// Beyond this many cells the middle is shown as removed and added whole:
// a correct diff, if not the shortest, in bounded time and memory.
constexpr std::size_t kMaxCells = 4'000'000;

// Lines with their line ends, so that a changed line end shows.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    const std::size_t end =
        feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

enum class Op { same, removed, added };
struct Step {
  Op op;
  std::size_t a; // line in before (same, removed)
  std::size_t b; // line in after (same, added)
};

std::vector<Step> edit_script(const std::vector<std::string_view> &a,
                              const std::vector<std::string_view> &b) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head])
    ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;

  std::vector<Step> steps;
  for (std::size_t i = 0; i < head; ++i)
    steps.push_back({Op::same, i, i});
  if (n > 0 && m > 0 && (n + 1) * (m + 1) <= kMaxCells) {
    // lcs[i][j]: the longest common subsequence of a[head+i..] and
    // b[head+j..] in the middle.
    std::vector<std::vector<std::size_t>> lcs(
        n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        lcs[i][j] = a[head + i] == b[head + j]
                        ? lcs[i + 1][j + 1] + 1
                        : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        steps.push_back({Op::same, head + i++, head + j++});
      } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
        // Removals first, as diff -u shows a changed line.
        steps.push_back({Op::removed, head + i++, head + j});
      } else {
        steps.push_back({Op::added, head + i, head + j++});
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      steps.push_back({Op::removed, head + i, head});
    for (std::size_t j = 0; j < m; ++j)
      steps.push_back({Op::added, head + n, head + j});
  }
  for (std::size_t i = 0; i < tail; ++i)
    steps.push_back({Op::same, head + n + i, head + m + i});
  return steps;
}

// "start,count" as a hunk header gives it: a count of 0 names the line
// before.
std::string range(std::size_t start, std::size_t count) {
  const std::size_t first = count == 0 ? start : start + 1;
  return count == 1 ? std::to_string(first)
                    : std::to_string(first) + "," + std::to_string(count);
}

void append_line(std::string &out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n')
    out += "\n\\ No newline at end of file\n";
}

} // namespace

std::string unified_diff(std::string_view before, std::string_view after,
                         const std::string &from, const std::string &to) {
  if (before == after)
    return "";
  const auto a = lines_of(before), b = lines_of(after);
  const std::vector<Step> steps = edit_script(a, b);
  std::string out = "--- " + from + "\n+++ " + to + "\n";
  std::size_t i = 0;
  while (i < steps.size()) {
    while (i < steps.size() && steps[i].op == Op::same)
      ++i;
    if (i == steps.size())
      break;
    // A hunk: context before, changes joined while fewer than twice the
    // context of same lines part them, context after.
    const std::size_t start = i >= kContext ? i - kContext : 0;
    std::size_t end = i;
    for (std::size_t same = 0; end < steps.size(); ++end) {
      same = steps[end].op == Op::same ? same + 1 : 0;
      if (same > 2 * kContext)
        break;
    }
    // end stands on the first of the same lines that close the hunk, plus
    // 2 * kContext + 1; keep kContext of them.
    std::size_t stop = end;
    while (stop > i && steps[stop - 1].op == Op::same)
      --stop;
    stop = std::min(steps.size(), stop + kContext);
    std::size_t a_count = 0, b_count = 0;
    for (std::size_t k = start; k < stop; ++k) {
      a_count += steps[k].op != Op::added;
      b_count += steps[k].op != Op::removed;
    }
    out += "@@ -" + range(steps[start].a, a_count) + " +" +
           range(steps[start].b, b_count) + " @@\n";
    for (std::size_t k = start; k < stop; ++k) {
      const Step &s = steps[k];
      if (s.op == Op::same)
        append_line(out, ' ', a[s.a]);
      else if (s.op == Op::removed)
        append_line(out, '-', a[s.a]);
      else
        append_line(out, '+', b[s.b]);
    }
    i = stop;
  }
  return out;
}

} // namespace zvtool
