// Peak heap use of parsing a generated node catalogue and pipeline, set
// against the size of the text, for the parse operations and for every
// reader of readers.h.
//
//   parse_memory [NODES...]      (default: 1000)
//
// The program stands in for malloc and its kin, so that it sees every
// allocation: operator new's, and rapidjson's, which calls malloc itself.
// For each way of parsing it reports the highest number of bytes alive at
// once during the call (beyond what was alive before it), the bytes still
// alive after it (the records, plus what a parser keeps) and the number of
// allocations. Sizes are the allocator's usable sizes, so they include its
// rounding but not its per-block headers.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "bench_inputs.h"
#include "heap_tally.h"
#include "mox_log.h"
#include "moxparser/moxparser.h"
#include "readers.h"

namespace {

struct Measure {
  long long peak;
  long long retained;
  long long allocations;
};

// Runs work and measures it; what work leaves alive is released by cleanup,
// after the measure.
template <class Work> Measure measure(Work work) {
  using namespace moxbench::heap;
  long long before = live();
  resetPeak();
  long long count = allocations();
  auto kept = work();
  Measure m{peak() - before, live() - before, allocations() - count};
  (void)kept; // released here, outside the measure
  return m;
}

void row(const char* what, const Measure& m, std::size_t textSize) {
  std::printf("  %-34s %12lld %7.2f %12lld %7.2f %10lld\n", what, m.peak,
              static_cast<double>(m.peak) / static_cast<double>(textSize), m.retained,
              static_cast<double>(m.retained) / static_cast<double>(textSize), m.allocations);
}

void header(const char* kind, int count, std::size_t textSize) {
  std::printf("\n%s of %d nodes: text %zu bytes\n", kind, count, textSize);
  std::printf("  %-34s %12s %7s %12s %7s %10s\n", "", "peak bytes", "x text", "kept bytes",
              "x text", "allocs");
}

void report(int count, const moxbench::ScratchDir& scratch) {
  const std::string nodesText = moxbench::nodeCatalogue(count);
  const std::string pipelineText = moxbench::pipeline(count);
  const std::string nodesPath = scratch.write("nodes.json", nodesText);
  const std::string pipelinePath = scratch.write("pipeline.json", pipelineText);

  header("Node catalogue", count, nodesText.size());
  {
    // The parser keeps the text and the bound document after the call: both
    // count as kept, with the records.
    auto parser = std::make_unique<mox::DummyParser>();
    row("DummyParser (file)", measure([&] {
          auto records = std::make_unique<std::vector<mox::node_info_t>>();
          parser->parseDefaultNodesFromFile(nodesPath, *records);
          return records;
        }),
        nodesText.size());
  }
  for (const moxbench::Reader& reader : moxbench::readers())
    row(reader.name, measure([&] {
          auto records = std::make_unique<std::vector<mox::node_info_t>>();
          reader.nodes(nodesText, *records);
          return records;
        }),
        nodesText.size());
  row("RapidJsonDom (no records)", measure([&] {
        auto doc = std::make_unique<rapidjson::Document>();
        doc->Parse(nodesText.c_str());
        return doc;
      }),
      nodesText.size());

  header("Pipeline", count, pipelineText.size());
  {
    auto parser = std::make_unique<mox::DummyParser>();
    row("DummyParser (file)", measure([&] {
          auto info = std::make_unique<mox::pipeline_info_t>();
          parser->parsePipelineFromFile(pipelinePath, *info);
          return info;
        }),
        pipelineText.size());
  }
  for (const moxbench::Reader& reader : moxbench::readers())
    row(reader.name, measure([&] {
          auto info = std::make_unique<mox::pipeline_info_t>();
          reader.pipeline(pipelineText, *info);
          return info;
        }),
        pipelineText.size());
  row("RapidJsonDom (no records)", measure([&] {
        auto doc = std::make_unique<rapidjson::Document>();
        doc->Parse(pipelineText.c_str());
        return doc;
      }),
      pipelineText.size());
}

} // namespace

int main(int argc, char** argv) {
  moxlog::setThreshold(1);
  moxbench::ScratchDir scratch;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i)
    counts.push_back(std::atoi(argv[i]));
  if (counts.empty())
    counts.push_back(1000);
  // Each reader once, so that what it sets up on first use (jsoncpp's
  // reader) is not charged to the first measure.
  for (const moxbench::Reader& reader : moxbench::readers()) {
    std::vector<mox::node_info_t> nodes;
    reader.nodes(moxbench::nodeCatalogue(1), nodes);
    mox::pipeline_info_t pipeline;
    reader.pipeline(moxbench::pipeline(1), pipeline);
  }
  std::printf("peak: most bytes alive at once during the call; kept: alive after it\n");
  for (int count : counts)
    report(count, scratch);
  return 0;
}
