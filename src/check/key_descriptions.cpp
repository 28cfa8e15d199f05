#include "check/key_descriptions.h"

#include <cstring>

#include "check/author_terms.h"
#include "documents/stream_vocabulary.h"
#include "json/schema_table.h"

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

// Whether a text keeps what the previous file of its kind gave it when this
// file does not give it: outside array entries, every text that the parse
// operations do not empty before binding.
bool carriesOver(const SchemaInfo& schema, const FieldInfo& field, bool inEntry) {
  return !inEntry && field.kind == FieldKind::Text && !detail::emptiedByParse(schema, field);
}

// What stays in the member when the library binds nothing for its key.
std::string staysAs(const SchemaInfo& schema, const FieldInfo& field, bool inEntry) {
  std::string key = field.key;
  switch (field.kind) {
  case FieldKind::Text:
    return carriesOver(schema, field, inEntry)
               ? key + " keeps what the previous file of this kind gave it (empty at first)"
               : key + " stays empty";
  case FieldKind::Integer:
    return key + " stays 0";
  case FieldKind::Object:
    // Quoted, as "from" and "to" would read as words of the sentence.
    return "nothing of \"" + key + "\" is bound";
  case FieldKind::TextArray:
  case FieldKind::ObjectArray:
    return key + " gets no entries from it";
  case FieldKind::Value:
    return key + " stays empty";
  }
  return key + " stays as it was";
}

} // namespace mox::check
