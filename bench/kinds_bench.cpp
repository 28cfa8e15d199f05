// Every kind of file, from 4 KiB to 16 MiB, indented and minified: the parse
// operations against the design floor, rapidjson's own DOM parse and the
// libraries a user could pick instead, each filling the same records.
// Prints one table per kind; the rows compared with each other are timed in
// interleaved rounds of turns (see bench/README.md).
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
#include <initializer_list>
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

// Rows compared to each other are timed in rounds of turns taken one after
// the other, not as benchmarks minutes apart: the load of a shared machine
// moves two rows timed at different moments by 10-80 %, more than the effects
// to be judged, while the turns of one round see about the same load.
struct Turns {
  std::vector<std::string> names;       // the rows, in the order given
  std::vector<double> best;             // each row's best time of one pass
  std::vector<std::vector<double>> per; // per[row][round]: time of one pass in that turn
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

// Row a's time over row b's in each round, sorted; empty when either row was
// not timed in turns.
std::vector<double> ratiosOf(const Turns& t, const char* a, const char* b) {
  auto index = [&](const char* name) {
    return static_cast<std::size_t>(std::find(t.names.begin(), t.names.end(), name) -
                                    t.names.begin());
  };
  const std::size_t i = index(a), j = index(b);
  std::vector<double> out;
  if (i == t.names.size() || j == t.names.size())
    return out;
  for (std::size_t round = 0; round < t.per[i].size(); ++round)
    out.push_back(t.per[i][round] / t.per[j][round]);
  std::sort(out.begin(), out.end());
  return out;
}

// Times the rows in rounds: each round gives every row one turn of one or
// more passes (enough for about `turn` seconds; a pass of a sequence is every
// file of it), the first row of a round rotating from round to round, so that
// a turn that pays for what the turn before it left in the heap or caches
// pays for it as often in every row. Each row gets about `budget` seconds and
// at least `least` rounds.
Turns interleave(const std::vector<const moxbench::Row*>& rows, double turn, double budget,
                 int least) {
  using Clock = std::chrono::steady_clock;
  auto perPass = [](const moxbench::Row& row, int passes) {
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i)
      row.once();
    return std::chrono::duration<double>(Clock::now() - start).count() / passes;
  };
  Turns out;
  // The first pass of each warms what the turns after it find warm; it also
  // tells how many passes make each row's turn long enough for the clock.
  // Every turn takes about as long as the slowest row's single pass when that
  // is longer than `turn`: turns of one length see the same stretch of load.
  std::vector<double> first;
  for (const moxbench::Row* row : rows) {
    first.push_back(perPass(*row, 1));
    out.names.push_back(row->name);
  }
  const double length = std::max(turn, *std::max_element(first.begin(), first.end()));
  std::vector<int> passes;
  for (double seconds : first)
    passes.push_back(std::max(1, static_cast<int>(length / seconds)));
  const int rounds = std::clamp(static_cast<int>(budget / length), least, 199);
  out.per.assign(rows.size(), {});
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::size_t i = (static_cast<std::size_t>(round) + k) % rows.size();
      out.per[i].push_back(perPass(*rows[i], passes[i]));
    }
  for (const std::vector<double>& times : out.per)
    out.best.push_back(*std::min_element(times.begin(), times.end()));
  return out;
}

// a's time over b's per round at the given fractions of the sorted ratios,
// joined by "-" ("-" alone when the two were not timed in turns).
std::string ratioAt(const Turns* t, const char* a, const char* b,
                    std::initializer_list<double> fractions) {
  const std::vector<double> r = t != nullptr ? ratiosOf(*t, a, b) : std::vector<double>{};
  if (r.empty())
    return "-";
  std::string out;
  for (double q : fractions) {
    char text[16];
    std::snprintf(text, sizeof(text), "%.2f", quantile(r, q));
    out += (out.empty() ? "" : "-") + std::string(text);
  }
  return out;
}

// The median of those ratios, and their middle half ("lo-hi").
std::string medianOf(const Turns* t, const char* a, const char* b) {
  return ratioAt(t, a, b, {0.5});
}
std::string middleOf(const Turns* t, const char* a, const char* b) {
  return ratioAt(t, a, b, {0.25, 0.75});
}

// The time of one pass of a row: its best turn when it was timed in turns,
// else its benchmark's best; 0 when the row was not run.
double timeOf(const std::map<std::string, double>& best, const Turns* turns, const Case& c,
              const char* row) {
  if (turns != nullptr) {
    auto at = std::find(turns->names.begin(), turns->names.end(), row);
    if (at != turns->names.end())
      return turns->best[static_cast<std::size_t>(at - turns->names.begin())];
  }
  return bestTime(best, c, row);
}

const Turns* turnsOf(const std::map<const Case*, Turns>& turns, const Case* c) {
  auto found = turns.find(c);
  return found != turns.end() ? &found->second : nullptr;
}

void printTables(const std::vector<Case>& cases, const std::map<std::string, double>& best,
                 const std::map<const Case*, Turns>& turns,
                 const std::map<std::string, MemoryLine>& memory) {
  for (Kind kind : moxbench::kKinds) {
    std::vector<const Case*> mine;
    for (const Case& c : cases)
      if (c.kind == kind && !c.sequence())
        mine.push_back(&c);
    if (mine.empty())
      continue;
    std::printf("\n### warm, the same file: %s\n\n", moxbench::kindName(kind));
    std::printf("| case | bytes | ours MiB/s | ours/floor | ours/read+Parse | x nlohmann | x boost "
                "| x boost pool | x simdjson | peak MiB | budget MiB | peak/budget "
                "| ours/floor middle half | rounds |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case* c : mine) {
      const Turns* t = turnsOf(turns, c);
      const double ours = timeOf(best, t, *c, "ours");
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
      std::printf("| %s | %zu | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %zu |\n",
                  c->label().c_str(), c->bytes, mibs, medianOf(t, "ours", "floor").c_str(),
                  medianOf(t, "ours", "read+Parse").c_str(),
                  medianOf(t, "nlohmann", "ours").c_str(), medianOf(t, "boost", "ours").c_str(),
                  medianOf(t, "boost pool", "ours").c_str(),
                  medianOf(t, "simdjson", "ours").c_str(), peak.c_str(), budget.c_str(),
                  share.c_str(), middleOf(t, "ours", "floor").c_str(),
                  t != nullptr && !t->per.empty() ? t->per[0].size() : std::size_t{0});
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
          const double perSmall =
              timeOf(best, turnsOf(turns, small), *small, row) / static_cast<double>(small->bytes);
          const double perLarge =
              timeOf(best, turnsOf(turns, large), *large, row) / static_cast<double>(large->bytes);
          return ratio(perLarge, perSmall);
        };
        std::printf("\nPer byte, 16M against 64K (%s): %s (the floor: %s)\n",
                    indented ? "indented" : "minified", growth("ours").c_str(),
                    growth("floor").c_str());
      }
    }
  }
}

// One parser through a sequence of different files, against a fresh parser
// per file and the floor over the same sequence (the three in turns), and the
// peers over it.
void printSequenceTables(const std::vector<Case>& cases, const std::map<std::string, double>& best,
                         const std::map<const Case*, Turns>& turns) {
  for (Kind kind : moxbench::kKinds) {
    std::vector<const Case*> mine;
    for (const Case& c : cases)
      if (c.kind == kind && c.sequence())
        mine.push_back(&c);
    if (mine.empty())
      continue;
    std::printf("\n### one parser, a sequence of different files: %s\n\n",
                moxbench::kindName(kind));
    std::printf("| case | files | bytes | ours MiB/s | ours/fresh | middle half | pairs "
                "| ours/floor | fresh/floor | x nlohmann | x boost | x boost pool | x simdjson "
                "| ours/floor middle half |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case* c : mine) {
      const Turns* t = turnsOf(turns, c);
      const double ours = timeOf(best, t, *c, "ours");
      const double mibs = ours > 0 ? mib(static_cast<long long>(c->bytes)) / ours : 0;
      const std::size_t rounds = t != nullptr && !t->per.empty() ? t->per[0].size() : 0;
      std::printf("| %s | %zu | %zu | %.1f | %s | %s | %zu | %s | %s | %s | %s | %s | %s | %s |\n",
                  c->label().c_str(), c->paths.size(), c->bytes, mibs,
                  medianOf(t, "ours", "fresh").c_str(), middleOf(t, "ours", "fresh").c_str(),
                  rounds, medianOf(t, "ours", "floor").c_str(),
                  medianOf(t, "fresh", "floor").c_str(),
                  ratio(timeOf(best, t, *c, "nlohmann"), ours).c_str(),
                  ratio(timeOf(best, t, *c, "boost"), ours).c_str(),
                  ratio(timeOf(best, t, *c, "boost pool"), ours).c_str(),
                  ratio(timeOf(best, t, *c, "simdjson"), ours).c_str(),
                  middleOf(t, "ours", "floor").c_str());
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
  std::map<const Case*, Turns> turns;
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
        // Every row of a warm file, and a sequence's "ours", "fresh" and
        // "floor", are timed in turns (interleave), after the rest.
        if (!c->sequence() || row.name == "ours" || row.name == "fresh" || row.name == "floor")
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
      const bool large = c.nominal >= (16u << 20);
      std::vector<const moxbench::Row*> timed;
      for (const moxbench::Row& row : rows[i])
        if (!c.sequence() || row.name == "ours" || row.name == "fresh" || row.name == "floor")
          timed.push_back(&row);
      if (timed.size() < 2)
        continue;
      std::fprintf(stderr, "turns of %s: %s %s\n",
                   c.sequence() ? "one parser, a parser per file and the floor" : "every row",
                   moxbench::kindName(c.kind), c.label().c_str());
      // A sequence's rows get the time its pairs had before the floor
      // joined them; a warm file's about what a benchmark of its own took.
      const double turn = quick ? 0.005 : 0.02;
      const double budget = quick ? 0.05 : c.sequence() ? 1.5 : (large ? 0.8 : 0.35);
      const int least = quick ? 2 : c.sequence() ? (large ? 5 : 9) : (large ? 3 : 9);
      turns[&c] = interleave(timed, turn, budget, least);
    }
  }
  std::map<std::string, double> best;
  for (const auto& [name, seconds] : collector.best)
    best[baseName(name)] = seconds;
  printTables(cases, best, turns,
              memoryFile.empty() ? decltype(readMemory("")){} : readMemory(memoryFile));
  printSequenceTables(cases, best, turns);
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
