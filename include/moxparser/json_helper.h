#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <type_traits>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "moxparser/export.h"

class JsonHelper;

namespace mox {

// What one JSON key of a schema class holds. Each schema class publishes a
// table of these; the same table drives its binding, its writing and any
// checker that wants to know which keys a document may hold.
enum class FieldKind {
  Text,        // std::string
  Integer,     // 32-bit signed int
  Object,      // a schema object (a JsonHelper)
  TextArray,   // JsonArray<std::string>
  ObjectArray, // JsonArray<T>, T a schema class
  Value,       // any JSON value, kept as a value tree (a node's "priv")
};

struct SchemaInfo;

// How the library takes the arrays of its documents apart and reuses their
// entries. Its own business: defined in its private headers only.
struct ArrayOps;

struct FieldInfo {
  const char* key;
  FieldKind kind;
  // Address of the member inside an object of the owning class: a
  // std::string* for Text, an int* for Integer, a JsonHelper* otherwise.
  void* (*member)(JsonHelper& owner);
  // Object and ObjectArray: the schema of the class (or element class).
  const SchemaInfo* (*nested)();
  // TextArray and ObjectArray: the library's own operations on the array;
  // null otherwise.
  const ArrayOps* array;
};

struct MOX_EXPORT SchemaInfo {
  const char* name; // the class name
  const FieldInfo* fields;
  std::size_t count;

  const FieldInfo* begin() const { return fields; }
  const FieldInfo* end() const { return fields + count; }
  const FieldInfo* find(const char* key) const;
};

// Deepest nesting of arrays and objects that a document may have. The JSON
// reader and the value trees recurse once per level; this bounds the stack.
inline constexpr int kMaxJsonDepth = 1024;

// The outcome of parsing one text: rapidjson's error code and offset, or the
// nesting limit. ok() when the text is one valid JSON document.
struct MOX_EXPORT JsonStatus {
  int code = 0;           // rapidjson::ParseErrorCode; 0 when ok
  std::size_t offset = 0; // byte offset of the error
  bool tooDeep = false;   // refused for nesting beyond kMaxJsonDepth
  bool ok() const { return code == 0 && !tooDeep; }
  const char* message() const;
};

// Parses text (up to its first NUL) exactly as rapidjson's default parse does,
// but refuses a document nested deeper than kMaxJsonDepth.
MOX_EXPORT JsonStatus parseJsonText(rapidjson::Document& doc, const std::string& text);

// Checks a text without binding it.
MOX_EXPORT JsonStatus checkJsonText(const std::string& text);

} // namespace mox

class MOX_EXPORT JsonHelper {
public:
  using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

  virtual ~JsonHelper();
  virtual void ToWrite(Writer& writer);
  virtual void ParseJson(const rapidjson::Value& value, void* dest);

  static void FromJson(JsonHelper* object, const std::string& json);
  std::string ToJson();

  static void BaseWrite(Writer& writer, int& value);
  static void BaseWrite(Writer& writer, long& value);
  static void BaseWrite(Writer& writer, unsigned int& value);
  static void BaseWrite(Writer& writer, unsigned long& value);
  static void BaseWrite(Writer& writer, double& value);
  static void BaseWrite(Writer& writer, bool& value);
  static void BaseWrite(Writer& writer, std::string& value);
  static void BaseWrite(Writer& writer, char* value);

  static void BaseParse(const rapidjson::Value& value, int& out);
  static void BaseParse(const rapidjson::Value& value, long& out);
  static void BaseParse(const rapidjson::Value& value, unsigned int& out);
  static void BaseParse(const rapidjson::Value& value, unsigned long& out);
  static void BaseParse(const rapidjson::Value& value, double& out);
  static void BaseParse(const rapidjson::Value& value, bool& out);
  static void BaseParse(const rapidjson::Value& value, std::string& out);
  static void BaseParse(const rapidjson::Value& value, char* out);

protected:
  // The common binding and writing of a schema class, driven by its table.
  void parseFields(const mox::SchemaInfo& schema, const rapidjson::Value& value);
  void writeFields(const mox::SchemaInfo& schema, Writer& writer);
};

// A JSON array bound to a list of texts or of schema objects. Binding appends.
template <class T> class MOX_EXPORT JsonArray : public JsonHelper {
public:
  std::list<T> items;

  ~JsonArray() override;
  void ToWrite(Writer& writer) override;
  void ParseJson(const rapidjson::Value& value, void* dest) override;
};

template <class T> JsonArray<T>::~JsonArray() = default;

template <class T> void JsonArray<T>::ToWrite(Writer& writer) {
  writer.StartArray();
  for (T& item : items) {
    if constexpr (std::is_same_v<T, std::string>)
      BaseWrite(writer, item);
    else
      item.ToWrite(writer);
  }
  writer.EndArray();
}

template <class T> void JsonArray<T>::ParseJson(const rapidjson::Value& value, void*) {
  // null, true and false hold no elements; any other non-array is skipped.
  if (!value.IsArray())
    return;
  for (const rapidjson::Value& element : value.GetArray()) {
    // Each element becomes one entry, bound in place at the end of the list.
    T& item = items.emplace_back();
    if constexpr (std::is_same_v<T, std::string>)
      BaseParse(element, item);
    else
      item.ParseJson(element, nullptr);
  }
}

extern template class JsonArray<std::string>;

// Declares the operations every schema class overrides, and its table.
#define MOX_SCHEMA_CLASS(Class)                                                                    \
  ~Class() override;                                                                               \
  void ToWrite(Writer& writer) override;                                                           \
  void ParseJson(const rapidjson::Value& value, void* dest) override;                              \
  static const mox::SchemaInfo& schema()
