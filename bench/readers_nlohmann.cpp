// nlohmann/json: its parser into a nlohmann::json, then a copy into the
// records.

#include "nlohmann_dom.h"
#include "readers.h"
#include "record_copy.h"

namespace moxbench {
namespace {

using nlohmann_dom::Dom;
using nlohmann_dom::json;
using nlohmann_dom::parse;

} // namespace

void nlohmannNodes(const std::string& text, std::vector<mox::node_info_t>& out) {
  json root = parse(text);
  if (root.is_object())
    nodeRecords<Dom>(root, out);
}

void nlohmannPipeline(const std::string& text, mox::pipeline_info_t& out) {
  json root = parse(text);
  if (root.is_object())
    pipelineRecord<Dom>(root, out);
}

} // namespace moxbench
