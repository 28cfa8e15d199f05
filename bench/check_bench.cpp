// The checker over broken files of about 1 MB: a generated pipeline in which
// every node and every link carries faults (a misspelt key, a wrong type, a
// version past 255, a link to a node that does not exist, a port that the
// node does not declare), the same pipeline cut short by a syntax error near
// its end, a node catalogue with the same faults checked together with the
// pipeline, and one node with 10,000 ports linked to ports it does not have.
// Each reports the findings it gives and the text's size.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_inputs.h"
#include "moxparser/check.h"

namespace {

// About 1 MB of pipeline: the generated one is 723 KB for 1000 nodes.
constexpr int kNodes = 1400;

void replaceEvery(std::string& text, const std::string& from, const std::string& to, int every) {
  std::size_t at = 0;
  for (int seen = 0; (at = text.find(from, at)) != std::string::npos; ++seen) {
    if (seen % every == 0) {
      text.replace(at, from.size(), to);
      at += to.size();
    } else {
      at += from.size();
    }
  }
}

// Faults of every kind spread over the whole text.
std::string broken(std::string text) {
  replaceEvery(text, "\"inputs\"", "\"Inputs\"", 3);                   // unknown-key
  replaceEvery(text, "\"vendor\": \"", "\"vendor\": 7, \"x\": \"", 2); // wrong-type
  replaceEvery(text, "\"node_major\": 1", "\"node_major\": 1000", 2);  // version-range
  replaceEvery(text, "\"name\": \"isp_", "\"name\": \"lost_", 2);      // dangling-link
  replaceEvery(text, "\"port\": \"out", "\"port\": \"nowhere", 3);     // unknown-port
  return text;
}

std::vector<mox::check::Input> inputs(const std::vector<std::string>& texts) {
  std::vector<mox::check::Input> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    mox::check::Input input;
    input.file = "file" + std::to_string(i) + ".json";
    input.text = texts[i];
    out.push_back(std::move(input));
  }
  return out;
}

void run(benchmark::State& state, const std::vector<std::string>& texts) {
  std::vector<mox::check::Input> set = inputs(texts);
  std::size_t bytes = 0;
  for (const std::string& text : texts)
    bytes += text.size();
  std::size_t findings = 0;
  for (auto _ : state) {
    std::vector<mox::check::Finding> result = mox::check::checkFiles(set);
    findings = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["findings"] = static_cast<double>(findings);
}

void brokenPipeline(benchmark::State& state) { run(state, {broken(moxbench::pipeline(kNodes))}); }

void syntaxErrorNearTheEnd(benchmark::State& state) {
  std::string text = moxbench::pipeline(kNodes);
  text.insert(text.size() - 40, "}");
  run(state, {text});
}

// One node with thousands of ports and a link to a missing port of each:
// every finding lists the node's ports, which must not cost their number.
std::string wideNode() {
  constexpr int kPorts = 10000;
  std::string ports;
  std::string links;
  for (int i = 0; i < kPorts; ++i) {
    std::string n = std::to_string(i);
    ports += (i == 0 ? "\"p" : ", \"p") + n + "\"";
    links += std::string(i == 0 ? "" : ",\n") + "    {\"from\": {\"name\": \"a\", \"port\": \"p" +
             n + "\"}, \"to\": {\"name\": \"a\", \"port\": \"q" + n + "\"}}";
  }
  return "{\n  \"name\": \"wide\",\n  \"stream\": \"s\",\n  \"nodes\": [{\"id\": \"a\", "
         "\"inputs\": [" +
         ports + "], \"outputs\": [" + ports + "]}],\n  \"linkages\": [\n" + links + "\n  ]\n}\n";
}

void wideNodeLinks(benchmark::State& state) { run(state, {wideNode()}); }

void brokenPipelineWithCatalogue(benchmark::State& state) {
  run(state, {broken(moxbench::nodeCatalogue(kNodes)), broken(moxbench::pipeline(kNodes))});
}

} // namespace

BENCHMARK(brokenPipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(syntaxErrorNearTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(brokenPipelineWithCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(wideNodeLinks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
