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

// What a binder needs of a JsonArray<T> without knowing T.
struct ArrayOps {
  // A fresh default entry at the end: a std::string* for a text array, a
  // JsonHelper* otherwise.
  void* (*append)(JsonHelper& array);
  std::size_t (*size)(JsonHelper& array);
  // Drops the entries past the first size.
  void (*truncate)(JsonHelper& array, std::size_t size);
  // Entries kept for reuse: take() moves every entry of the array into a
  // new list of spares (null when there is none); reuse() moves the first
  // spare to the end of the array, as it is, and returns it as append()
  // does (null when none is left); drop() destroys the list and its spares.
  void* (*take)(JsonHelper& array);
  void* (*reuse)(JsonHelper& array, void* spares);
  void (*drop)(void* spares);
};

struct FieldInfo {
  const char* key;
  FieldKind kind;
  // Address of the member inside an object of the owning class: a
  // std::string* for Text, an int* for Integer, a JsonHelper* otherwise.
  void* (*member)(JsonHelper& owner);
  // Object and ObjectArray: the schema of the class (or element class).
  const SchemaInfo* (*nested)();
  // TextArray and ObjectArray: the operations on the array; null otherwise.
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

namespace mox::detail {

// Builds a FieldInfo for the member M of class C; the kind follows the
// member's type.
template <class T> struct IsJsonArray : std::false_type {};
template <class T> struct IsJsonArray<JsonArray<T>> : std::true_type { using Element = T; };

template <class C, auto M> void* memberOf(JsonHelper& owner) {
  auto& member = static_cast<C&>(owner).*M;
  using T = std::remove_reference_t<decltype(member)>;
  if constexpr (std::is_base_of_v<JsonHelper, T>)
    return static_cast<JsonHelper*>(&member);
  else
    return &member;
}

template <class C> const SchemaInfo* schemaOf() { return &C::schema(); }

template <class T> struct ArrayOpsOf {
  static void* append(JsonHelper& array) {
    T& item = static_cast<JsonArray<T>&>(array).items.emplace_back();
    if constexpr (std::is_same_v<T, std::string>)
      return &item;
    else
      return static_cast<JsonHelper*>(&item);
  }
  static std::size_t size(JsonHelper& array) {
    return static_cast<JsonArray<T>&>(array).items.size();
  }
  static void truncate(JsonHelper& array, std::size_t size) {
    auto& items = static_cast<JsonArray<T>&>(array).items;
    while (items.size() > size)
      items.pop_back();
  }
  static void* take(JsonHelper& array) {
    auto& items = static_cast<JsonArray<T>&>(array).items;
    if (items.empty())
      return nullptr;
    auto* spares = new std::list<T>;
    spares->splice(spares->end(), items);
    return spares;
  }
  static void* reuse(JsonHelper& array, void* spares) {
    auto& from = *static_cast<std::list<T>*>(spares);
    if (from.empty())
      return nullptr;
    auto& items = static_cast<JsonArray<T>&>(array).items;
    items.splice(items.end(), from, from.begin());
    if constexpr (std::is_same_v<T, std::string>)
      return &items.back();
    else
      return static_cast<JsonHelper*>(&items.back());
  }
  static void drop(void* spares) { delete static_cast<std::list<T>*>(spares); }
  static constexpr ArrayOps kOps{&append, &size, &truncate, &take, &reuse, &drop};
};

// A member class that binds any JSON value (a value tree) says so with a
// static constexpr bool kHoldsAnyValue = true.
template <class T, class = void> struct HoldsAnyValue : std::false_type {};
template <class T>
struct HoldsAnyValue<T, std::void_t<decltype(T::kHoldsAnyValue)>>
    : std::bool_constant<T::kHoldsAnyValue> {};

template <class T> struct MemberType;
template <class C, class T> struct MemberType<T C::*> { using Type = T; };

template <class C, auto M> constexpr FieldInfo field(const char* key) {
  using T = typename MemberType<decltype(M)>::Type;
  if constexpr (std::is_same_v<T, std::string>) {
    return {key, FieldKind::Text, &memberOf<C, M>, nullptr, nullptr};
  } else if constexpr (std::is_same_v<T, int>) {
    return {key, FieldKind::Integer, &memberOf<C, M>, nullptr, nullptr};
  } else if constexpr (IsJsonArray<T>::value) {
    using E = typename IsJsonArray<T>::Element;
    if constexpr (std::is_same_v<E, std::string>)
      return {key, FieldKind::TextArray, &memberOf<C, M>, nullptr, &ArrayOpsOf<E>::kOps};
    else
      return {key, FieldKind::ObjectArray, &memberOf<C, M>, &schemaOf<E>, &ArrayOpsOf<E>::kOps};
  } else if constexpr (HoldsAnyValue<T>::value) {
    return {key, FieldKind::Value, &memberOf<C, M>, nullptr, nullptr};
  } else {
    return {key, FieldKind::Object, &memberOf<C, M>, &schemaOf<T>, nullptr};
  }
}

} // namespace mox::detail

// Declares the operations every schema class overrides, and its table.
#define MOX_SCHEMA_CLASS(Class)                                                                    \
  ~Class() override;                                                                               \
  void ToWrite(Writer& writer) override;                                                           \
  void ParseJson(const rapidjson::Value& value, void* dest) override;                              \
  static const mox::SchemaInfo& schema()
