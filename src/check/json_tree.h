#pragma once

// A JSON document read exactly as the library reads it (up to the first NUL
// byte, the library's reader flags and nesting limit), kept as a
// tree in which every value and key knows its byte offset in the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mox::check {

struct JsonMember;

struct JsonNode {
  enum class Type {
    Null,
    False,
    True,
    Integer,    // fits 64 bits (signed or unsigned)
    BigInteger, // integer digits past 64 bits: rapidjson makes it a double
    Fraction,   // a fraction or an exponent
    String,
    Array,
    Object,
  };

  Type type = Type::Null;
  std::size_t offset = 0; // byte offset of the value's first character
  // String: the text, NULs included. Numbers: the number as written.
  std::string text;
  bool negative = false;           // Integer: the sign
  uint64_t magnitude = 0;          // Integer: the absolute value
  std::vector<JsonMember> members; // Object, in document order
  std::vector<JsonNode> elements;  // Array, in order

  bool isNumber() const {
    return type == Type::Integer || type == Type::BigInteger || type == Type::Fraction;
  }
};

struct JsonMember {
  std::string key; // NULs included
  std::size_t keyOffset = 0;
  JsonNode value;
};

struct JsonTree {
  bool ok = false;
  bool tooDeep = false;
  std::size_t errorOffset = 0;
  int errorCode = 0;                         // rapidjson::ParseErrorCode
  std::string errorMessage;                  // rapidjson's English text
  std::size_t nulOffset = std::string::npos; // the first NUL byte of the text, if any
  JsonNode root;
};

// Reads text as the library does: up to its first NUL byte.
JsonTree readJsonTree(const std::string& text);

// "a text", "an integer", ...: the JSON type of a value, for messages.
const char* jsonTypeName(const JsonNode& node);

// The end of the JSON token that starts at offset at: a text with its
// quotes, a number, a literal, an object or array to its closing bracket; of
// anything else, the one character there.
std::size_t tokenEnd(const std::string& text, std::size_t at);

} // namespace mox::check
