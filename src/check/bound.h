#pragma once

// What the library binds from one file, simulated over the positional tree:
// the same keys, the same types skipped or taken, texts cut at their first
// NUL, integers cut to their low 32 bits, arrays collecting every occurrence
// of their key and objects bound again on top of an earlier occurrence. Each
// value remembers where in the file it came from, so that the rules can point
// at it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "moxparser/json_helper.h"

namespace mox::check {

struct BoundObject;
struct JsonNode;

inline constexpr std::size_t kNotLost = static_cast<std::size_t>(-1);

struct BoundText {
  std::string text; // as the library keeps it
  std::size_t offset = 0;
};

struct BoundSlot {
  bool present = false;      // the library bound a value for this key
  std::size_t keyOffset = 0; // of the occurrence that bound last
  std::size_t valueOffset = 0;
  std::string text;                        // Text
  int32_t integer = 0;                     // Integer, as the member holds it
  bool cut = false;                        // Integer: the file's number did not fit
  std::vector<BoundText> texts;            // TextArray
  std::unordered_set<std::string> textSet; // TextArray: the same texts, for lookups
  std::vector<BoundObject> entries;        // ObjectArray
  std::unique_ptr<BoundObject> object;     // Object
  // When the file gives this key but the library binds nothing for it (the
  // key misspelt, or its value of the wrong type): the index of the finding
  // that says so, and the value as written, valid while the file's tree
  // lives. The rules fold what follows from the lost value into that one
  // finding instead of reporting the key as missing.
  std::size_t lost = kNotLost;
  const JsonNode* meant = nullptr;

  bool isLost() const { return !present && lost != kNotLost; }
};

struct BoundObject {
  const SchemaInfo* schema = nullptr;
  std::size_t offset = 0;       // where the object (or the element in its place) starts
  std::vector<BoundSlot> slots; // one per field of the schema, in table order

  explicit BoundObject(const SchemaInfo& info, std::size_t at = 0);

  // The slot of key, which must be a key of the schema.
  const BoundSlot& slot(const char* key) const;
  const std::string& text(const char* key) const { return slot(key).text; }
  int32_t integer(const char* key) const { return slot(key).integer; }
  const std::vector<BoundText>& texts(const char* key) const { return slot(key).texts; }
  bool hasText(const char* key, const std::string& text) const {
    return slot(key).textSet.count(text) != 0;
  }
  const std::vector<BoundObject>& entries(const char* key) const { return slot(key).entries; }
  const BoundObject& object(const char* key) const { return *slot(key).object; }
  // Where the value of key is, or where the object starts when it has none.
  std::size_t at(const char* key) const {
    const BoundSlot& s = slot(key);
    return s.present ? s.valueOffset : offset;
  }
};

} // namespace mox::check
