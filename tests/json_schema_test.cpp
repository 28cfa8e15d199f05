// The JSON Schema of each kind against the key tables it is generated from:
// every key of every class the kind reaches, with the JSON type its member
// takes, and nothing else.

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "check/kind_table.h"
#include "moxparser/check.h"

namespace {

using mox::FieldKind;

// The schema that a "$ref" of the document points at, or the value itself.
const rapidjson::Value& resolved(const rapidjson::Document& doc, const rapidjson::Value& schema) {
  if (!schema.HasMember("$ref"))
    return schema;
  std::string ref = schema["$ref"].GetString();
  const std::string prefix = "#/$defs/";
  EXPECT_EQ(ref.rfind(prefix, 0), 0u) << ref;
  const rapidjson::Value& defs = doc["$defs"];
  std::string name = ref.substr(prefix.size());
  EXPECT_TRUE(defs.HasMember(name.c_str())) << ref;
  return defs[name.c_str()];
}

// Expects the object schema to describe the class exactly, and the classes
// it holds in turn.
void expectClass(const rapidjson::Document& doc, const rapidjson::Value& schema,
                 const mox::SchemaInfo& table, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_TRUE(schema.IsObject());
  EXPECT_EQ(schema["type"], "object");
  EXPECT_EQ(schema["additionalProperties"], false);
  const rapidjson::Value& properties = schema["properties"];
  ASSERT_EQ(properties.MemberCount(), table.count);
  for (const mox::FieldInfo& field : table) {
    std::string path = where + "/" + field.key;
    ASSERT_TRUE(properties.HasMember(field.key)) << path;
    const rapidjson::Value& property = properties[field.key];
    EXPECT_TRUE(property["description"].IsString()) << path;
    EXPECT_NE(std::string(property["description"].GetString()).find(field.key), std::string::npos)
        << path;
    switch (field.kind) {
    case FieldKind::Text:
      EXPECT_EQ(property["type"], "string") << path;
      break;
    case FieldKind::Integer:
      EXPECT_EQ(property["type"], "integer") << path;
      EXPECT_EQ(property["minimum"].GetInt64(), INT32_MIN) << path;
      EXPECT_EQ(property["maximum"].GetInt64(), INT32_MAX) << path;
      break;
    case FieldKind::TextArray:
      EXPECT_EQ(property["type"], "array") << path;
      EXPECT_EQ(property["items"]["type"], "string") << path;
      break;
    case FieldKind::Object:
      expectClass(doc, resolved(doc, property), *field.nested(), path);
      break;
    case FieldKind::ObjectArray:
      EXPECT_EQ(property["type"], "array") << path;
      expectClass(doc, resolved(doc, property["items"]), *field.nested(), path + "/*");
      break;
    case FieldKind::Value:
      // Any JSON value: no type, no keyword that could refuse one.
      EXPECT_FALSE(property.HasMember("type")) << path;
      EXPECT_FALSE(property.HasMember("$ref")) << path;
      break;
    }
  }
}

TEST(JsonSchema, EachKindNamesExactlyTheKeysOfItsTables) {
  for (const mox::check::KindInfo& kind : mox::check::kKinds) {
    rapidjson::Document doc;
    doc.Parse(mox::check::jsonSchema(kind.kind).c_str());
    ASSERT_FALSE(doc.HasParseError()) << kind.name;
    EXPECT_EQ(doc["$schema"], "https://json-schema.org/draft/2020-12/schema");
    expectClass(doc, doc, kind.schema(), kind.name);
  }
}

TEST(JsonSchema, DefinitionsAreNamedAfterTheAuthorsTerms) {
  rapidjson::Document doc;
  doc.Parse(mox::check::jsonSchema(mox::check::Kind::Session).c_str());
  std::set<std::string> names;
  for (const auto& def : doc["$defs"].GetObject())
    names.insert(def.name.GetString());
  EXPECT_EQ(names, (std::set<std::string>{"session", "session-use-case", "stream"}));
}

} // namespace
