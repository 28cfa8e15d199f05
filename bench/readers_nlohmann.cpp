// nlohmann/json: its parser into a nlohmann::json, then a copy into the
// records.

#include <nlohmann/json.hpp>

#include "readers.h"

namespace moxbench {
namespace {

using nlohmann::json;

std::string textOf(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

uint8_t lowByte(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_number_integer()
             ? static_cast<uint8_t>(found->get<int64_t>())
             : 0;
}

std::vector<std::string> textsOf(const json& object, const char* key) {
  std::vector<std::string> out;
  auto found = object.find(key);
  if (found == object.end() || !found->is_array())
    return out;
  for (const json& element : *found)
    out.push_back(element.is_string() ? element.get<std::string>() : std::string());
  return out;
}

void tree(const json& value, mox::parser_data_t& out) {
  switch (value.type()) {
  case json::value_t::null:
  case json::value_t::boolean:
    out.bool_value = value.is_boolean() && value.get<bool>();
    break;
  case json::value_t::number_integer:
    out.int_value = value.get<int64_t>();
    break;
  case json::value_t::number_unsigned:
    out.int_value = static_cast<int64_t>(value.get<uint64_t>());
    break;
  case json::value_t::number_float:
    out.double_value = value.get<double>();
    break;
  case json::value_t::string:
    out.string_value = value.get_ref<const std::string&>();
    break;
  case json::value_t::array:
    for (const json& element : value)
      tree(element, out.array.emplace_back());
    break;
  case json::value_t::object:
    for (const auto& [key, member] : value.items())
      tree(member, out.object[key]);
    break;
  default: // binary and discarded values do not come from JSON text
    break;
  }
}

mox::node_info_t node(const json& entry) {
  mox::node_info_t info;
  if (!entry.is_object())
    return info;
  info.type = textOf(entry, "type");
  info.id = textOf(entry, "id");
  info.vendor = textOf(entry, "vendor");
  info.node_major = lowByte(entry, "node_major");
  info.node_minor = lowByte(entry, "node_minor");
  info.data_major = lowByte(entry, "data_major");
  info.data_minor = lowByte(entry, "data_minor");
  info.inputs = textsOf(entry, "inputs");
  info.outputs = textsOf(entry, "outputs");
  auto priv = entry.find("priv");
  if (priv != entry.end())
    tree(*priv, info.priv);
  return info;
}

void nodes(const json& root, std::vector<mox::node_info_t>& out) {
  auto found = root.find("nodes");
  if (found == root.end() || !found->is_array())
    return;
  for (const json& entry : *found)
    out.push_back(node(entry));
}

// No exceptions out of a reader: an invalid text gives a discarded value.
json parse(const std::string& text) { return json::parse(text, nullptr, false); }

} // namespace

void nlohmannNodes(const std::string& text, std::vector<mox::node_info_t>& out) {
  json root = parse(text);
  if (root.is_object())
    nodes(root, out);
}

void nlohmannPipeline(const std::string& text, mox::pipeline_info_t& out) {
  json root = parse(text);
  if (!root.is_object())
    return;
  out.name = textOf(root, "name");
  out.stream = textOf(root, "stream");
  out.rootNodes = textsOf(root, "rootNodes");
  nodes(root, out.nodes);
  auto links = root.find("linkages");
  if (links == root.end() || !links->is_array())
    return;
  for (const json& link : *links) {
    mox::link_info_t info;
    if (link.is_object()) {
      auto from = link.find("from");
      auto to = link.find("to");
      if (from != link.end() && from->is_object()) {
        info.from_name = textOf(*from, "name");
        info.from_port = textOf(*from, "port");
      }
      if (to != link.end() && to->is_object()) {
        info.to_name = textOf(*to, "name");
        info.to_port = textOf(*to, "port");
      }
    }
    out.linkages.push_back(std::move(info));
  }
}

} // namespace moxbench
