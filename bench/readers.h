#pragma once

// The ways of turning a text into the library's records that the benchmarks
// compare: the library's own binding, and JSON libraries a user might pick
// instead, each parsing into its own DOM and copying into the same records
// with the same rules (low 8 bits of the versions, "priv" as a value tree).

#include <string>
#include <vector>

#include <moxparser/records.h>

namespace moxbench {

struct Reader {
  const char* name;
  void (*nodes)(const std::string& text, std::vector<mox::node_info_t>& out);
  void (*pipeline)(const std::string& text, mox::pipeline_info_t& out);
};

// Every reader that this build has, the library's first.
const std::vector<Reader>& readers();

// JsonHelper::FromJson into a NodesRoot or a Pipelie, then the copy into the
// records that the parse operations make.
void libraryNodes(const std::string& text, std::vector<mox::node_info_t>& out);
void libraryPipeline(const std::string& text, mox::pipeline_info_t& out);

void rapidjsonNodes(const std::string& text, std::vector<mox::node_info_t>& out);
void rapidjsonPipeline(const std::string& text, mox::pipeline_info_t& out);

#ifdef MOX_BENCH_WITH_JSONCPP
void jsoncppNodes(const std::string& text, std::vector<mox::node_info_t>& out);
void jsoncppPipeline(const std::string& text, mox::pipeline_info_t& out);
#endif

#ifdef MOX_BENCH_WITH_NLOHMANN
void nlohmannNodes(const std::string& text, std::vector<mox::node_info_t>& out);
void nlohmannPipeline(const std::string& text, mox::pipeline_info_t& out);
#endif

// Field-by-field equality of two records, for checking that every reader
// gives what the library gives before any of them is timed.
bool sameRecords(const std::vector<mox::node_info_t>& a, const std::vector<mox::node_info_t>& b);
bool sameRecords(const mox::pipeline_info_t& a, const mox::pipeline_info_t& b);

} // namespace moxbench
