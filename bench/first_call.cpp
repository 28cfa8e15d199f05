// The first call in a fresh process, as at camera start-up: each file read
// once by each row in a process of its own, started for that call alone,
// with nothing on its heap before it. Time and page faults per call; one
// table per kind. See bench/README.md.
//
//   first_call [--kinds=nodes,session] [--sizes=4K,64K] [--runs=N]
//   first_call [--kinds=...] [--sizes=...] --write=DIR
//   first_call --one ROW KIND PATH [--repeat=N]
//
// --write=DIR only writes the files into DIR and prints their paths, for a
// profiler to run the child on (as bench/README.md shows).
//
// The second form is the child: it makes the one call (or N, for callgrind)
// and prints "nanoseconds minor-faults major-faults" of the first.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kind_cases.h"
#include "mox_log.h"

extern char** environ;

namespace {

using moxbench::Case;
using moxbench::Kind;

struct Call {
  double micros = 0;
  long minorFaults = 0;
  long majorFaults = 0;
};

long long nowNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int child(const char* row, const char* kindText, const char* path, int repeat) {
  moxlog::setThreshold(1);
  Kind kind = Kind::Nodes;
  bool known = false;
  for (Kind k : moxbench::kKinds)
    if (std::strcmp(moxbench::kindName(k), kindText) == 0) {
      kind = k;
      known = true;
    }
  std::function<void()> call = known ? moxbench::firstCallRow(kind, row, path) : nullptr;
  if (!call)
    return 2;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const long long start = nowNanos();
  call();
  const long long stop = nowNanos();
  getrusage(RUSAGE_SELF, &after);
  for (int i = 1; i < repeat; ++i)
    call();
  std::printf("%lld %ld %ld\n", stop - start, after.ru_minflt - before.ru_minflt,
              after.ru_majflt - before.ru_majflt);
  return 0;
}

// Runs this program as the child for one call and reads what it printed.
bool spawnOne(const std::string& self, const std::string& row, Kind kind, const std::string& path,
              Call& out) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> args = {self, "--one", row, moxbench::kindName(kind), path};
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return false;
  long long nanos = 0;
  if (std::sscanf(text.c_str(), "%lld %ld %ld", &nanos, &out.minorFaults, &out.majorFaults) != 3)
    return false;
  out.micros = static_cast<double>(nanos) / 1000.0;
  return true;
}

const char* const kRows[] = {"ours",  "floor",      "read+Parse", "nlohmann",
                             "boost", "boost pool", "simdjson"};

std::string format(double value, const char* how) {
  char text[32];
  std::snprintf(text, sizeof(text), how, value);
  return text;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--one") == 0) {
    int repeat = 1;
    if (argc >= 6 && std::strncmp(argv[5], "--repeat=", 9) == 0)
      repeat = std::max(1, std::atoi(argv[5] + 9));
    return child(argv[2], argv[3], argv[4], repeat);
  }
  std::vector<Kind> kinds;
  std::vector<std::size_t> sizes;
  std::vector<char*> rest;
  moxbench::selectCases(argc, argv, kinds, sizes, rest);
  int runs = 7;
  std::string keep;
  for (char* option : rest) {
    if (std::strncmp(option, "--runs=", 7) == 0)
      runs = std::max(1, std::atoi(option + 7));
    if (std::strncmp(option, "--write=", 8) == 0)
      keep = option + 8;
  }
  if (!keep.empty()) {
    std::filesystem::create_directories(keep);
    for (const Case& c : moxbench::makeCases(keep, kinds, sizes))
      std::printf("%s %s\n", moxbench::kindName(c.kind), c.paths.front().c_str());
    return 0;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::string dir = (std::filesystem::temp_directory_path() / "moxfirst-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  const std::vector<Case> cases = moxbench::makeCases(dir, kinds, sizes);
  for (Kind kind : kinds) {
    std::printf("\n### first call in a fresh process: %s\n\n", moxbench::kindName(kind));
    std::printf("| case | bytes | ours us | ours/floor | x nlohmann | x boost | x boost pool "
                "| x simdjson | floor/boost | faults ours | faults floor | faults boost |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case& c : cases) {
      if (c.kind != kind)
        continue;
      // The fastest of the runs: the one least disturbed by the rest of the
      // machine; the faults are those of the same run.
      std::map<std::string, Call> best;
      for (const char* row : kRows) {
        for (int run = 0; run < (c.nominal >= (16u << 20) ? std::min(runs, 3) : runs); ++run) {
          Call call;
          if (!spawnOne(self, row, kind, c.paths.front(), call))
            break;
          auto [slot, inserted] = best.try_emplace(row, call);
          if (!inserted && call.micros < slot->second.micros)
            slot->second = call;
        }
      }
      if (best.count("ours") == 0) {
        std::fprintf(stderr, "first call of %s %s failed\n", moxbench::kindName(kind),
                     c.label().c_str());
        status = 1;
        continue;
      }
      auto ratio = [&](const char* a, const char* b) -> std::string {
        if (best.count(a) == 0 || best.count(b) == 0)
          return "-";
        return format(best[a].micros / best[b].micros, "%.2f");
      };
      auto faults = [&](const char* row) -> std::string {
        return best.count(row) == 0 ? "-" : std::to_string(best[row].minorFaults);
      };
      std::printf("| %s | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                  c.label().c_str(), c.bytes, format(best["ours"].micros, "%.0f").c_str(),
                  ratio("ours", "floor").c_str(), ratio("nlohmann", "ours").c_str(),
                  ratio("boost", "ours").c_str(), ratio("boost pool", "ours").c_str(),
                  ratio("simdjson", "ours").c_str(), ratio("floor", "boost").c_str(),
                  faults("ours").c_str(), faults("floor").c_str(), faults("boost").c_str());
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
