#pragma once

// Defines a schema class's table and the three operations that the table
// drives. The order of the fields is the order in which the class writes its
// keys and compares a member name against them. A field given with
// MOX_EMPTIED_FIELD is emptied by a parse operation before it binds a new
// file, when the root reaches it through objects; every other member there
// keeps what the previous file gave it when the new file lacks its key (an
// array would collect the entries of both files).
//
//   MOX_DEFINE_SCHEMA(session,
//                     MOX_EMPTIED_FIELD("name", name),
//                     MOX_FIELD("usecase", usecase_),
//                     MOX_EMPTIED_FIELD("pipeline", pipeline))

#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <type_traits>

#include "moxparser/json_helper.h"

namespace mox {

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

namespace detail {

// An array type's operations: ArrayOps, which the public FieldInfo points
// at (its layout is part of the library's checked interface), and after it
// what keeping a list of spares from one parse for the next needs:
// takeInto() moves every entry of the array to the end of spares (a list
// that ArrayOps::take() made, emptied); clear() destroys the spares left and
// keeps the list.
struct ArrayTypeOps {
  ArrayOps ops; // first: every FieldInfo's array points at one's
  void (*takeInto)(JsonHelper& array, void* spares);
  void (*clear)(void* spares);
};
static_assert(std::is_standard_layout_v<ArrayTypeOps>, "ops must be at the start");

// The operations whose ArrayOps ops is: every ArrayOps of the library is the
// start of an ArrayTypeOps (ArrayOpsOf<T>::kOps).
inline const ArrayTypeOps& typeOpsOf(const ArrayOps& ops) {
  return *reinterpret_cast<const ArrayTypeOps*>(&ops);
}

// Every SchemaInfo that the library hands out is one of these: the public
// part (keys, kinds, nested schemas) and, field by field in the same order,
// what only the library needs.
struct SchemaTable : SchemaInfo {
  const bool* emptied; // emptied by a parse operation before binding
};

// Whether a parse operation empties field of schema before it binds (when
// the root reaches it through objects).
inline bool emptiedByParse(const SchemaInfo& schema, const FieldInfo& field) {
  const auto& table = static_cast<const SchemaTable&>(schema);
  return table.emptied[static_cast<std::size_t>(&field - schema.begin())];
}

// Empties what a parse operation empties before binding a new file: the
// emptied fields of root and of every object it reaches through objects.
void emptyForParse(JsonHelper& root, const SchemaInfo& schema);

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
  static void takeInto(JsonHelper& array, void* spares) {
    auto& to = *static_cast<std::list<T>*>(spares);
    to.splice(to.end(), static_cast<JsonArray<T>&>(array).items);
  }
  static void clear(void* spares) { static_cast<std::list<T>*>(spares)->clear(); }
  static constexpr ArrayTypeOps kOps{
      {&append, &size, &truncate, &take, &reuse, &drop}, &takeInto, &clear};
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
      return {key, FieldKind::TextArray, &memberOf<C, M>, nullptr, &ArrayOpsOf<E>::kOps.ops};
    else
      return {key, FieldKind::ObjectArray, &memberOf<C, M>, &schemaOf<E>, &ArrayOpsOf<E>::kOps.ops};
  } else if constexpr (HoldsAnyValue<T>::value) {
    return {key, FieldKind::Value, &memberOf<C, M>, nullptr, nullptr};
  } else {
    return {key, FieldKind::Object, &memberOf<C, M>, &schemaOf<T>, nullptr};
  }
}

// One line of a table as the macros write it.
struct TableField {
  FieldInfo info;
  bool emptied;
};

// A table built from its lines: the public fields, the private facts of
// each, and the SchemaTable over them.
template <std::size_t N> struct TableData {
  FieldInfo fields[N];
  bool emptied[N];
  SchemaTable table;

  constexpr TableData(const char* name, const TableField (&lines)[N])
      : fields{}, emptied{}, table{} {
    for (std::size_t i = 0; i < N; ++i) {
      fields[i] = lines[i].info;
      emptied[i] = lines[i].emptied;
    }
    table.name = name;
    table.fields = fields;
    table.count = N;
    table.emptied = emptied;
  }
  TableData(const TableData&) = delete;
  TableData& operator=(const TableData&) = delete;
};

} // namespace detail
} // namespace mox

#define MOX_FIELD(key, member)                                                                     \
  ::mox::detail::TableField { ::mox::detail::field<Self, &Self::member>(key), false }
#define MOX_EMPTIED_FIELD(key, member)                                                             \
  ::mox::detail::TableField { ::mox::detail::field<Self, &Self::member>(key), true }

// The body of a schema() function: Self names the class, name its name. The
// statics keep the names they had when a table was a plain array (fields) and
// its SchemaInfo (info): the class templates' copies are exported symbols.
#define MOX_SCHEMA_TABLE_BODY(name, ...)                                                           \
  static const ::mox::detail::TableField fields[] = {__VA_ARGS__};                                 \
  static const ::mox::detail::TableData<std::size(fields)> info((name), fields);                   \
  return info.table;

// A class's own table is a constant, in place when the library is loaded: a
// table built on its class's first use would make a process's first parse
// test and take a guard for each and write the tables into zeroed pages
// (each such page faulted twice, read and then written). The class
// templates' tables stay built on first use (MOX_SCHEMA_TABLE_BODY), since
// their statics and guards are exported symbols.
#define MOX_SCHEMA_TABLE(Class, ...)                                                               \
  const ::mox::SchemaInfo& Class::schema() {                                                       \
    using Self = Class;                                                                            \
    static constexpr ::mox::detail::TableField fields[] = {__VA_ARGS__};                           \
    static constexpr ::mox::detail::TableData<std::size(fields)> info(#Class, fields);             \
    return info.table;                                                                             \
  }

#define MOX_SCHEMA_OPERATIONS(Class)                                                               \
  Class::~Class() = default;                                                                       \
  void Class::ToWrite(Writer& writer) { writeFields(schema(), writer); }                           \
  void Class::ParseJson(const rapidjson::Value& value, void*) { parseFields(schema(), value); }

#define MOX_DEFINE_SCHEMA(Class, ...)                                                              \
  MOX_SCHEMA_TABLE(Class, __VA_ARGS__)                                                             \
  MOX_SCHEMA_OPERATIONS(Class)
