// Boost.JSON: parse into its DOM, then the shared copy into the records.

#include <boost/json.hpp>

#include "peers.h"
#include "record_copy.h"

namespace moxbench::boost_peer {
namespace {

namespace json = boost::json;

void tree(const json::value& value, mox::parser_data_t& out) {
  switch (value.kind()) {
  case json::kind::null:
    break;
  case json::kind::bool_:
    out.bool_value = value.get_bool();
    break;
  case json::kind::int64:
    out.int_value = value.get_int64();
    break;
  case json::kind::uint64:
    out.int_value = static_cast<int64_t>(value.get_uint64());
    break;
  case json::kind::double_:
    out.double_value = value.get_double();
    break;
  case json::kind::string:
    out.string_value.assign(value.get_string().data(), value.get_string().size());
    break;
  case json::kind::array:
    out.array.reserve(value.get_array().size());
    for (const json::value& element : value.get_array())
      tree(element, out.array.emplace_back());
    break;
  case json::kind::object:
    for (const auto& member : value.get_object()) {
      auto [slot, inserted] =
          out.object.try_emplace(std::string(member.key().data(), member.key().size()));
      if (inserted)
        tree(member.value(), slot->second);
    }
    break;
  }
}

struct Dom {
  using Value = json::value;
  static const Value* member(const Value& object, const char* key) {
    return object.as_object().if_contains(key);
  }
  static bool isObject(const Value& value) { return value.is_object(); }
  static bool isArray(const Value& value) { return value.is_array(); }
  static bool isString(const Value& value) { return value.is_string(); }
  static bool isInteger(const Value& value) { return value.is_int64() || value.is_uint64(); }
  static std::string string(const Value& value) {
    return std::string(value.get_string().data(), value.get_string().size());
  }
  static int64_t integer(const Value& value) {
    return value.is_int64() ? value.get_int64() : static_cast<int64_t>(value.get_uint64());
  }
  static const json::array& elements(const Value& array) { return array.get_array(); }
  static void tree(const Value& value, mox::parser_data_t& out) { boost_peer::tree(value, out); }
};

json::value parse(const std::string& path) {
  json::error_code error;
  json::value root = json::parse(readWhole(path), error);
  return error ? json::value() : root;
}

} // namespace

void read(const std::string& path, std::vector<mox::node_info_t>& out) {
  json::value root = parse(path);
  if (root.is_object())
    nodeRecords<Dom>(root, out);
}
void read(const std::string& path, mox::pipeline_info_t& out) {
  json::value root = parse(path);
  if (root.is_object())
    pipelineRecord<Dom>(root, out);
}
void read(const std::string& path, mox::session_info_t& out) {
  json::value root = parse(path);
  if (root.is_object())
    sessionRecord<Dom>(root, out);
}
void read(const std::string& path, mox::plugin_info_t& out) {
  json::value root = parse(path);
  if (root.is_object())
    pluginRecord<Dom>(root, out);
}
void read(const std::string& path, mox::target_info_t& out) {
  json::value root = parse(path);
  if (root.is_object())
    targetRecord<Dom>(root, out);
}

} // namespace moxbench::boost_peer
