#pragma once

// Defines a schema class's table and the three operations that the table
// drives. The order of the fields is the order in which the class writes its
// keys and compares a member name against them.
//
//   MOX_DEFINE_SCHEMA(DirectionAttr,
//                     MOX_FIELD("name", name),
//                     MOX_FIELD("port", port))

#include <iterator>

#include "moxparser/json_helper.h"

#define MOX_FIELD(key, member) ::mox::detail::field<Self, &Self::member>(key)

#define MOX_SCHEMA_TABLE(Class, ...)                                                               \
  const ::mox::SchemaInfo& Class::schema() {                                                       \
    using Self = Class;                                                                            \
    static const ::mox::FieldInfo fields[] = {__VA_ARGS__};                                        \
    static const ::mox::SchemaInfo info{#Class, fields, std::size(fields)};                        \
    return info;                                                                                   \
  }

#define MOX_SCHEMA_OPERATIONS(Class)                                                               \
  Class::~Class() = default;                                                                       \
  void Class::ToWrite(Writer& writer) { writeFields(schema(), writer); }                           \
  void Class::ParseJson(const rapidjson::Value& value, void*) { parseFields(schema(), value); }

#define MOX_DEFINE_SCHEMA(Class, ...)                                                              \
  MOX_SCHEMA_TABLE(Class, __VA_ARGS__)                                                             \
  MOX_SCHEMA_OPERATIONS(Class)
