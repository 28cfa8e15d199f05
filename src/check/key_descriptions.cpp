#include "check/key_descriptions.h"

#include <cstring>

#include "check/author_terms.h"
#include "documents/stream_vocabulary.h"

namespace mox::check {
namespace {

std::string quotedList(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts)
    out += (out.empty() ? "\"" : ", \"") + text + "\"";
  return out;
}

} // namespace

std::string withArticle(const SchemaInfo& schema) {
  const char* term = authorTerm(schema);
  return term != nullptr ? term : schema.name;
}

// The keys whose texts the library matches against a fixed vocabulary: a
// stream's direction and its formats.
bool isStreamKey(const SchemaInfo& owner, const FieldInfo& field, const char* key) {
  return &owner == &stream_list::schema() && std::strcmp(field.key, key) == 0;
}

std::vector<std::string> directionTexts() {
  std::vector<std::string> texts;
  for (const vocabulary::DirectionText& direction : vocabulary::kStreamDirections)
    texts.emplace_back(direction.text);
  return texts;
}

std::vector<std::string> formatTexts() {
  std::vector<std::string> texts;
  for (const vocabulary::FormatText& format : vocabulary::kStreamFormats)
    texts.emplace_back(format.text);
  return texts;
}

std::string keyType(const SchemaInfo& owner, const FieldInfo& field) {
  switch (field.kind) {
  case FieldKind::Text:
    if (isStreamKey(owner, field, "dir"))
      return "the stream's direction, one of " + quotedList(directionTexts());
    return "a text";
  case FieldKind::Integer:
    return "a 32-bit integer";
  case FieldKind::Object:
    return withArticle(*field.nested());
  case FieldKind::TextArray:
    if (isStreamKey(owner, field, "formats"))
      return "an array of formats, each one of " + quotedList(formatTexts());
    return "an array of texts";
  case FieldKind::ObjectArray:
    return "an array, each element " + withArticle(*field.nested());
  case FieldKind::Value:
    return "any JSON value";
  }
  return "a value";
}

std::string keyDescription(const SchemaInfo& owner, const FieldInfo& field) {
  return std::string("\"") + field.key + "\" in " + withArticle(owner) + ": " +
         keyType(owner, field);
}

} // namespace mox::check
