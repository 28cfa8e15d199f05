#include "moxparser/nodes.h"

#include <cmath>

#include "documents/conversions.h"
#include "json/schema_table.h"
#include "platform/log.h"

using mox::parser_data_t;
using rapidjson::Value;

NodePriv::~NodePriv() = default;

void NodePriv::ParseJson(const Value& value, void* dest) {
  parser_data_t& target = dest != nullptr ? *static_cast<parser_data_t*>(dest) : data;
  switch (value.GetType()) {
  case rapidjson::kNullType:
  case rapidjson::kFalseType:
  case rapidjson::kTrueType:
    target.bool_value = value.IsTrue();
    break;
  case rapidjson::kNumberType:
    if (value.IsInt())
      target.int_value = value.GetInt();
    else if (value.IsUint())
      target.int_value = value.GetUint();
    else if (value.IsInt64())
      target.int_value = value.GetInt64();
    else if (value.IsUint64())
      target.int_value = static_cast<int64_t>(value.GetUint64());
    else
      target.double_value = value.GetDouble();
    break;
  case rapidjson::kStringType:
    target.string_value.assign(value.GetString());
    break;
  case rapidjson::kArrayType:
    for (const Value& element : value.GetArray()) {
      // Bound in place: the same as binding a fresh record and appending it.
      parser_data_t& item = target.array.emplace_back();
      ParseJson(element, &item);
    }
    break;
  case rapidjson::kObjectType:
    for (const auto& member : value.GetObject()) {
      // The first occurrence of a name wins; later ones would be bound and
      // dropped, which changes nothing, so they are not bound at all.
      auto [slot, inserted] = target.object.try_emplace(member.name.GetString());
      if (inserted)
        ParseJson(member.value, &slot->second);
    }
    break;
  }
}

namespace {

// Writes a tree as the JSON value it was bound from. A tree bound from one
// value has at most one field set; a tree with none set came from null,
// false, 0, "", [] or {}, which all bind to the same record, so null stands
// for all of them.
void writeTree(JsonHelper::Writer& writer, const parser_data_t& tree) {
  if (!tree.object.empty()) {
    writer.StartObject();
    for (const auto& [key, child] : tree.object) {
      writer.Key(key.c_str());
      writeTree(writer, child);
    }
    writer.EndObject();
  } else if (!tree.array.empty()) {
    writer.StartArray();
    for (const parser_data_t& child : tree.array)
      writeTree(writer, child);
    writer.EndArray();
  } else if (!tree.string_value.empty()) {
    writer.String(tree.string_value.c_str());
  } else if (tree.double_value != 0.0 || std::signbit(tree.double_value)) {
    writer.Double(tree.double_value);
  } else if (tree.int_value != 0) {
    writer.Int64(tree.int_value);
  } else if (tree.bool_value) {
    writer.Bool(true);
  } else {
    writer.Null();
  }
}

} // namespace

void NodePriv::ToWrite(Writer& writer) { writeTree(writer, data); }

MOX_DEFINE_SCHEMA(Nodes,
                  MOX_FIELD("type", type),
                  MOX_FIELD("id", id),
                  MOX_FIELD("vendor", vendor),
                  MOX_FIELD("node_major", node_major),
                  MOX_FIELD("node_minor", node_minor),
                  MOX_FIELD("data_major", data_major),
                  MOX_FIELD("data_minor", data_minor),
                  MOX_FIELD("inputs", inputs),
                  MOX_FIELD("outputs", outputs),
                  MOX_FIELD("priv", priv))

MOX_DEFINE_SCHEMA(NodesRoot,
                  MOX_FIELD("DataLicense", DataLicense),
                  MOX_FIELD("DataCopyright", DataCopyright),
                  MOX_FIELD("nodes", nodes))

template class JsonArray<Nodes>;

namespace mox {

node_info_t makeNodeInfo(const Nodes& entry) {
  node_info_t info;
  info.type = entry.type;
  info.id = entry.id;
  info.vendor = entry.vendor;
  // The record keeps the low 8 bits: 300 becomes 44.
  info.node_major = static_cast<uint8_t>(entry.node_major);
  info.node_minor = static_cast<uint8_t>(entry.node_minor);
  info.data_major = static_cast<uint8_t>(entry.data_major);
  info.data_minor = static_cast<uint8_t>(entry.data_minor);
  info.inputs.assign(entry.inputs.items.begin(), entry.inputs.items.end());
  info.outputs.assign(entry.outputs.items.begin(), entry.outputs.items.end());
  info.priv = entry.priv.data;
  return info;
}

void prepareForParse(NodesRoot& doc) { doc.nodes.items.clear(); }

void convertDocument(NodesRoot& doc, std::vector<node_info_t>& nodeList) {
  for (const Nodes& entry : doc.nodes.items) {
    node_info_t info = makeNodeInfo(entry);
    MOX_LOG_AS("parseDefaultNodesFromFile", log::kParserTag, 5, "pipe %s %s node size %d %d",
               info.type.c_str(), info.id.c_str(), static_cast<int>(info.inputs.size()),
               static_cast<int>(entry.inputs.items.size()));
    nodeList.push_back(std::move(info));
  }
}

} // namespace mox
