#pragma once

// The parse operations with the road they bind by given, for code inside the
// library's own build (the differential fuzzer binds every input both ways
// and compares); DummyParser's operations are these on the reader road. Not
// part of the library's interface.

#include <string>
#include <vector>

#include "moxparser/dummy_parser.h"

namespace mox::detail {

// How a parse operation binds its file to its document.
enum class Road {
  Reader, // straight from the JSON reader's events, by the schema tables
  Dom,    // JsonHelper::FromJson: a DOM first, then the documents' ParseJson
  // The reader road, judging whether binding over the previous file's
  // entries pays as it does on a large file, whatever the file's size: the
  // differential fuzzer's files are small.
  ReaderJudgedAsLarge,
  // The same, as on a huge file (every list's entries counted).
  ReaderJudgedAsHuge,
};

// What the DummyParser operation of the same name does, on road.
int parseDefaultNodesFromFile(DummyParser& parser, const std::string& path,
                              std::vector<node_info_t>& nodeList, Road road);
int parsePipelineFromFile(DummyParser& parser, const std::string& path, pipeline_info_t& info,
                          Road road);
int parseSessionFromFile(DummyParser& parser, const std::string& path, session_info_t& info,
                         Road road);
int parsePriorityFromFile(DummyParser& parser, const std::string& path, priority_info_t& info,
                          Road road);
int parsePluginFromFile(DummyParser& parser, const std::string& path, plugin_info_t& info,
                        Road road);
int parseTargetFromFile(DummyParser& parser, const std::string& path, target_info_t& info,
                        Road road);

} // namespace mox::detail
