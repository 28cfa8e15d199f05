// Allocations of one warm parse operation ("ours": the same file again
// through its parser), each kind and size: the records' own and whatever
// the parse adds around them. With --run the program only runs the row
// --repeat times (for callgrind's instruction counts: the difference of two
// repeats); with --time=R it prints the best of R rounds of --repeat calls,
// in nanoseconds per call (pin it to a core; take turns with the build it is
// compared with).
//
//   parse_allocs [--kinds=nodes,session] [--sizes=4K,64K] [--repeat=N] [--run | --time=R]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "heap_tally.h"
#include "kind_cases.h"
#include "mox_log.h"

int main(int argc, char** argv) {
  using moxbench::Kind;
  std::vector<Kind> kinds;
  std::vector<std::size_t> sizes;
  std::vector<char*> rest;
  moxbench::selectCases(argc, argv, kinds, sizes, rest);
  int repeat = 10;
  int rounds = 0;
  bool run = false;
  for (char* arg : rest) {
    if (std::strncmp(arg, "--repeat=", 9) == 0)
      repeat = std::atoi(arg + 9);
    else if (std::strncmp(arg, "--time=", 7) == 0)
      rounds = std::atoi(arg + 7);
    else if (std::strcmp(arg, "--run") == 0)
      run = true;
  }
  moxlog::setThreshold(1);
  std::string dir = (std::filesystem::temp_directory_path() / "moxallocs-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr)
    return 1;
  for (const moxbench::Case& c : moxbench::makeCases(dir, kinds, sizes)) {
    if (c.family != moxbench::Family::Generated || !c.indented)
      continue;
    std::string problem;
    std::vector<moxbench::Row> rows = moxbench::rowsOf(c, problem);
    if (rows.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
    moxbench::Row& ours = rows[0];
    for (int i = 0; i < 3; ++i)
      ours.once();
    if (rounds > 0) {
      double best = 1e300;
      for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i)
          ours.once();
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / repeat);
      }
      std::printf("%s %s %.0f\n", moxbench::kindName(c.kind), c.label().c_str(), best);
      continue;
    }
    long long before = moxbench::heap::allocations();
    for (int i = 0; i < repeat; ++i)
      ours.once();
    if (!run)
      std::printf("%s %s %.1f\n", moxbench::kindName(c.kind), c.label().c_str(),
                  static_cast<double>(moxbench::heap::allocations() - before) / repeat);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
