#include "readers.h"

#include <moxparser/json_helper.h>
#include <moxparser/nodes.h>
#include <moxparser/pipeline.h>

namespace moxbench {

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
  out.rootNodes.assign(root.rootNodes.items.begin(), root.rootNodes.items.end());
  for (const Nodes& entry : root.nodes.items)
    out.nodes.push_back(mox::makeNodeInfo(entry));
  for (const Linkage& link : root.linkages.items)
    out.linkages.push_back({link.from.name, link.from.port, link.to.name, link.to.port});
}

namespace {

bool same(const mox::node_info_t& a, const mox::node_info_t& b) {
  return a.type == b.type && a.id == b.id && a.vendor == b.vendor && a.node_major == b.node_major &&
         a.node_minor == b.node_minor && a.data_major == b.data_major &&
         a.data_minor == b.data_minor && a.inputs == b.inputs && a.outputs == b.outputs &&
         a.priv == b.priv;
}

bool same(const mox::link_info_t& a, const mox::link_info_t& b) {
  return a.from_name == b.from_name && a.from_port == b.from_port && a.to_name == b.to_name &&
         a.to_port == b.to_port;
}

template <class T> bool sameLists(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i]))
      return false;
  return true;
}

} // namespace

bool sameRecords(const std::vector<mox::node_info_t>& a, const std::vector<mox::node_info_t>& b) {
  return sameLists(a, b);
}

bool sameRecords(const mox::pipeline_info_t& a, const mox::pipeline_info_t& b) {
  return a.name == b.name && a.stream == b.stream && a.rootNodes == b.rootNodes &&
         sameLists(a.nodes, b.nodes) && sameLists(a.linkages, b.linkages);
}

} // namespace moxbench
