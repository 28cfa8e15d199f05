// The language server from a didChange to its publishDiagnostics, driven in
// process through the server's own message handling (the framing and the
// pipe to the editor left out): a one-key edit of a pipeline of 4 KiB,
// 64 KiB and 1 MiB; in a set of 50 pipeline files with their catalogue, an
// edit of one pipeline (which re-checks that pipeline with the catalogue)
// and of the catalogue (which re-checks every pipeline); and the resident
// size after 1,000 and 10,000 edits of one file, which must stay flat.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_inputs.h"
#include "lsp/protocol.h"
#include "lsp/server.h"

namespace {

std::string notification(const std::string& method, const std::string& params) {
  return R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}";
}

// A server over documents that are all open (nothing read from the disk);
// counts what it publishes.
class Session {
public:
  Session()
      : server_(
            [this](const std::string& body) {
              published_ += body.find("publishDiagnostics") != std::string::npos;
            },
            [](const std::string&) {}, moxlsp::ServerOptions{false}) {
    server_.handle(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
    server_.handle(notification("initialized", "{}"));
  }

  void open(const std::string& uri, const std::string& text) {
    server_.handle(
        notification("textDocument/didOpen", R"({"textDocument":{"uri":")" + uri +
                                                 R"(","languageId":"json","version":0,"text":)" +
                                                 moxlsp::jsonString(text) + "}}"));
    server_.publishDiagnostics();
  }

  // Replaces the one character at offset of text (ASCII before it on its
  // line) by c, and waits for the diagnostics.
  void edit(const std::string& uri, const std::string& text, std::size_t offset, char c) {
    std::size_t lineStart = text.rfind('\n', offset);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    std::size_t line =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
    std::string position = std::to_string(offset - lineStart);
    std::string next = std::to_string(offset - lineStart + 1);
    std::size_t before = published_;
    server_.handle(notification(
        "textDocument/didChange",
        R"({"textDocument":{"uri":")" + uri + R"(","version":)" + std::to_string(++version_) +
            R"(},"contentChanges":[{"range":{"start":{"line":)" + std::to_string(line) +
            R"(,"character":)" + position + R"(},"end":{"line":)" + std::to_string(line) +
            R"(,"character":)" + next + R"(}},"text":")" + std::string(1, c) + R"("}]})"));
    server_.publishDiagnostics();
    if (published_ == before)
      std::fprintf(stderr, "no diagnostics published for %s\n", uri.c_str());
  }

  std::size_t published() const { return published_; }

private:
  moxlsp::Server server_;
  std::size_t published_ = 0;
  std::int64_t version_ = 0;
};

// A pipeline of about bytes bytes.
std::string pipelineOf(std::size_t bytes) {
  int count = 1;
  while (moxbench::pipeline(count).size() < bytes)
    count = count < 8 ? count + 1 : count * 5 / 4;
  return moxbench::pipeline(count);
}

// The offset of a vendor's first letter: the one-key edit toggles it.
std::size_t editPlace(const std::string& text) {
  return text.find("\"vendor\": \"") + std::string("\"vendor\": \"").size();
}

void BM_EditToDiagnostics(benchmark::State& state) {
  std::string text = pipelineOf(static_cast<std::size_t>(state.range(0)));
  Session session;
  const std::string uri = "file:///bench/pipeline.json";
  session.open(uri, text);
  std::size_t at = editPlace(text);
  bool flip = false;
  for (auto _ : state)
    session.edit(uri, text, at, (flip = !flip) ? 'X' : text[at]);
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EditToDiagnostics)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// 50 pipelines of 20 nodes each with a catalogue of their nodes, all open.
struct SetOfFifty {
  std::string catalogue = moxbench::nodeCatalogue(20);
  std::vector<std::string> pipelines;

  SetOfFifty() {
    std::string base = moxbench::pipeline(20);
    std::size_t name = base.find("\"name\": \"") + std::string("\"name\": \"").size();
    for (int i = 0; i < 50; ++i) {
      std::string text = base;
      text.insert(name, "p" + std::to_string(i) + "_");
      pipelines.push_back(text);
    }
  }
  void openAll(Session& session) const {
    session.open("file:///bench/set/nodes.json", catalogue);
    for (std::size_t i = 0; i < pipelines.size(); ++i)
      session.open("file:///bench/set/pipeline_" + std::to_string(i) + ".json", pipelines[i]);
  }
};

void BM_EditInSetOfFifty(benchmark::State& state) {
  SetOfFifty set;
  Session session;
  set.openAll(session);
  bool catalogue = state.range(0) == 1;
  const std::string& text = catalogue ? set.catalogue : set.pipelines[7];
  std::string uri =
      catalogue ? "file:///bench/set/nodes.json" : "file:///bench/set/pipeline_7.json";
  std::size_t at = editPlace(text);
  bool flip = false;
  for (auto _ : state)
    session.edit(uri, text, at, (flip = !flip) ? 'X' : text[at]);
  state.SetLabel(catalogue ? "edit of the catalogue" : "edit of one pipeline");
}
BENCHMARK(BM_EditInSetOfFifty)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::size_t residentKiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) /
         1024;
}

void BM_ResidentOverTenThousandEdits(benchmark::State& state) {
  std::string text = pipelineOf(64 << 10);
  for (auto _ : state) {
    Session session;
    const std::string uri = "file:///bench/memory.json";
    session.open(uri, text);
    std::size_t at = editPlace(text);
    std::size_t afterThousand = 0;
    for (int i = 1; i <= 10000; ++i) {
      session.edit(uri, text, at, i % 2 == 1 ? 'X' : text[at]);
      if (i == 1000)
        afterThousand = residentKiB();
    }
    state.counters["rss_kib_after_1000"] = static_cast<double>(afterThousand);
    state.counters["rss_kib_after_10000"] = static_cast<double>(residentKiB());
  }
}
BENCHMARK(BM_ResidentOverTenThousandEdits)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
