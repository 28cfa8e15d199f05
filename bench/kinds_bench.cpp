// Every kind of file, from 4 KiB to 16 MiB, indented and minified: the parse
// operations against the design floor, rapidjson's own DOM parse and the
// libraries a user could pick instead, each filling the same records.
// Prints one table per kind; see bench/README.md.
//
//   kinds_bench [--kinds=nodes,session] [--sizes=4K,64K] [--memory=FILE]
//               [--scenario=warm|sequence] [--keep-heap] [--quick]
//               [Google Benchmark flags]
//
// --keep-heap sets glibc's trim and mmap thresholds to 1 GiB first, as a
// long-lived program that re-parses large files may (bench/README.md).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kind_cases.h"
#include "mox_log.h"

namespace {

using moxbench::Case;
using moxbench::Kind;

// The best time per iteration of every benchmark, over its repetitions:
// the least disturbed one on a shared machine.
class Collector : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0)
        continue;
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [slot, inserted] = best.try_emplace(run.benchmark_name(), seconds);
      if (!inserted)
        slot->second = std::min(slot->second, seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> best; // "kind/label/row" without repetition suffixes
};

std::string baseName(std::string name) {
  // Google Benchmark appends "/repeats:N" and the like.
  auto cut = name.find("/repeats:");
  if (cut != std::string::npos)
    name.erase(cut);
  cut = name.find("/min_time:");
  if (cut != std::string::npos)
    name.erase(cut);
  return name;
}

struct MemoryLine {
  long long peak, text, documents, records;
};

// kind label row peak text documents records, one case a line (the blanks of
// label and row written as '_').
std::map<std::string, MemoryLine> readMemory(const std::string& path) {
  std::map<std::string, MemoryLine> out;
  std::ifstream in(path);
  std::string kind, label, row;
  MemoryLine m{};
  while (in >> kind >> label >> row >> m.peak >> m.text >> m.documents >> m.records) {
    for (std::string* text : {&label, &row})
      for (char& ch : *text)
        if (ch == '_')
          ch = ' ';
    out[kind + "/" + label + "/" + row] = m;
  }
  return out;
}

double mib(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The best time of one row of a case, 0 when the row was not run.
double bestTime(const std::map<std::string, double>& best, const Case& c, const char* row) {
  auto found = best.find(std::string(moxbench::kindName(c.kind)) + "/" + c.label() + "/" + row);
  return found != best.end() ? found->second : 0.0;
}

// a / b with two decimals, "-" when either is missing.
std::string ratio(double a, double b) {
  if (a <= 0 || b <= 0)
    return "-";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", a / b);
  return text;
}

void printTables(const std::vector<Case>& cases, const std::map<std::string, double>& best,
                 const std::map<std::string, MemoryLine>& memory) {
  auto time = [&](const Case& c, const char* row) { return bestTime(best, c, row); };
  for (Kind kind : moxbench::kKinds) {
    std::vector<const Case*> mine;
    for (const Case& c : cases)
      if (c.kind == kind && !c.sequence())
        mine.push_back(&c);
    if (mine.empty())
      continue;
    std::printf("\n### warm, the same file: %s\n\n", moxbench::kindName(kind));
    std::printf("| case | bytes | ours MiB/s | ours/floor | ours/read+Parse | x nlohmann | x boost "
                "| x boost pool | x simdjson | peak MiB | budget MiB | peak/budget |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case* c : mine) {
      double ours = time(*c, "ours");
      double mibs = ours > 0 ? mib(static_cast<long long>(c->bytes)) / ours : 0;
      std::string peak = "-", budget = "-", share = "-";
      auto found = memory.find(std::string(moxbench::kindName(kind)) + "/" + c->label() + "/ours");
      if (found != memory.end()) {
        const MemoryLine& m = found->second;
        long long allowed = m.text + m.documents + m.records + (2LL << 20);
        char text[32];
        std::snprintf(text, sizeof(text), "%.2f", mib(m.peak));
        peak = text;
        std::snprintf(text, sizeof(text), "%.2f", mib(allowed));
        budget = text;
        share = ratio(static_cast<double>(m.peak), static_cast<double>(allowed));
      }
      std::printf(
          "| %s | %zu | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c->label().c_str(),
          c->bytes, mibs, ratio(ours, time(*c, "floor")).c_str(),
          ratio(ours, time(*c, "read+Parse")).c_str(), ratio(time(*c, "nlohmann"), ours).c_str(),
          ratio(time(*c, "boost"), ours).c_str(), ratio(time(*c, "boost pool"), ours).c_str(),
          ratio(time(*c, "simdjson"), ours).c_str(), peak.c_str(), budget.c_str(), share.c_str());
    }
    // Linear growth: the cost per byte at 16 MiB against 64 KiB.
    for (bool indented : {true, false}) {
      const Case *small = nullptr, *large = nullptr;
      for (const Case* c : mine) {
        if (c->indented != indented || c->family != moxbench::Family::Generated)
          continue;
        if (c->nominal == (64u << 10))
          small = c;
        if (c->nominal == (16u << 20))
          large = c;
      }
      if (small != nullptr && large != nullptr) {
        // The floor's own growth beside ours: what the memory system adds
        // at a size far past the caches, whatever the code.
        auto growth = [&](const char* row) {
          const double perSmall = time(*small, row) / static_cast<double>(small->bytes);
          const double perLarge = time(*large, row) / static_cast<double>(large->bytes);
          return ratio(perLarge, perSmall);
        };
        std::printf("\nPer byte, 16M against 64K (%s): %s (the floor: %s)\n",
                    indented ? "indented" : "minified", growth("ours").c_str(),
                    growth("floor").c_str());
      }
    }
  }
}

// One parser against a parser per file over the same sequence, measured as
// pairs of turns taken one after the other: the load of a shared machine
// moves two rows timed at different moments by more than the effect reuse
// has to be judged by, while both turns of a pair see about the same load.
struct Paired {
  double ours = 0;            // best time of one pass through the sequence
  double fresh = 0;           // the same with a parser per file
  std::vector<double> ratios; // ours / fresh of each pair, sorted
};

// The ratio at fraction q of the sorted ratios (0.5: the median).
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty())
    return 0;
  const double at = q * static_cast<double>(sorted.size() - 1);
  const std::size_t low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, sorted.size() - 1);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

Paired interleave(const moxbench::Row& ours, const moxbench::Row& fresh, bool quick, bool large) {
  using Clock = std::chrono::steady_clock;
  auto perPass = [](const moxbench::Row& row, int passes) {
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i)
      row.once();
    return std::chrono::duration<double>(Clock::now() - start).count() / passes;
  };
  // The first pass of each warms what the turns after it find warm; it also
  // tells how many passes make a turn long enough for the clock.
  const double first = std::max(perPass(ours, 1), perPass(fresh, 1));
  const double turn = quick ? 0.005 : 0.02; // seconds
  const int passes = std::max(1, static_cast<int>(turn / first));
  const double budget = quick ? 0.05 : 1.5; // seconds per variant
  const int least = quick ? 2 : (large ? 5 : 9);
  const int pairs = std::clamp(static_cast<int>(budget / (first * passes)), least, 199);
  Paired out;
  out.ours = out.fresh = 1e300;
  for (int pair = 0; pair < pairs; ++pair) {
    // Each variant goes first in every other pair: a turn that pays for
    // what the turn before it left in the heap or caches pays for it as
    // often in both.
    double a, b;
    if (pair % 2 == 0) {
      a = perPass(ours, passes);
      b = perPass(fresh, passes);
    } else {
      b = perPass(fresh, passes);
      a = perPass(ours, passes);
    }
    out.ours = std::min(out.ours, a);
    out.fresh = std::min(out.fresh, b);
    out.ratios.push_back(a / b);
  }
  std::sort(out.ratios.begin(), out.ratios.end());
  return out;
}

// One parser through a sequence of different files, against a fresh parser
// per file (the two interleaved), the floor and the peers over the same
// sequence.
void printSequenceTables(const std::vector<Case>& cases, const std::map<std::string, double>& best,
                         const std::map<const Case*, Paired>& paired) {
  auto time = [&](const Case& c, const char* row) {
    auto found = paired.find(&c);
    if (found != paired.end() && std::strcmp(row, "ours") == 0)
      return found->second.ours;
    if (found != paired.end() && std::strcmp(row, "fresh") == 0)
      return found->second.fresh;
    return bestTime(best, c, row);
  };
  for (Kind kind : moxbench::kKinds) {
    std::vector<const Case*> mine;
    for (const Case& c : cases)
      if (c.kind == kind && c.sequence())
        mine.push_back(&c);
    if (mine.empty())
      continue;
    std::printf("\n### one parser, a sequence of different files: %s\n\n",
                moxbench::kindName(kind));
    std::printf(
        "| case | files | bytes | ours MiB/s | ours/fresh | middle half | pairs "
        "| ours/floor | fresh/floor | x nlohmann | x boost | x boost pool | x simdjson |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case* c : mine) {
      const double ours = time(*c, "ours");
      const double mibs = ours > 0 ? mib(static_cast<long long>(c->bytes)) / ours : 0;
      std::string median = "-", middle = "-";
      std::size_t pairs = 0;
      auto found = paired.find(c);
      if (found != paired.end() && !found->second.ratios.empty()) {
        const std::vector<double>& r = found->second.ratios;
        char text[48];
        std::snprintf(text, sizeof(text), "%.2f", quantile(r, 0.5));
        median = text;
        std::snprintf(text, sizeof(text), "%.2f-%.2f", quantile(r, 0.25), quantile(r, 0.75));
        middle = text;
        pairs = r.size();
      }
      std::printf("| %s | %zu | %zu | %.1f | %s | %s | %zu | %s | %s | %s | %s | %s | %s |\n",
                  c->label().c_str(), c->paths.size(), c->bytes, mibs, median.c_str(),
                  middle.c_str(), pairs, ratio(ours, time(*c, "floor")).c_str(),
                  ratio(time(*c, "fresh"), time(*c, "floor")).c_str(),
                  ratio(time(*c, "nlohmann"), ours).c_str(), ratio(time(*c, "boost"), ours).c_str(),
                  ratio(time(*c, "boost pool"), ours).c_str(),
                  ratio(time(*c, "simdjson"), ours).c_str());
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  std::vector<Kind> kinds;
  std::vector<std::size_t> sizes;
  std::vector<char*> options;
  moxbench::selectCases(argc, argv, kinds, sizes, options);
  std::string memoryFile;
  bool quick = false;
  bool warm = true, sequences = true;
  std::vector<char*> rest{argv[0]};
  for (char* option : options) {
    const std::string arg = option;
    if (arg.rfind("--memory=", 0) == 0)
      memoryFile = arg.substr(9);
    else if (arg == "--quick")
      quick = true;
    else if (arg == "--keep-heap") {
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
      mallopt(M_MMAP_THRESHOLD, 1 << 30);
    } else if (arg == "--scenario=warm")
      sequences = false;
    else if (arg == "--scenario=sequence")
      warm = false;
    else
      rest.push_back(option);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  moxlog::setThreshold(1); // the default: failures only

  std::string dir = (std::filesystem::temp_directory_path() / "moxbench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::vector<Case> cases;
  if (warm)
    cases = moxbench::makeCases(dir, kinds, sizes);
  if (sequences)
    for (Case& c : moxbench::makeSequences(dir, kinds, sizes))
      cases.push_back(std::move(c));
  // One size at a time, everything of the sizes before it destroyed: the
  // state of a case (its parser, the floor's finished copies) takes up to
  // hundreds of MiB at 16 MiB, and a heap holding it moved the rows of the
  // smaller cases, one parser over a parser per file by up to three times.
  Collector collector;
  std::map<const Case*, Paired> paired;
  for (std::size_t size : moxbench::kSizes) {
    std::vector<const Case*> group;
    for (const Case& c : cases)
      if (c.nominal == size)
        group.push_back(&c);
    if (group.empty())
      continue;
    std::vector<std::vector<moxbench::Row>> rows; // alive until this size is done
    for (const Case* c : group) {
      std::string problem;
      rows.push_back(moxbench::rowsOf(*c, problem));
      if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::filesystem::remove_all(dir);
        return 1;
      }
      const bool large = c->nominal >= (16u << 20);
      for (const moxbench::Row& row : rows.back()) {
        // A sequence's "ours" and "fresh" are timed in pairs (interleave),
        // after the rest.
        if (c->sequence() && (row.name == "ours" || row.name == "fresh"))
          continue;
        std::string name =
            std::string(moxbench::kindName(c->kind)) + "/" + c->label() + "/" + row.name;
        auto* b = benchmark::RegisterBenchmark(name.c_str(), [&row, c](benchmark::State& state) {
          for (auto _ : state)
            row.once();
          state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->bytes));
        });
        b->Unit(benchmark::kMicrosecond)
            ->MinTime(quick ? 0.02 : (large ? 0.4 : 0.1))
            ->Repetitions(quick ? 1 : (large ? 2 : 3))
            ->ReportAggregatesOnly(false);
      }
    }
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::ClearRegisteredBenchmarks();
    for (std::size_t i = 0; i < group.size(); ++i) {
      const Case& c = *group[i];
      if (!c.sequence())
        continue;
      const moxbench::Row *ours = nullptr, *fresh = nullptr;
      for (const moxbench::Row& row : rows[i]) {
        if (row.name == "ours")
          ours = &row;
        else if (row.name == "fresh")
          fresh = &row;
      }
      if (ours == nullptr || fresh == nullptr)
        continue;
      std::fprintf(stderr, "pairs of one parser and a parser per file: %s %s\n",
                   moxbench::kindName(c.kind), c.label().c_str());
      paired[&c] = interleave(*ours, *fresh, quick, c.nominal >= (16u << 20));
    }
  }
  std::map<std::string, double> best;
  for (const auto& [name, seconds] : collector.best)
    best[baseName(name)] = seconds;
  printTables(cases, best,
              memoryFile.empty() ? decltype(readMemory("")){} : readMemory(memoryFile));
  printSequenceTables(cases, best, paired);
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
