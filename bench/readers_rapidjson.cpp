// rapidjson used directly: its DOM, then a hand-written copy into the
// records. What the library does, without the schema objects in between.

#include <rapidjson/document.h>

#include "readers.h"

namespace moxbench {
namespace {

using rapidjson::Value;

std::string textOf(const Value& object, const char* key) {
  auto found = object.FindMember(key);
  return found != object.MemberEnd() && found->value.IsString() ? found->value.GetString()
                                                                : std::string();
}

uint8_t lowByte(const Value& object, const char* key) {
  auto found = object.FindMember(key);
  return found != object.MemberEnd() && found->value.IsInt64()
             ? static_cast<uint8_t>(found->value.GetInt64())
             : 0;
}

std::vector<std::string> textsOf(const Value& object, const char* key) {
  std::vector<std::string> out;
  auto found = object.FindMember(key);
  if (found == object.MemberEnd() || !found->value.IsArray())
    return out;
  for (const Value& element : found->value.GetArray())
    out.emplace_back(element.IsString() ? element.GetString() : "");
  return out;
}

void tree(const Value& value, mox::parser_data_t& out) {
  if (value.IsNull() || value.IsBool()) {
    out.bool_value = value.IsTrue();
  } else if (value.IsInt64()) {
    out.int_value = value.GetInt64();
  } else if (value.IsUint64()) {
    out.int_value = static_cast<int64_t>(value.GetUint64());
  } else if (value.IsNumber()) {
    out.double_value = value.GetDouble();
  } else if (value.IsString()) {
    out.string_value = value.GetString();
  } else if (value.IsArray()) {
    for (const Value& element : value.GetArray())
      tree(element, out.array.emplace_back());
  } else if (value.IsObject()) {
    for (const auto& member : value.GetObject()) {
      auto [slot, inserted] = out.object.try_emplace(member.name.GetString());
      if (inserted)
        tree(member.value, slot->second);
    }
  }
}

mox::node_info_t node(const Value& entry) {
  mox::node_info_t info;
  if (!entry.IsObject())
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
  auto priv = entry.FindMember("priv");
  if (priv != entry.MemberEnd())
    tree(priv->value, info.priv);
  return info;
}

void nodes(const Value& root, std::vector<mox::node_info_t>& out) {
  auto found = root.FindMember("nodes");
  if (found == root.MemberEnd() || !found->value.IsArray())
    return;
  for (const Value& entry : found->value.GetArray())
    out.push_back(node(entry));
}

} // namespace

void rapidjsonNodes(const std::string& text, std::vector<mox::node_info_t>& out) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (!doc.HasParseError() && doc.IsObject())
    nodes(doc, out);
}

void rapidjsonPipeline(const std::string& text, mox::pipeline_info_t& out) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (doc.HasParseError() || !doc.IsObject())
    return;
  out.name = textOf(doc, "name");
  out.stream = textOf(doc, "stream");
  out.rootNodes = textsOf(doc, "rootNodes");
  nodes(doc, out.nodes);
  auto links = doc.FindMember("linkages");
  if (links == doc.MemberEnd() || !links->value.IsArray())
    return;
  for (const Value& link : links->value.GetArray()) {
    mox::link_info_t info;
    auto end = [&](const char* key, std::string& name, std::string& port) {
      auto found = link.FindMember(key);
      if (found != link.MemberEnd() && found->value.IsObject()) {
        name = textOf(found->value, "name");
        port = textOf(found->value, "port");
      }
    };
    if (link.IsObject()) {
      end("from", info.from_name, info.from_port);
      end("to", info.to_name, info.to_port);
    }
    out.linkages.push_back(std::move(info));
  }
}

} // namespace moxbench
