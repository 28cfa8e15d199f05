#pragma once

// Reading the parameters of a message: each accessor gives nothing when the
// member is missing or of the wrong type, so that a malformed message is
// refused where it is read, never misread.

#include <cstdint>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "lsp/protocol.h"
#include "lsp/text.h"

namespace moxlsp {

// object[key], or null when object is null, no object or lacks key.
inline const rapidjson::Value* member(const rapidjson::Value* object, const char* key) {
  if (object == nullptr || !object->IsObject())
    return nullptr;
  auto found = object->FindMember(key);
  return found == object->MemberEnd() ? nullptr : &found->value;
}

inline std::optional<std::string> stringMember(const rapidjson::Value* object, const char* key) {
  const rapidjson::Value* value = member(object, key);
  if (value == nullptr || !value->IsString())
    return std::nullopt;
  return std::string(value->GetString(), value->GetStringLength());
}

inline std::optional<std::int64_t> intMember(const rapidjson::Value* object, const char* key) {
  const rapidjson::Value* value = member(object, key);
  if (value == nullptr || !value->IsInt64())
    return std::nullopt;
  return value->GetInt64();
}

// A request id, written as the envelope writes ids ("7", "\"a\"").
inline std::optional<std::string> idMember(const rapidjson::Value* object, const char* key) {
  const rapidjson::Value* value = member(object, key);
  return value == nullptr ? std::nullopt : idText(*value);
}

// A position: line and character, both unsigned integers.
inline std::optional<Position> positionMember(const rapidjson::Value* object, const char* key) {
  const rapidjson::Value* value = member(object, key);
  const rapidjson::Value* line = member(value, "line");
  const rapidjson::Value* character = member(value, "character");
  if (line == nullptr || character == nullptr || !line->IsUint64() || !character->IsUint64())
    return std::nullopt;
  return Position{static_cast<std::size_t>(line->GetUint64()),
                  static_cast<std::size_t>(character->GetUint64())};
}

} // namespace moxlsp
