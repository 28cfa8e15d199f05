#pragma once

// How the benchmarks ask a nlohmann::json DOM, for the shared copy into the
// records (record_copy.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include <moxparser/records.h>

namespace moxbench::nlohmann_dom {

using nlohmann::json;

inline void tree(const json& value, mox::parser_data_t& out) {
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
  default: // binary and discarded values do not come from JSON text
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
  static void assign(const Value& value, std::string& out) {
    out = value.get_ref<const std::string&>(); // the DOM's own string, no copy between
  }
  static int64_t integer(const Value& value) { return value.get<int64_t>(); }
  static const Value& elements(const Value& array) { return array; }
  static std::size_t count(const Value& array) { return array.size(); }
  static void tree(const Value& value, mox::parser_data_t& out) { nlohmann_dom::tree(value, out); }
};

// No exceptions out of a reader: an invalid text gives a discarded value.
inline json parse(const std::string& text) { return json::parse(text, nullptr, false); }

} // namespace moxbench::nlohmann_dom
