/*
 * Moves JSON in and out of objects whose members a schema describes. Reading goes from FromJson
 * through a whole parsed document to ParseJson; parseFields then looks up each name of a JSON
 * object in the schema and hands its value to a BaseParse overload or to the member's own
 * ParseJson. Writing mirrors this from ToJson through ToWrite and writeFields. The field's kind
 * alone decides how a member's untyped address is cast, so a schema must state the real type of
 * each member.
 */
#include "moxparser/json_helper.h"

#include <cstdint>
#include <cstring>

#include "platform/log.h"
#include "json/binding_rules.h"
#include "json/sax_binder.h"
#include "json/schema_table.h"

using rapidjson::Value;

JsonHelper::~JsonHelper() = default;

// Writes nothing at all, not even a null, so ToJson gives an empty text for a type that keeps this
// version.
void JsonHelper::ToWrite(Writer&) {}

void JsonHelper::ParseJson(const Value&, void*) {}

// A refusal for depth also stops the reader with an error code of its own, so tooDeep is tested
// first to log the real cause. A good status logs nothing.
void mox::detail::logLoadFailure(const JsonStatus& status) {
  constexpr const char kFunction[] = "FromJson"; // whichever road parsed the text
  if (status.tooDeep) {
    MOX_LOG_AS(kFunction, nullptr, 1, "Json Load Failed: nested deeper than %d levels at %d",
               kMaxJsonDepth, static_cast<int>(status.offset));
  } else if (!status.ok()) {
    MOX_LOG_AS(kFunction, nullptr, 1, "Json Load Failed: [Error Code: %d] %s at %d", status.code,
               status.message(), static_cast<int>(status.offset));
  }
}

// Nothing is emptied beforehand, and a failure reaches only the log: the caller gets no result.
void JsonHelper::FromJson(JsonHelper* object, const std::string& json) {
  rapidjson::Document doc;
  mox::JsonStatus status = mox::parseJsonText(doc, json);
  mox::detail::logLoadFailure(status);
  // A failed parse leaves a null root, which binds nothing.
  object->ParseJson(doc, nullptr);
}

std::string JsonHelper::ToJson() {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  ToWrite(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void JsonHelper::BaseWrite(Writer& writer, int& value) { writer.Int(value); }
void JsonHelper::BaseWrite(Writer& writer, long& value) { writer.Int64(value); }
void JsonHelper::BaseWrite(Writer& writer, unsigned int& value) { writer.Uint(value); }
void JsonHelper::BaseWrite(Writer& writer, unsigned long& value) { writer.Uint64(value); }
void JsonHelper::BaseWrite(Writer& writer, double& value) { writer.Double(value); }
void JsonHelper::BaseWrite(Writer& writer, bool& value) { writer.Bool(value); }
// Ends at the first NUL, as binding does: a value holding "a", NUL, "b" is written as "a".
void JsonHelper::BaseWrite(Writer& writer, std::string& value) { writer.String(value.c_str()); }
void JsonHelper::BaseWrite(Writer& writer, char* value) { writer.String(value); }

using mox::detail::bindInteger;
using mox::detail::scalarOf;

// An int given 4294967297 (2^32 + 1) keeps the low 32 bits, 1; null gives 0, and 1.5 leaves out
// untouched.
void JsonHelper::BaseParse(const Value& value, int& out) { bindInteger(scalarOf(value), out); }
void JsonHelper::BaseParse(const Value& value, long& out) { bindInteger(scalarOf(value), out); }
void JsonHelper::BaseParse(const Value& value, unsigned int& out) {
  bindInteger(scalarOf(value), out);
}
void JsonHelper::BaseParse(const Value& value, unsigned long& out) {
  bindInteger(scalarOf(value), out);
}

// Takes integers as well as fractions. Unlike the integer overloads, null, true and false leave
// out as it was.
void JsonHelper::BaseParse(const Value& value, double& out) {
  if (value.IsNumber())
    out = value.GetDouble();
}

// Assigns whatever the value's type: 1, "true" and null all give false.
void JsonHelper::BaseParse(const Value& value, bool& out) { out = value.IsTrue(); }

void JsonHelper::BaseParse(const Value& value, std::string& out) {
  mox::detail::bindText(scalarOf(value), out);
}

void JsonHelper::BaseParse(const Value& value, char* out) {
  // At most eight characters and no terminator: the caller's buffer has room
  // for eight and its own NUL after them.
  constexpr std::size_t kCharFieldLength = 8;
  if (!value.IsString())
    return;
  std::size_t length = std::strlen(value.GetString());
  // "abcdefghij" copies "abcdefgh"; "abc" copies three bytes and leaves the other five as they
  // were.
  std::memcpy(out, value.GetString(), length < kCharFieldLength ? length : kCharFieldLength);
}

// Follows the order of the text, not of the schema, so a repeated name binds again over the first.
// Names the schema lacks are passed over.
void JsonHelper::parseFields(const mox::SchemaInfo& schema, const Value& value) {
  if (mox::detail::bindingOf(mox::FieldKind::Object, scalarOf(value).type) !=
      mox::detail::Binding::Binds)
    return;
  for (const auto& member : value.GetObject()) {
    const mox::FieldInfo* field = schema.find(member.name.GetString());
    if (field == nullptr)
      continue;
    void* target = field->member(*this);
    switch (field->kind) {
    case mox::FieldKind::Text:
      BaseParse(member.value, *static_cast<std::string*>(target));
      break;
    case mox::FieldKind::Integer:
      BaseParse(member.value, *static_cast<int*>(target));
      break;
    case mox::FieldKind::Object:
    case mox::FieldKind::TextArray:
    case mox::FieldKind::ObjectArray:
    case mox::FieldKind::Value:
      // These kinds share the JsonHelper base, and each type's own ParseJson decides what it takes
      // from the value.
      static_cast<JsonHelper*>(target)->ParseJson(member.value, nullptr);
      break;
    }
  }
}

void mox::detail::emptyForParse(JsonHelper& root, const SchemaInfo& schema) {
  for (const FieldInfo& field : schema) {
    void* member = field.member(root);
    // Nested objects are always entered, before emptiedByParse is asked, because that question is
    // put to each of their own fields in turn.
    if (field.kind == FieldKind::Object)
      emptyForParse(*static_cast<JsonHelper*>(member), *field.nested());
    else if (!emptiedByParse(schema, field))
      continue;
    else if (field.kind == FieldKind::Text)
      static_cast<std::string*>(member)->clear();
    else if (field.kind == FieldKind::Integer)
      *static_cast<int*>(member) = 0;
    else if (field.array != nullptr)
      field.array->truncate(*static_cast<JsonHelper*>(member), 0);
  }
}

// Writes every field in schema order, empty ones included, so the set of keys never depends on the
// values.
void JsonHelper::writeFields(const mox::SchemaInfo& schema, Writer& writer) {
  writer.StartObject();
  for (const mox::FieldInfo& field : schema) {
    writer.Key(field.key);
    void* target = field.member(*this);
    switch (field.kind) {
    case mox::FieldKind::Text:
      BaseWrite(writer, *static_cast<std::string*>(target));
      break;
    case mox::FieldKind::Integer:
      BaseWrite(writer, *static_cast<int*>(target));
      break;
    case mox::FieldKind::Object:
    case mox::FieldKind::TextArray:
    case mox::FieldKind::ObjectArray:
    case mox::FieldKind::Value:
      static_cast<JsonHelper*>(target)->ToWrite(writer);
      break;
    }
  }
  writer.EndObject();
}

// Searches linearly and returns the first match, or null for an unknown name.
const mox::FieldInfo* mox::SchemaInfo::find(const char* key) const {
  // Names compare up to their first NUL, exactly and case-sensitively.
  // The first byte rules out most keys before a full comparison.
  for (const FieldInfo& field : *this)
    if (field.key[0] == key[0] && std::strcmp(field.key, key) == 0)
      return &field;
  return nullptr;
}

template class JsonArray<std::string>;
