// rapidjson used directly: its DOM, then a hand-written copy into the
// records. What the library does, without the schema objects in between.

#include <rapidjson/document.h>

#include "readers.h"
#include "record_copy.h"

namespace moxbench {
namespace {

using rapidjson::Value;

void tree(const Value& value, mox::parser_data_t& out) {
  if (value.IsNull() || value.IsBool()) {
    out.bool_value = value.IsTrue();
  } else if (value.IsInt64()) {
    // Tested before the unsigned case because a number such as 5 passes both; only values above
    // the int64 maximum reach the next branch.
    out.int_value = value.GetInt64();
  } else if (value.IsUint64()) {
    out.int_value = static_cast<int64_t>(value.GetUint64());
  } else if (value.IsNumber()) {
    // Reached only by numbers that fit neither integer type, such as 1.5.
    out.double_value = value.GetDouble();
  } else if (value.IsString()) {
    out.string_value = value.GetString();
  } else if (value.IsArray()) {
    for (const Value& element : value.GetArray())
      tree(element, out.array.emplace_back());
  } else if (value.IsObject()) {
    for (const auto& member : value.GetObject()) {
      // The first of two equal keys wins: {"a":1,"a":2} leaves a at 1. Without the inserted check
      // the second value would be written over or mixed into the first one's slot.
      auto [slot, inserted] = out.object.try_emplace(member.name.GetString());
      if (inserted)
        tree(member.value, slot->second);
    }
  }
}

struct Dom {
  using Value = rapidjson::Value;
  // Turns rapidjson's end iterator into the null that the copy templates expect. The pointer leads
  // into the document, so it is good only while that lives unchanged, and object must really be an
  // object.
  static const Value* member(const Value& object, const char* key) {
    auto found = object.FindMember(key);
    return found != object.MemberEnd() ? &found->value : nullptr;
  }
  static bool isObject(const Value& value) { return value.IsObject(); }
  static bool isArray(const Value& value) { return value.IsArray(); }
  static bool isString(const Value& value) { return value.IsString(); }
  static bool isInteger(const Value& value) { return value.IsInt64(); }
  static void assign(const Value& value, std::string& out) {
    out.assign(value.GetString()); // up to a NUL, as the library
  }
  static int64_t integer(const Value& value) { return value.GetInt64(); }
  // Returns a light view by value; the elements stay in the document and are not copied.
  static auto elements(const Value& array) { return array.GetArray(); }
  static std::size_t count(const Value& array) { return array.Size(); }
  static void tree(const Value& value, mox::parser_data_t& out) { moxbench::tree(value, out); }
};

} // namespace

void rapidjsonNodes(const std::string& text, std::vector<mox::node_info_t>& out) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  // A parse error or a root that is not an object leaves out untouched. The records receive their
  // own strings, since doc and its memory go when the function returns.
  if (!doc.HasParseError() && doc.IsObject())
    nodeRecords<Dom>(doc, out);
}

void rapidjsonPipeline(const std::string& text, mox::pipeline_info_t& out) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (!doc.HasParseError() && doc.IsObject())
    pipelineRecord<Dom>(doc, out);
}

} // namespace moxbench
