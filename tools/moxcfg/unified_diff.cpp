#include "unified_diff.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace moxcfg {
namespace {

// The lines of a text, each with its line end.
std::vector<std::string_view> linesOf(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.emplace_back(text.data() + at, end - at);
    at = end;
  }
  return lines;
}

enum class Op { Same, Removed, Added };

// The shortest edit script from a to b (Myers' greedy algorithm): a fix
// changes a few lines, so the cost, which grows with the number of changed
// lines, stays small even for a large file.
std::vector<Op> editScript(const std::vector<std::string_view>& a,
                           const std::vector<std::string_view>& b) {
  // Lines the texts start and end with in common are passed first.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head])
    ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const long n = static_cast<long>(a.size() - head - tail);
  const long m = static_cast<long>(b.size() - head - tail);
  auto same = [&](long x, long y) {
    return a[head + static_cast<std::size_t>(x)] == b[head + static_cast<std::size_t>(y)];
  };

  // trace[d] holds the furthest x on each diagonal k (index k + d) after d
  // edits.
  std::vector<std::vector<long>> trace;
  std::vector<long> previous;
  for (long d = 0; d <= n + m; ++d) {
    std::vector<long> v(static_cast<std::size_t>(2 * d + 1));
    bool done = false;
    for (long k = -d; k <= d; k += 2) {
      auto at = [&](const std::vector<long>& row, long kk, long dd) {
        return row[static_cast<std::size_t>(kk + dd)];
      };
      long x;
      if (d == 0)
        x = 0;
      else if (k == -d || (k != d && at(previous, k - 1, d - 1) < at(previous, k + 1, d - 1)))
        x = at(previous, k + 1, d - 1);
      else
        x = at(previous, k - 1, d - 1) + 1;
      long y = x - k;
      while (x < n && y < m && same(x, y)) {
        ++x;
        ++y;
      }
      v[static_cast<std::size_t>(k + d)] = x;
      if (x >= n && y >= m)
        done = true;
    }
    trace.push_back(v);
    previous = std::move(v);
    if (done)
      break;
  }

  // Back from the end along the trace.
  std::vector<Op> middle;
  long x = n;
  long y = m;
  for (long d = static_cast<long>(trace.size()) - 1; d > 0; --d) {
    const std::vector<long>& row = trace[static_cast<std::size_t>(d - 1)];
    long k = x - y;
    auto at = [&](long kk) { return row[static_cast<std::size_t>(kk + d - 1)]; };
    bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    long previousK = down ? k + 1 : k - 1;
    long previousX = at(previousK);
    long previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      middle.push_back(Op::Same);
      --x;
      --y;
    }
    middle.push_back(down ? Op::Added : Op::Removed);
    x = previousX;
    y = previousY;
  }
  while (x > 0 && y > 0) {
    middle.push_back(Op::Same);
    --x;
    --y;
  }
  std::vector<Op> script(head, Op::Same);
  script.insert(script.end(), middle.rbegin(), middle.rend());
  script.insert(script.end(), tail, Op::Same);
  return script;
}

void appendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line.data(), line.size());
  if (line.empty() || line.back() != '\n')
    out += "\n\\ No newline at end of file\n";
}

std::string range(std::size_t start, std::size_t count) {
  // diff numbers an empty range by the line before it.
  std::string out = std::to_string(count == 0 ? start : start + 1);
  if (count != 1)
    out += "," + std::to_string(count);
  return out;
}

} // namespace

std::string unifiedDiff(const std::string& name, const std::string& before,
                        const std::string& after) {
  if (before == after)
    return {};
  constexpr std::size_t kContext = 3;
  std::vector<std::string_view> a = linesOf(before);
  std::vector<std::string_view> b = linesOf(after);
  std::vector<Op> script = editScript(a, b);

  std::string out = "--- " + name + "\n+++ " + name + "\n";
  // The line each op of the script is at, in each text.
  std::vector<std::size_t> lineA(script.size() + 1, 0);
  std::vector<std::size_t> lineB(script.size() + 1, 0);
  for (std::size_t s = 0; s < script.size(); ++s) {
    lineA[s + 1] = lineA[s] + (script[s] != Op::Added ? 1 : 0);
    lineB[s + 1] = lineB[s] + (script[s] != Op::Removed ? 1 : 0);
  }
  std::size_t i = 0;
  while (true) {
    while (i < script.size() && script[i] == Op::Same)
      ++i;
    if (i == script.size())
      break;
    // A hunk: this change with its context; changes whose unchanged lines
    // between them are no more than twice the context join it.
    std::size_t start = i >= kContext ? i - kContext : 0;
    std::size_t end = i;
    while (true) {
      while (end < script.size() && script[end] != Op::Same)
        ++end;
      std::size_t run = 0;
      while (end + run < script.size() && script[end + run] == Op::Same)
        ++run;
      if (end + run < script.size() && run <= 2 * kContext) {
        end += run;
        continue;
      }
      end += std::min(run, kContext);
      break;
    }
    out += "@@ -" + range(lineA[start], lineA[end] - lineA[start]) + " +" +
           range(lineB[start], lineB[end] - lineB[start]) + " @@\n";
    for (std::size_t s = start; s < end; ++s) {
      if (script[s] == Op::Added)
        appendLine(out, '+', b[lineB[s]]);
      else
        appendLine(out, script[s] == Op::Same ? ' ' : '-', a[lineA[s]]);
    }
    i = end;
  }
  return out;
}

} // namespace moxcfg
