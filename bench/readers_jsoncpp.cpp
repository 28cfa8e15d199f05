// jsoncpp: its reader into a Json::Value, then a copy into the records.

#include <memory>

#include <json/json.h>

#include "readers.h"

namespace moxbench {
namespace {

const Json::Value* member(const Json::Value& object, const char* key) {
  return object.find(key, key + std::char_traits<char>::length(key));
}

std::string textOf(const Json::Value& object, const char* key) {
  const Json::Value* found = member(object, key);
  return found != nullptr && found->isString() ? found->asString() : std::string();
}

uint8_t lowByte(const Json::Value& object, const char* key) {
  const Json::Value* found = member(object, key);
  return found != nullptr && found->isInt64() ? static_cast<uint8_t>(found->asInt64()) : 0;
}

std::vector<std::string> textsOf(const Json::Value& object, const char* key) {
  std::vector<std::string> out;
  const Json::Value* found = member(object, key);
  if (found == nullptr || !found->isArray())
    return out;
  for (const Json::Value& element : *found)
    out.push_back(element.isString() ? element.asString() : std::string());
  return out;
}

void tree(const Json::Value& value, mox::parser_data_t& out) {
  switch (value.type()) {
  case Json::nullValue:
  case Json::booleanValue:
    out.bool_value = value.isBool() && value.asBool();
    break;
  case Json::intValue:
    out.int_value = value.asInt64();
    break;
  case Json::uintValue:
    out.int_value = static_cast<int64_t>(value.asUInt64());
    break;
  case Json::realValue:
    out.double_value = value.asDouble();
    break;
  case Json::stringValue:
    out.string_value = value.asString();
    break;
  case Json::arrayValue:
    for (const Json::Value& element : value)
      tree(element, out.array.emplace_back());
    break;
  case Json::objectValue:
    for (auto entry = value.begin(); entry != value.end(); ++entry)
      tree(*entry, out.object[entry.name()]);
    break;
  }
}

mox::node_info_t node(const Json::Value& entry) {
  mox::node_info_t info;
  if (!entry.isObject())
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
  if (const Json::Value* priv = member(entry, "priv"))
    tree(*priv, info.priv);
  return info;
}

void nodes(const Json::Value& root, std::vector<mox::node_info_t>& out) {
  const Json::Value* found = member(root, "nodes");
  if (found == nullptr || !found->isArray())
    return;
  for (const Json::Value& entry : *found)
    out.push_back(node(entry));
}

// Strict JSON, as the library reads it.
bool parse(const std::string& text, Json::Value& root) {
  static const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  return reader->parse(text.data(), text.data() + text.size(), &root, nullptr) && root.isObject();
}

} // namespace

void jsoncppNodes(const std::string& text, std::vector<mox::node_info_t>& out) {
  Json::Value root;
  if (parse(text, root))
    nodes(root, out);
}

void jsoncppPipeline(const std::string& text, mox::pipeline_info_t& out) {
  Json::Value root;
  if (!parse(text, root))
    return;
  out.name = textOf(root, "name");
  out.stream = textOf(root, "stream");
  out.rootNodes = textsOf(root, "rootNodes");
  nodes(root, out.nodes);
  const Json::Value* links = member(root, "linkages");
  if (links == nullptr || !links->isArray())
    return;
  for (const Json::Value& link : *links) {
    mox::link_info_t info;
    if (link.isObject()) {
      const Json::Value* from = member(link, "from");
      const Json::Value* to = member(link, "to");
      if (from != nullptr && from->isObject()) {
        info.from_name = textOf(*from, "name");
        info.from_port = textOf(*from, "port");
      }
      if (to != nullptr && to->isObject()) {
        info.to_name = textOf(*to, "name");
        info.to_port = textOf(*to, "port");
      }
    }
    out.linkages.push_back(std::move(info));
  }
}

} // namespace moxbench
