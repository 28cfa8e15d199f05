// nlohmann/json: parse into its DOM, then the shared copy into the records.

#include <nlohmann/json.hpp>

#include "peers.h"
#include "record_copy.h"

namespace moxbench::nlohmann_peer {
namespace {

using nlohmann::json;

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
    out.array.reserve(value.size());
    for (const json& element : value)
      tree(element, out.array.emplace_back());
    break;
  case json::value_t::object:
    // nlohmann keeps one member per name (the last); the files here repeat none.
    for (const auto& [key, member] : value.items())
      tree(member, out.object.try_emplace(out.object.end(), key)->second);
    break;
  default:
    break;
  }
}

struct Dom {
  using Value = json;
  static const Value* member(const Value& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() ? &*found : nullptr;
  }
  static bool isObject(const Value& value) { return value.is_object(); }
  static bool isArray(const Value& value) { return value.is_array(); }
  static bool isString(const Value& value) { return value.is_string(); }
  static bool isInteger(const Value& value) { return value.is_number_integer(); }
  static std::string string(const Value& value) { return value.get<std::string>(); }
  static int64_t integer(const Value& value) { return value.get<int64_t>(); }
  static const Value& elements(const Value& array) { return array; }
  static void tree(const Value& value, mox::parser_data_t& out) { nlohmann_peer::tree(value, out); }
};

json parse(const std::string& path) { return json::parse(readWhole(path), nullptr, false); }

} // namespace

void read(const std::string& path, std::vector<mox::node_info_t>& out) {
  json root = parse(path);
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
