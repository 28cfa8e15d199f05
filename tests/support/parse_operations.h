#pragma once

// The six parse operations as a table, for tests that run every one of them
// over the same input.

#include <functional>
#include <string>
#include <vector>

#include "moxparser/moxparser.h"

namespace moxtest {

// One parse operation, run with a fresh record of its kind.
struct ParseOperation {
  const char* name;
  int traceLevel; // of the "readfile jsonstring" line
  std::function<int(mox::DummyParser&, const std::string&)> run;
  // The parser's document of this kind, written as JSON.
  std::function<std::string(mox::DummyParser&)> document;
};

inline const std::vector<ParseOperation>& parseOperations() {
  static const std::vector<ParseOperation> all = {
      {"parseDefaultNodesFromFile", 4,
       [](mox::DummyParser& p, const std::string& path) {
         std::vector<mox::node_info_t> record;
         return p.parseDefaultNodesFromFile(path, record);
       },
       [](mox::DummyParser& p) { return p.nodesDoc.ToJson(); }},
      {"parsePipelineFromFile", 4,
       [](mox::DummyParser& p, const std::string& path) {
         mox::pipeline_info_t record;
         return p.parsePipelineFromFile(path, record);
       },
       [](mox::DummyParser& p) { return p.pipelineDoc.ToJson(); }},
      {"parseSessionFromFile", 5,
       [](mox::DummyParser& p, const std::string& path) {
         mox::session_info_t record;
         return p.parseSessionFromFile(path, record);
       },
       [](mox::DummyParser& p) { return p.sessionDoc.ToJson(); }},
      {"parsePriorityFromFile", 4,
       [](mox::DummyParser& p, const std::string& path) {
         mox::priority_info_t record;
         return p.parsePriorityFromFile(path, record);
       },
       [](mox::DummyParser& p) { return p.priorityDoc.ToJson(); }},
      {"parsePluginFromFile", 5,
       [](mox::DummyParser& p, const std::string& path) {
         mox::plugin_info_t record;
         return p.parsePluginFromFile(path, record);
       },
       [](mox::DummyParser& p) { return p.pluginDoc.ToJson(); }},
      {"parseTargetFromFile", 4,
       [](mox::DummyParser& p, const std::string& path) {
         mox::target_info_t record;
         return p.parseTargetFromFile(path, record);
       },
       [](mox::DummyParser& p) { return p.targetDoc.ToJson(); }},
  };
  return all;
}

} // namespace moxtest
