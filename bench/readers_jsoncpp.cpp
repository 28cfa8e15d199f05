// jsoncpp: its reader into a Json::Value, then a copy into the records.

#include <memory>

#include <json/json.h>

#include "readers.h"
#include "record_copy.h"

namespace moxbench {
namespace {

// Recurses through the value and sets the one field that fits its type, leaving the others as they
// were, so out should be freshly made. For [1, "a"] the array gets two elements, the first with
// int_value 1, the second with string_value "a".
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
    // Keeps the bits, not the magnitude, above the int64 range: 18446744073709551615 is stored as
    // -1.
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

struct Dom {
  using Value = Json::Value;
  // A missing key gives null, which the copy templates test for; the const operator[] would return
  // a null value instead, indistinguishable from a key set to null.
  static const Value* member(const Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
  }
  static bool isObject(const Value& value) { return value.isObject(); }
  static bool isArray(const Value& value) { return value.isArray(); }
  static bool isString(const Value& value) { return value.isString(); }
  // Must hold before integer() is called, as asInt64 throws on a value that does not fit.
  static bool isInteger(const Value& value) { return value.isInt64(); }
  static void assign(const Value& value, std::string& out) { out = value.asString(); }
  static int64_t integer(const Value& value) { return value.asInt64(); }
  static const Value& elements(const Value& array) { return array; }
  static std::size_t count(const Value& array) { return array.size(); }
  // The qualifier is needed: inside the struct a plain tree would name this member and call itself
  // forever.
  static void tree(const Value& value, mox::parser_data_t& out) { moxbench::tree(value, out); }
};

// Strict JSON, as the library reads it.
bool parse(const std::string& text, Json::Value& root) {
  // Made once and reused, so later calls do not pay for building it. Parsing changes the reader's
  // state, so calls must not overlap.
  static const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    // Has to come before newCharReader, which takes the settings as they are at that moment.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  return reader->parse(text.data(), text.data() + text.size(), &root, nullptr) && root.isObject();
}

} // namespace

void jsoncppNodes(const std::string& text, std::vector<mox::node_info_t>& out) {
  Json::Value root;
  if (parse(text, root))
    nodeRecords<Dom>(root, out);
}

void jsoncppPipeline(const std::string& text, mox::pipeline_info_t& out) {
  Json::Value root;
  if (parse(text, root))
    pipelineRecord<Dom>(root, out);
}

} // namespace moxbench
