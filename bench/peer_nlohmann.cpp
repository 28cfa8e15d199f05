// nlohmann/json: parse into its DOM, then the shared copy into the records.

#include "nlohmann_dom.h"
#include "peers.h"
#include "record_copy.h"

namespace moxbench::nlohmann_peer {
namespace {

using nlohmann_dom::Dom;
using nlohmann_dom::json;

// Invalid text comes back as a discarded value, not an exception. The DOM lives in the caller's
// root until read returns, so the records must copy what they keep.
json parse(const std::string& path) { return nlohmann_dom::parse(readWhole(path)); }

} // namespace

void read(const std::string& path, std::vector<mox::node_info_t>& out) {
  json root = parse(path);
  // One test covers both a discarded parse and valid text whose root is no object, such as [1,2]:
  // either way out stays as it was.
  if (root.is_object())
    nodeRecords<Dom>(root, out);
}
void read(const std::string& path, mox::pipeline_info_t& out) {
  json root = parse(path);
  if (root.is_object())
    pipelineRecord<Dom>(root, out);
}
void read(const std::string& path, mox::session_info_t& out) {
  json root = parse(path);
  if (root.is_object())
    sessionRecord<Dom>(root, out);
}
void read(const std::string& path, mox::plugin_info_t& out) {
  json root = parse(path);
  if (root.is_object())
    pluginRecord<Dom>(root, out);
}
void read(const std::string& path, mox::target_info_t& out) {
  json root = parse(path);
  if (root.is_object())
    targetRecord<Dom>(root, out);
}

} // namespace moxbench::nlohmann_peer
