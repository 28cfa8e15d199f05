/*
 * Holds the table of parsers to compare and the entry that goes through the library's own schema
 * objects. A caller picks an entry and hands its two function pointers a text and a record to
 * fill. The library's pair binds the text to a root object first, then copies that into plain
 * records. The equality functions let one entry's records be checked against another's.
 */
#include "readers.h"

#include <moxparser/json_helper.h>
#include <moxparser/nodes.h>
#include <moxparser/pipeline.h>

#include "record_equality.h"

namespace moxbench {

// Built on the first call and shared afterwards, so the returned reference stays valid between
// calls.
const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"Library", &libraryNodes, &libraryPipeline},
      {"RapidJson", &rapidjsonNodes, &rapidjsonPipeline},
#ifdef MOX_BENCH_WITH_JSONCPP
      {"JsonCpp", &jsoncppNodes, &jsoncppPipeline},
#endif
#ifdef MOX_BENCH_WITH_NLOHMANN
      {"Nlohmann", &nlohmannNodes, &nlohmannPipeline},
#endif
  };
  return all;
}

void libraryNodes(const std::string& text, std::vector<mox::node_info_t>& out) {
  NodesRoot root;
  JsonHelper::FromJson(&root, text);
  for (const Nodes& entry : root.nodes.items)
    out.push_back(mox::makeNodeInfo(entry));
}

void libraryPipeline(const std::string& text, mox::pipeline_info_t& out) {
  Pipelie root;
  JsonHelper::FromJson(&root, text);
  out.name = root.name;
  out.stream = root.stream;
  // Replaces the root names, while the nodes and linkages below are appended, so out should start
  // empty.
  out.rootNodes.assign(root.rootNodes.items.begin(), root.rootNodes.items.end());
  for (const Nodes& entry : root.nodes.items)
    out.nodes.push_back(mox::makeNodeInfo(entry));
  for (const Linkage& link : root.linkages.items)
    out.linkages.push_back({link.from.name, link.from.port, link.to.name, link.to.port});
}

bool sameRecords(const std::vector<mox::node_info_t>& a, const std::vector<mox::node_info_t>& b) {
  return moxtest::same(a, b);
}

bool sameRecords(const mox::pipeline_info_t& a, const mox::pipeline_info_t& b) {
  return moxtest::same(a, b);
}

} // namespace moxbench
