#pragma once

// The lenient binding: what a member of each field kind makes of each kind of
// JSON value. The library never refuses a value of the wrong type; it binds
// what it can and passes over the rest. The DOM road (parseFields and the
// BaseParse of texts and integers), the reader binder and the checker's
// binder all decide by these rules, so the checker reports exactly what the
// library did and the two roads cannot drift apart.
//
//   member kind   binds from                  null/true/false   anything else
//   Text          a text (up to its 1st NUL)  skipped           skipped
//   Integer       an integer (low 32 bits)    0                 skipped
//   Object        an object                   skipped           skipped
//   TextArray,    an array, each element      skipped           skipped
//   ObjectArray     an entry (entryKind)
//   Value         anything, as a value tree
//
// A skipped value is passed over with all it holds, and the member keeps what
// it had. An array's element always becomes an entry, bound as a member of
// the entry's kind would bind it: a text entry stays empty, and an object
// entry keeps its defaults, when the element is not of their type.
//
// Keys match up to their first NUL, exactly. A key given twice in a schema
// object binds twice, in order: a text or an integer keeps the last value,
// an object is bound again over the first, an array collects the entries of
// both. A name given twice in one object of a value tree keeps its first
// value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <rapidjson/document.h>

#include "moxparser/json_helper.h"
#include "moxparser/records.h"

namespace mox::detail {

// The JSON type of a value as the binding sees it. A number of integer
// digits past 64 bits reads as a double: a Fraction here.
enum class JsonType { Null, False, True, Integer, Fraction, Text, Array, Object };

// One value that is not an array or an object.
struct JsonScalar {
  JsonType type = JsonType::Null;
  uint64_t bits = 0;          // Integer: its 64 bits, two's complement
  double number = 0.0;        // Fraction
  const char* text = nullptr; // Text: up to its first NUL ...
  std::size_t length = 0;     // ... which is where length ends
};

// What a member does with a value.
enum class Binding {
  Binds,     // takes the value
  BindsZero, // an integer given null, true or false: 0
  Skipped,   // passes over it; the member stays as it was
};

constexpr Binding bindingOf(FieldKind kind, JsonType type) {
  switch (kind) {
  case FieldKind::Text:
    return type == JsonType::Text ? Binding::Binds : Binding::Skipped;
  case FieldKind::Integer:
    if (type == JsonType::Integer)
      return Binding::Binds;
    return type == JsonType::Null || type == JsonType::False || type == JsonType::True
               ? Binding::BindsZero
               : Binding::Skipped;
  case FieldKind::Object:
    return type == JsonType::Object ? Binding::Binds : Binding::Skipped;
  case FieldKind::TextArray:
  case FieldKind::ObjectArray:
    return type == JsonType::Array ? Binding::Binds : Binding::Skipped;
  case FieldKind::Value:
    return Binding::Binds;
  }
  return Binding::Skipped;
}

// The kind an array's entries bind as.
constexpr FieldKind entryKind(FieldKind array) {
  return array == FieldKind::TextArray ? FieldKind::Text : FieldKind::Object;
}

// Gives out the characters of text, keeping its storage when they fit.
// Emptying and appending does what assign does for a text that is not part
// of out (never the case here: texts come from the reader or the DOM) by a
// shorter road of the standard library: the text is bound for every value
// of every file, most often over the previous file's text of the same size.
inline void assignText(std::string& out, const char* text, std::size_t length) {
  out.clear();
  out.append(text, length);
}

// A text member or entry: the text, when the value is one.
inline void bindText(const JsonScalar& value, std::string& out) {
  if (bindingOf(FieldKind::Text, value.type) == Binding::Binds)
    assignText(out, value.text, value.length);
}

// An integer member keeps the low bits of the value's 64 that fit Int.
template <class Int> void bindInteger(const JsonScalar& value, Int& out) {
  switch (bindingOf(FieldKind::Integer, value.type)) {
  case Binding::Binds:
    out = static_cast<Int>(value.bits);
    break;
  case Binding::BindsZero:
    out = 0;
    break;
  case Binding::Skipped:
    break;
  }
}

// A value tree given a scalar sets the one field of the scalar's kind;
// null and false both give a false bool_value.
inline void bindTreeScalar(const JsonScalar& value, parser_data_t& tree) {
  switch (value.type) {
  case JsonType::Null:
  case JsonType::False:
  case JsonType::True:
    tree.bool_value = value.type == JsonType::True;
    break;
  case JsonType::Integer:
    tree.int_value = static_cast<int64_t>(value.bits);
    break;
  case JsonType::Fraction:
    tree.double_value = value.number;
    break;
  case JsonType::Text:
    assignText(tree.string_value, value.text, value.length);
    break;
  case JsonType::Array:
  case JsonType::Object:
    break; // not scalars
  }
}

// The length of a text up to its first NUL: an escaped \u0000 ends a text
// or a name wherever it is bound.
inline std::size_t untilNul(const char* text, std::size_t length) {
  const void* nul = std::memchr(text, 0, length);
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
}

// A value of the DOM road as the rules see it; for an array or an object
// only its type.
inline JsonScalar scalarOf(const rapidjson::Value& value) {
  JsonScalar scalar;
  switch (value.GetType()) {
  case rapidjson::kNullType:
    scalar.type = JsonType::Null;
    break;
  case rapidjson::kFalseType:
    scalar.type = JsonType::False;
    break;
  case rapidjson::kTrueType:
    scalar.type = JsonType::True;
    break;
  case rapidjson::kNumberType:
    if (value.IsUint64()) {
      scalar.type = JsonType::Integer;
      scalar.bits = value.GetUint64();
    } else if (value.IsInt64()) {
      scalar.type = JsonType::Integer;
      scalar.bits = static_cast<uint64_t>(value.GetInt64());
    } else {
      scalar.type = JsonType::Fraction;
      scalar.number = value.GetDouble();
    }
    break;
  case rapidjson::kStringType:
    scalar.type = JsonType::Text;
    scalar.text = value.GetString();
    scalar.length = untilNul(value.GetString(), value.GetStringLength());
    break;
  case rapidjson::kArrayType:
    scalar.type = JsonType::Array;
    break;
  case rapidjson::kObjectType:
    scalar.type = JsonType::Object;
    break;
  }
  return scalar;
}

} // namespace mox::detail
