// moxcfg diff as a reviewer runs it, on large files and sets: the built
// tool started once per iteration (its output to /dev/null), so that a
// figure is what a user waits for, start-up and output included.
//
// Each old side is a generated file, indented; its new side has the same
// entries in reverse order, minified, with one value changed, so that
// every entry must be matched by identity and none by place:
//   nodes/N        a catalogue of N nodes, one priv value changed
//   pipeline/N     a pipeline of N nodes and about 1.25 N links, one link re-pointed
//   folder/N       N pipelines of 10 to 40 nodes and a catalogue of 500 nodes, every
//                  second file renamed on the new side (matched by name), one node changed
//
// Usage: diff_bench [Google Benchmark flags]; the inputs are written to a
// temporary folder, removed at the end.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "generators.h"

namespace {

namespace fs = std::filesystem;

fs::path workFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "moxcfg-diff-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("diff_bench: mkdtemp");
      std::exit(2);
    }
    return fs::path(pattern);
  }();
  return folder;
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The new side of a generated file: every list reversed, minified, and
// change applied to the parsed document.
std::string changedCopy(const std::string& text, void (*change)(rapidjson::Document&)) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  for (const char* list : {"nodes", "linkages"}) {
    auto found = doc.FindMember(list);
    if (found == doc.MemberEnd() || !found->value.IsArray())
      continue;
    rapidjson::Value& values = found->value;
    for (rapidjson::SizeType i = 0, j = values.Size(); i + 1 < j; ++i, --j)
      values[i].Swap(values[j - 1]);
  }
  change(doc);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void noChange(rapidjson::Document&) {}

// The old side's first node (the new side's last) with its first priv
// member set to 12345.
void changeOnePrivValue(rapidjson::Document& doc) {
  rapidjson::Value& nodes = doc["nodes"];
  rapidjson::Value& priv = nodes[nodes.Size() - 1]["priv"];
  priv.MemberBegin()->value.SetInt(12345);
}

// The old side's first link with its target port renamed.
void repointOneLink(rapidjson::Document& doc) {
  rapidjson::Value& links = doc["linkages"];
  links[links.Size() - 1]["to"]["port"].SetString("other_in");
}

struct Pair {
  std::string oldPath;
  std::string newPath;
};

Pair filePair(moxbench::Kind kind, int count, void (*change)(rapidjson::Document&)) {
  std::string name = std::string(moxbench::kindName(kind)) + "-" + std::to_string(count);
  fs::path folder = workFolder() / name;
  std::string old = moxbench::generate(kind, count, true);
  writeFile(folder / "old.json", old);
  writeFile(folder / "new.json", changedCopy(old, change));
  return {(folder / "old.json").string(), (folder / "new.json").string()};
}

// A generated pipeline under a name of its own, indented as people write it.
std::string namedPipeline(int nodes, const std::string& name) {
  rapidjson::Document doc;
  std::string text = moxbench::generate(moxbench::Kind::Pipeline, nodes, true);
  doc.Parse(text.c_str(), text.size());
  doc["name"].SetString(name.c_str(), static_cast<rapidjson::SizeType>(name.size()),
                        doc.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

Pair folderPair(int files) {
  fs::path folder = workFolder() / ("folder-" + std::to_string(files));
  std::string catalogue = moxbench::generate(moxbench::Kind::Nodes, 500, true);
  writeFile(folder / "old/nodes.json", catalogue);
  writeFile(folder / "new/nodes.json", changedCopy(catalogue, noChange));
  for (int i = 0; i < files; ++i) {
    std::string name = "pipeline_" + std::to_string(i);
    std::string pipeline = namedPipeline(10 + i % 31, name);
    writeFile(folder / "old" / (name + ".json"), pipeline);
    writeFile(folder / "new" / (i % 2 == 0 ? name + ".json" : "renamed_" + name + ".json"),
              changedCopy(pipeline, i == files / 2 ? changeOnePrivValue : noChange));
  }
  return {(folder / "old").string(), (folder / "new").string()};
}

// Runs moxcfg diff on the pair; false when it did not run or did not end
// with "same" or "differ".
bool runDiff(const Pair& pair) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {MOXCFG_PATH, "diff", pair.oldPath, pair.newPath};
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, MOXCFG_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return false;
  return WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1;
}

void diffOf(benchmark::State& state, const Pair& pair) {
  for (auto _ : state)
    if (!runDiff(pair)) {
      state.SkipWithError("moxcfg diff failed");
      break;
    }
}

void nodes(benchmark::State& state) {
  static const Pair small = filePair(moxbench::Kind::Nodes, 20000, changeOnePrivValue);
  static const Pair large = filePair(moxbench::Kind::Nodes, 200000, changeOnePrivValue);
  diffOf(state, state.range(0) == 20000 ? small : large);
}

void pipeline(benchmark::State& state) {
  static const Pair pair = filePair(moxbench::Kind::Pipeline, 5000, repointOneLink);
  diffOf(state, pair);
}

void folder(benchmark::State& state) {
  static const Pair pair = folderPair(500);
  diffOf(state, pair);
}

BENCHMARK(nodes)
    ->Name("nodes")
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(pipeline)->Name("pipeline")->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(folder)->Name("folder")->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(workFolder(), error);
  return 0;
}
