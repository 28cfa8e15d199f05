#include "moxparser/nodes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "documents/conversions.h"
#include "platform/log.h"
#include "json/binding_rules.h"
#include "json/json_reader.h"
#include "json/schema_table.h"

using mox::parser_data_t;
using rapidjson::Value;

NodePriv::~NodePriv() = default;

void NodePriv::ParseJson(const Value& value, void* dest) {
  parser_data_t& target = dest != nullptr ? *static_cast<parser_data_t*>(dest) : data;
  switch (value.GetType()) {
  case rapidjson::kNullType:
  case rapidjson::kFalseType:
  case rapidjson::kTrueType:
  case rapidjson::kNumberType:
  case rapidjson::kStringType:
    mox::detail::bindTreeScalar(mox::detail::scalarOf(value), target);
    break;
  case rapidjson::kArrayType:
    target.array.reserve(target.array.size() + value.Size());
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

// Whether the binding's reading of text (the library's reader flags) gives
// exactly this double.
bool readsBackAs(const std::string& text, double value) {
  rapidjson::Document doc;
  doc.Parse<mox::detail::kReadFlags>(text.c_str());
  if (doc.HasParseError() || !doc.IsDouble())
    return false;
  double back = doc.GetDouble();
  return back == value && std::signbit(back) == std::signbit(value);
}

// A JSON number that binds back to exactly this double. The writer's shortest
// digits are exact for an exact reader, but the default reading can land a
// few units in the last place away; then other texts near the value are
// tried until one reads back exactly.
// The reading gives infinity for a number just past the largest double, and
// such a number is what stands for it (JSON has no infinity).
std::string doubleText(double value) {
  if (std::isinf(value))
    return value > 0 ? "1.8e308" : "-1.8e308";
  rapidjson::StringBuffer buffer;
  JsonHelper::Writer writer(buffer);
  writer.Double(value);
  std::string shortest(buffer.GetString(), buffer.GetSize());
  if (readsBackAs(shortest, value))
    return shortest;

  // An integer literal too long for 64 bits reads as a double of its own
  // rounding: the value's whole decimal expansion may be what gave it.
  if (std::fabs(value) >= 1e19 && std::fabs(value) < 1e300) {
    char whole[320];
    (void)std::snprintf(whole, sizeof(whole), "%.0f", value);
    if (readsBackAs(whole, value))
      return whole;
  }
  // The reading rounds differently for each count of digits, so texts of
  // every count of significant digits around the value are tried.
  constexpr int kMaxSteps = 64;
  for (int precision = 17; precision >= 1; --precision) {
    char scientific[40];
    (void)std::snprintf(scientific, sizeof(scientific), "%.*e", precision - 1, std::fabs(value));
    const char* exponent = std::strchr(scientific, 'e');
    std::string digits(scientific, static_cast<std::size_t>(exponent - scientific));
    digits.erase(1, 1); // the point
    const int64_t mantissa = std::stoll(digits);
    for (int step = 0; step <= kMaxSteps; ++step) {
      for (int64_t candidate : {mantissa + step, mantissa - step}) {
        std::string text = std::to_string(candidate);
        if (text.size() != static_cast<std::size_t>(precision))
          continue; // carried into another digit or lost one
        if (text.size() > 1)
          text.insert(1, 1, '.'); // one digit takes no point: "5e-324"
        if (value < 0)
          text.insert(0, 1, '-');
        text += exponent;
        if (readsBackAs(text, value))
          return text;
      }
    }
  }
  return shortest;
}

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
    std::string text = doubleText(tree.double_value);
    writer.RawValue(text.c_str(), text.size(), rapidjson::kNumberType);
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

// One key of each table a line.
// clang-format off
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
                  MOX_EMPTIED_FIELD("nodes", nodes))
// clang-format on

template class JsonArray<Nodes>;

namespace mox {

node_info_t makeNodeInfo(const Nodes& entry) {
  node_info_t info;
  fillNodeInfo(entry, info);
  return info;
}

void fillNodeInfo(const Nodes& entry, node_info_t& info) {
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
}

namespace {

void logConverted(const node_info_t& info, std::size_t entryInputs) {
  MOX_LOG_AS("parseDefaultNodesFromFile", log::kParserTag, 5, "pipe %s %s node size %d %d",
             info.type.c_str(), info.id.c_str(), static_cast<int>(info.inputs.size()),
             static_cast<int>(entryInputs));
}

} // namespace

void convertDocument(NodesRoot& doc, std::vector<node_info_t>& nodeList) {
  reserveMore(nodeList, doc.nodes.items.size());
  for (const Nodes& entry : doc.nodes.items) {
    node_info_t& info = nodeList.emplace_back();
    fillNodeInfo(entry, info);
    logConverted(info, entry.inputs.items.size());
  }
}

NodeRecordsAsBound::NodeRecordsAsBound(JsonArray<Nodes>& array, std::vector<node_info_t>& list,
                                       std::size_t previous)
    : list_(list),
      from_(list.size()), sink_{&array,
                                [](void* self, const JsonHelper& entry) {
                                  auto& records = *static_cast<NodeRecordsAsBound*>(self);
                                  records.pending_[records.pendingCount_++] =
                                      &static_cast<const Nodes&>(entry);
                                  if (records.pendingCount_ == kBatch)
                                    records.convertPending();
                                },
                                this} {
  // A file bound again mostly has as many entries as the previous one.
  reserveMore(list_, previous);
}

void NodeRecordsAsBound::convertPending() {
  for (std::size_t i = 0; i < pendingCount_; ++i)
    fillNodeInfo(*pending_[i], list_.emplace_back());
  pendingCount_ = 0;
}

void NodeRecordsAsBound::convertRest() { convertPending(); }

void NodeRecordsAsBound::drop() {
  pendingCount_ = 0;
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(from_), list_.end());
}

void NodesAsBound::finish() {
  records_.convertRest();
  // A record's inputs are a copy of its entry's: the entry need not be read
  // again for their count.
  for (std::size_t i = records_.from(); i < list_.size(); ++i)
    logConverted(list_[i], list_[i].inputs.size());
}

} // namespace mox
