// The JSON Schema of each file kind, for editors and build steps: generated
// from the key tables that the library binds with, so that it names exactly
// the keys the library reads and the JSON type each takes.

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "check/author_terms.h"
#include "check/key_descriptions.h"
#include "check/kind_table.h"
#include "documents/stream_vocabulary.h"
#include "moxparser/check.h"

namespace mox::check {
namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// The author's term without its article: "a session's use case" becomes
// "session's use case".
std::string termOf(const SchemaInfo& schema) {
  const char* term = authorTerm(schema);
  if (term == nullptr)
    return schema.name;
  std::string text = term;
  for (const char* article : {"a ", "an ", "the "})
    if (text.rfind(article, 0) == 0)
      return text.substr(std::strlen(article));
  return text;
}

std::string capitalised(std::string text) {
  if (!text.empty())
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The name of a class's entry under "$defs", from the author's term:
// "session's use case" becomes "session-use-case".
std::string defName(const SchemaInfo& schema) {
  std::string term = termOf(schema);
  std::string name;
  for (std::size_t i = 0; i < term.size(); ++i) {
    if (term.compare(i, 2, "'s") == 0) {
      ++i;
      continue;
    }
    name += term[i] == ' ' ? '-' : term[i];
  }
  return name;
}

class Generator {
public:
  explicit Generator(Writer& writer) : writer_(writer) {}

  // The root class's own object, with "$defs" for every class it reaches.
  void writeRoot(const KindInfo& kind) {
    const SchemaInfo& root = kind.schema();
    writer_.StartObject();
    text("$schema", "https://json-schema.org/draft/2020-12/schema");
    text("title", capitalised(termOf(root)));
    classBody(root, capitalised(withArticle(root)) +
                        ", as libmoxparser reads it: a key that it does not know is refused.");
    if (!nested_.empty()) {
      writer_.Key("$defs");
      writer_.StartObject();
      // Writing a class may reach further classes; the list grows meanwhile.
      for (std::size_t i = 0; i < nested_.size(); ++i) {
        writer_.Key(defName(*nested_[i]).c_str());
        writer_.StartObject();
        classBody(*nested_[i], capitalised(withArticle(*nested_[i])) + ".");
        writer_.EndObject();
      }
      writer_.EndObject();
    }
    writer_.EndObject();
  }

private:
  void text(const char* key, const std::string& value) {
    writer_.Key(key);
    writer_.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  }

  void texts(const char* key, const std::vector<std::string>& values) {
    writer_.Key(key);
    writer_.StartArray();
    for (const std::string& value : values)
      writer_.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    writer_.EndArray();
  }

  // The members of a class's schema object, without its braces.
  void classBody(const SchemaInfo& schema, const std::string& description) {
    text("description", description);
    text("type", "object");
    writer_.Key("properties");
    writer_.StartObject();
    for (const FieldInfo& field : schema) {
      writer_.Key(field.key);
      writer_.StartObject();
      fieldBody(schema, field);
      writer_.EndObject();
    }
    writer_.EndObject();
    writer_.Key("additionalProperties");
    writer_.Bool(false);
    // A stream without a direction is logged as a failure and gets no
    // direction: the one key whose absence the library itself reports.
    if (&schema == &stream_list::schema())
      texts("required", {"dir"});
  }

  void fieldBody(const SchemaInfo& owner, const FieldInfo& field) {
    text("description", keyDescription(owner, field));
    switch (field.kind) {
    case FieldKind::Text:
      text("type", "string");
      if (isStreamKey(owner, field, "dir"))
        texts("enum", directionTexts());
      break;
    case FieldKind::Integer:
      text("type", "integer");
      writer_.Key("minimum");
      writer_.Int(std::numeric_limits<std::int32_t>::min());
      writer_.Key("maximum");
      writer_.Int(std::numeric_limits<std::int32_t>::max());
      break;
    case FieldKind::Object:
      reference(*field.nested());
      break;
    case FieldKind::TextArray: {
      bool formats = isStreamKey(owner, field, "formats");
      text("type", "array");
      writer_.Key("items");
      writer_.StartObject();
      text("type", "string");
      if (formats)
        texts("enum", formatTexts());
      writer_.EndObject();
      break;
    }
    case FieldKind::ObjectArray:
      text("type", "array");
      writer_.Key("items");
      writer_.StartObject();
      reference(*field.nested());
      writer_.EndObject();
      break;
    case FieldKind::Value:
      // Kept as it is, whatever its type: no type to name.
      break;
    }
  }

  void reference(const SchemaInfo& schema) {
    bool known = false;
    for (const SchemaInfo* seen : nested_)
      known = known || seen == &schema;
    if (!known)
      nested_.push_back(&schema);
    text("$ref", "#/$defs/" + defName(schema));
  }

  Writer& writer_;
  std::vector<const SchemaInfo*> nested_; // in the order first reached
};

} // namespace

std::string jsonSchema(Kind kind) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.SetIndent(' ', 2);
  writer.SetFormatOptions(rapidjson::kFormatSingleLineArray);
  Generator(writer).writeRoot(kindInfo(kind));
  return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace mox::check
