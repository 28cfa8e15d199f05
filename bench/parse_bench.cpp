// Parsing speed of the library against what a user might pick instead, on
// the same generated node catalogues and pipelines:
//
//   <Kind>/DummyParser/N   the parse operation, from a file
//   <Kind>/Library/N       JsonHelper::FromJson from memory, and the copy into
//                          the records (makeNodeInfo)
//   <Kind>/FromJson/N      JsonHelper::FromJson alone: the binding without the
//                          records
//   <Kind>/RapidJsonDom/N  rapidjson's Document::Parse alone: the floor
//   <Kind>/<Other>/N       another JSON library's DOM, copied into the same
//                          records
//   ToJson/<Kind>/N        writing a bound document back as text
//
// N is the number of nodes. Before anything is timed, every reader's records
// are compared with the parse operation's, so that all of them do the same
// work.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "bench_inputs.h"
#include "mox_log.h"
#include "moxparser/moxparser.h"
#include "readers.h"

namespace {

constexpr int kSizes[] = {10, 100, 1000};

enum class Kind { Nodes, Pipeline };

const char* kindName(Kind kind) { return kind == Kind::Nodes ? "Nodes" : "Pipeline"; }

// The generated texts and their files, made once per size.
struct Input {
  std::string text;
  std::string path;
};

const moxbench::ScratchDir& scratch() {
  static moxbench::ScratchDir dir;
  return dir;
}

const Input& input(Kind kind, int count) {
  static std::map<std::pair<Kind, int>, Input> inputs;
  auto [slot, inserted] = inputs.try_emplace({kind, count});
  if (inserted) {
    slot->second.text =
        kind == Kind::Nodes ? moxbench::nodeCatalogue(count) : moxbench::pipeline(count);
    slot->second.path = scratch().write(
        std::string(kindName(kind)) + "_" + std::to_string(count) + ".json", slot->second.text);
  }
  return slot->second;
}

void setCounters(benchmark::State& state, std::size_t bytes, int count) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["nodes/s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void parserFromFile(benchmark::State& state, Kind kind) {
  const int count = static_cast<int>(state.range(0));
  const Input& in = input(kind, count);
  // One parser for the whole run, as the framework keeps one.
  mox::DummyParser parser;
  for (auto _ : state) {
    if (kind == Kind::Nodes) {
      std::vector<mox::node_info_t> records;
      parser.parseDefaultNodesFromFile(in.path, records);
      benchmark::DoNotOptimize(records.data());
    } else {
      mox::pipeline_info_t info;
      parser.parsePipelineFromFile(in.path, info);
      benchmark::DoNotOptimize(info.nodes.data());
    }
  }
  setCounters(state, in.text.size(), count);
}

void readerFromMemory(benchmark::State& state, Kind kind, moxbench::Reader reader) {
  const int count = static_cast<int>(state.range(0));
  const Input& in = input(kind, count);
  for (auto _ : state) {
    if (kind == Kind::Nodes) {
      std::vector<mox::node_info_t> records;
      reader.nodes(in.text, records);
      benchmark::DoNotOptimize(records.data());
    } else {
      mox::pipeline_info_t info;
      reader.pipeline(in.text, info);
      benchmark::DoNotOptimize(info.nodes.data());
    }
  }
  setCounters(state, in.text.size(), count);
}

void rapidjsonDomOnly(benchmark::State& state, Kind kind) {
  const int count = static_cast<int>(state.range(0));
  const Input& in = input(kind, count);
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(in.text.c_str());
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  setCounters(state, in.text.size(), count);
}

template <class Root> void fromJsonOnly(benchmark::State& state, Kind kind) {
  const int count = static_cast<int>(state.range(0));
  const Input& in = input(kind, count);
  for (auto _ : state) {
    Root root;
    JsonHelper::FromJson(&root, in.text);
    benchmark::DoNotOptimize(&root);
  }
  setCounters(state, in.text.size(), count);
}

template <class Root> void toJson(benchmark::State& state, Kind kind) {
  const int count = static_cast<int>(state.range(0));
  Root root;
  JsonHelper::FromJson(&root, input(kind, count).text);
  std::size_t written = 0;
  for (auto _ : state) {
    std::string text = root.ToJson();
    written = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  setCounters(state, written, count);
}

// Every reader must give the parse operation's records, or the comparison
// would be between different work.
bool readersAgree() {
  bool agree = true;
  for (int count : kSizes) {
    mox::DummyParser parser;
    std::vector<mox::node_info_t> expectedNodes;
    parser.parseDefaultNodesFromFile(input(Kind::Nodes, count).path, expectedNodes);
    mox::pipeline_info_t expectedPipeline;
    parser.parsePipelineFromFile(input(Kind::Pipeline, count).path, expectedPipeline);
    if (expectedNodes.size() != static_cast<std::size_t>(count) ||
        expectedPipeline.nodes.size() != static_cast<std::size_t>(count)) {
      std::fprintf(stderr, "the parse operations read %zu and %zu of %d nodes\n",
                   expectedNodes.size(), expectedPipeline.nodes.size(), count);
      agree = false;
    }
    for (const moxbench::Reader& reader : moxbench::readers()) {
      std::vector<mox::node_info_t> nodes;
      reader.nodes(input(Kind::Nodes, count).text, nodes);
      mox::pipeline_info_t pipeline;
      reader.pipeline(input(Kind::Pipeline, count).text, pipeline);
      if (!moxbench::sameRecords(nodes, expectedNodes) ||
          !moxbench::sameRecords(pipeline, expectedPipeline)) {
        std::fprintf(stderr, "%s gives other records than the parser for %d nodes\n", reader.name,
                     count);
        agree = false;
      }
    }
  }
  return agree;
}

void registerAll() {
  auto sizes = [](benchmark::internal::Benchmark* b) {
    for (int count : kSizes)
      b->Arg(count);
    b->Unit(benchmark::kMicrosecond);
  };
  for (Kind kind : {Kind::Nodes, Kind::Pipeline}) {
    std::string prefix = std::string(kindName(kind)) + "/";
    sizes(benchmark::RegisterBenchmark((prefix + "DummyParser").c_str(), parserFromFile, kind));
    for (const moxbench::Reader& reader : moxbench::readers())
      sizes(benchmark::RegisterBenchmark((prefix + reader.name).c_str(), readerFromMemory, kind,
                                         reader));
    sizes(benchmark::RegisterBenchmark(
        (prefix + "FromJson").c_str(),
        kind == Kind::Nodes ? fromJsonOnly<NodesRoot> : fromJsonOnly<Pipelie>, kind));
    sizes(benchmark::RegisterBenchmark((prefix + "RapidJsonDom").c_str(), rapidjsonDomOnly, kind));
  }
  sizes(benchmark::RegisterBenchmark("ToJson/Nodes", toJson<NodesRoot>, Kind::Nodes));
  sizes(benchmark::RegisterBenchmark("ToJson/Pipeline", toJson<Pipelie>, Kind::Pipeline));
}

} // namespace

int main(int argc, char** argv) {
  // Failures only, the log library's default: the traces of levels 3 to 5
  // are dropped before they are formatted.
  moxlog::setThreshold(1);
  if (!readersAgree())
    return 1;
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
