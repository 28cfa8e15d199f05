// The first call in a fresh process, as at camera start-up: each file read
// once by each row in a process of its own, started for that call alone,
// with nothing on its heap before it. Time and page faults per call; one
// table per kind. See bench/README.md.
//
//   first_call [--kinds=nodes,session] [--sizes=4K,64K] [--runs=N] [--warm-floor]
//   first_call [--kinds=...] [--sizes=...] --write=DIR
//   first_call --one ROW KIND PATH [--repeat=N] [--warm-floor]
//
// --write=DIR only writes the files into DIR and prints their paths, for a
// profiler to run the child on (as bench/README.md shows).
//
// --warm-floor measures the floor in the process that made its copies'
// sources, as this program did before (a lower bound that favours the floor).
//
// The last form is the child: it makes the one call (or N, for callgrind)
// and prints "nanoseconds minor-faults major-faults" of the first.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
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

// Brings the process to the state a program that has run for a while is in
// before the call: the main thread's stack used a few pages deep and the
// allocator set up. Every row does this, so that none pays for it in its call.
void settle() {
  volatile char stack[32 << 10];
  for (std::size_t i = 0; i < sizeof(stack); i += 256)
    stack[i] = 1;
  std::free(std::malloc(64));
}

// The pages of the files mapped into this process (code, read-only data)
// that its page tables map at the moment, as page addresses. The floor's
// preparation maps more of them; dropping those again (below) puts the
// process back where a fresh one is.
std::vector<std::uintptr_t> mappedFilePages() {
  std::vector<std::uintptr_t> pages;
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (maps == nullptr || pagemap < 0) {
    if (maps != nullptr)
      std::fclose(maps);
    if (pagemap >= 0)
      close(pagemap);
    return pages;
  }
  const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  char line[512];
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    unsigned long begin = 0, end = 0, inode = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %lu", &begin, &end, perms, &inode) != 4 ||
        inode == 0 || perms[1] == 'w')
      continue;
    for (std::uintptr_t page = begin; page < end; page += pageSize) {
      std::uint64_t entry = 0;
      const off_t at = static_cast<off_t>(page / pageSize * sizeof(entry));
      if (pread(pagemap, &entry, sizeof(entry), at) != sizeof(entry))
        break;
      // Present and still the file's page (not a private copy written to,
      // as the relocated read-only data are: those must stay).
      if ((entry >> 63 & 1) != 0 && (entry >> 61 & 1) != 0)
        pages.push_back(page);
    }
  }
  std::fclose(maps);
  close(pagemap);
  return pages;
}

// Unmaps from the page tables the file pages mapped since `before`: the
// next touch of each faults it in again from the page cache, as in a fresh
// process. The files' contents are untouched: only clean file pages are
// dropped.
void dropPagesMappedSince(const std::vector<std::uintptr_t>& before) {
  const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::uintptr_t page : mappedFilePages())
    if (!std::binary_search(before.begin(), before.end(), page))
      madvise(reinterpret_cast<void*>(page), pageSize, MADV_DONTNEED);
}

// Pushes out of this core's caches what the process ran before the call
// (the floor's preparing parse; the previous process's code, which a camera
// process does not find there) by writing and reading a buffer well beyond
// the core's own caches and a quarter of the shared one, then gives the
// buffer back. Every row does this, so none finds its code where another
// row's run left it.
void evictCaches() {
  const std::size_t size = 8u << 20;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return;
  auto* bytes = static_cast<volatile unsigned char*>(mapped);
  for (std::size_t i = 0; i < size; i += 64)
    bytes[i] = static_cast<unsigned char>(i);
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; i += 64)
    sum += bytes[i];
  asm volatile("" : : "r"(sum));
  munmap(mapped, size);
}

int measure(const std::function<void()>& call, int repeat) {
  settle();
  evictCaches();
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

int child(const char* row, const char* kindText, const char* path, int repeat, bool warmFloor) {
  moxlog::setThreshold(1);
  Kind kind = Kind::Nodes;
  bool known = false;
  for (Kind k : moxbench::kKinds)
    if (std::strcmp(moxbench::kindName(k), kindText) == 0) {
      kind = k;
      known = true;
    }
  // The floor's copies need their sources, made by a parse in this process
  // before the call. Left at that, the floor's call would find the code of
  // the standard library and of the C library that this parse ran mapped,
  // which no row has in a fresh process: what the parse mapped is dropped
  // again (what stays is the standard library's bound calls). The parse runs
  // on a thread of its own, so that its heap is another arena of the
  // allocator's: on the main heap, the pages it faulted in and freed would
  // be there for the floor's copies to fill, where every other row's call
  // faults in a fresh heap.
  // The scans of the mappings run on that thread too: their lists (and the
  // stream that reads /proc) would otherwise be freed on the main heap,
  // leaving pages there faulted in for the floor's copies.
  const bool prepares = known && std::strcmp(row, "floor") == 0 && !warmFloor;
  std::function<void()> call;
  if (known && prepares)
    std::thread([&] {
      const std::vector<std::uintptr_t> mapped = mappedFilePages();
      call = moxbench::firstCallRow(kind, row, path);
      dropPagesMappedSince(mapped);
    }).join();
  else if (known)
    call = moxbench::firstCallRow(kind, row, path);
  if (!call)
    return 2;
  return measure(call, repeat);
}

// Runs this program as the child for one call and reads what it printed.
bool spawnOne(const std::string& self, const std::string& row, Kind kind, const std::string& path,
              bool warmFloor, Call& out) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> args = {self, "--one", row, moxbench::kindName(kind), path};
  if (warmFloor)
    args.push_back("--warm-floor");
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Every import of every library bound at load, as Android's dynamic linker
  // does: otherwise the C++ library's calls into the C library are bound on
  // their first use, inside whichever row's call uses them first, except in
  // the floor's, whose preparing parse has bound them already.
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "LD_BIND_NOW=", 12) != 0)
      env.push_back(*entry);
  static char bindNow[] = "LD_BIND_NOW=1";
  env.push_back(bindNow);
  env.push_back(nullptr);
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), env.data());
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
    bool warmFloor = false;
    for (int i = 5; i < argc; ++i) {
      if (std::strncmp(argv[i], "--repeat=", 9) == 0)
        repeat = std::max(1, std::atoi(argv[i] + 9));
      if (std::strcmp(argv[i], "--warm-floor") == 0)
        warmFloor = true;
    }
    return child(argv[2], argv[3], argv[4], repeat, warmFloor);
  }
  std::vector<Kind> kinds;
  std::vector<std::size_t> sizes;
  std::vector<char*> rest;
  moxbench::selectCases(argc, argv, kinds, sizes, rest);
  int runs = 31;
  bool warmFloor = false;
  std::string keep;
  for (char* option : rest) {
    if (std::strncmp(option, "--runs=", 7) == 0)
      runs = std::max(1, std::atoi(option + 7));
    if (std::strncmp(option, "--write=", 8) == 0)
      keep = option + 8;
    if (std::strcmp(option, "--warm-floor") == 0)
      warmFloor = true;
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
      // The rows take turns, run by run, so that a spell of load on the
      // machine falls on all of them alike; a ratio is the median of the
      // runs' ratios (each run's rows met about the same load), as the other
      // scenarios' are the median of their rounds'. "ours us" and the faults
      // are the fastest run's: the one least disturbed by the rest of the
      // machine.
      std::map<std::string, std::vector<Call>> calls;
      std::map<std::string, bool> failed;
      const int rowRuns = c.nominal >= (16u << 20) ? std::min(runs, 3) : runs;
      for (int run = 0; run < rowRuns; ++run)
        for (const char* row : kRows) {
          Call call;
          if (failed[row] || !spawnOne(self, row, kind, c.paths.front(), warmFloor, call)) {
            failed[row] = true;
            calls.erase(row);
            continue;
          }
          calls[row].push_back(call);
        }
      std::map<std::string, Call> best;
      for (const auto& [row, list] : calls)
        best[row] = *std::min_element(list.begin(), list.end(), [](const Call& a, const Call& b) {
          return a.micros < b.micros;
        });
      if (best.count("ours") == 0) {
        std::fprintf(stderr, "first call of %s %s failed\n", moxbench::kindName(kind),
                     c.label().c_str());
        status = 1;
        continue;
      }
      auto ratio = [&](const char* a, const char* b) -> std::string {
        if (calls.count(a) == 0 || calls.count(b) == 0)
          return "-";
        std::vector<double> ratios;
        for (std::size_t run = 0; run < calls[a].size() && run < calls[b].size(); ++run)
          ratios.push_back(calls[a][run].micros / calls[b][run].micros);
        std::sort(ratios.begin(), ratios.end());
        const std::size_t n = ratios.size();
        const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        return format(median, "%.2f");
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
