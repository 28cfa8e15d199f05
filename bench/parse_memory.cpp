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

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "bench_inputs.h"
#include "mox_log.h"
#include "moxparser/moxparser.h"
#include "readers.h"

// glibc's own allocator, under the names it exports for programs that stand
// in for malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// One thread only: the program starts none.
struct Tally {
  long long live = 0;
  long long peak = 0;
  long long allocations = 0;
};

Tally tally;

void* counted(void* pointer) {
  if (pointer != nullptr) {
    tally.live += static_cast<long long>(malloc_usable_size(pointer));
    if (tally.live > tally.peak)
      tally.peak = tally.live;
    ++tally.allocations;
  }
  return pointer;
}

void uncount(void* pointer) {
  if (pointer != nullptr)
    tally.live -= static_cast<long long>(malloc_usable_size(pointer));
}

} // namespace

extern "C" {
void* malloc(size_t size) { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* pointer, size_t size) {
  uncount(pointer);
  void* moved = __libc_realloc(pointer, size);
  if (moved == nullptr && pointer != nullptr && size != 0) {
    tally.live += static_cast<long long>(malloc_usable_size(pointer)); // left where it was
    return nullptr;
  }
  --tally.allocations; // a resize, not a new block
  return counted(moved);
}
void free(void* pointer) {
  uncount(pointer);
  __libc_free(pointer);
}
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) {
  return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* pointer = counted(__libc_memalign(alignment, size));
  if (pointer == nullptr)
    return ENOMEM;
  *out = pointer;
  return 0;
}
}

namespace {

struct Measure {
  long long peak;
  long long retained;
  long long allocations;
};

// Runs work and measures it; what work leaves alive is released by cleanup,
// after the measure.
template <class Work> Measure measure(Work work) {
  long long before = tally.live;
  tally.peak = tally.live;
  long long allocations = tally.allocations;
  auto kept = work();
  Measure m{tally.peak - before, tally.live - before, tally.allocations - allocations};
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
