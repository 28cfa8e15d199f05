#include "json/sax_binder.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <rapidjson/reader.h>

#include "moxparser/nodes.h"

namespace mox::detail {
namespace {

using rapidjson::SizeType;

// A text up to its first NUL: an escaped \u0000 ends it, as in the DOM road.
std::size_t untilNul(const char* text, SizeType length) {
  const void* nul = std::memchr(text, 0, length);
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
}

// One scalar event of the reader.
struct Scalar {
  enum Type { Null, False, True, Integer, Double, String } type;
  int64_t bits = 0; // Integer: the value's 64 bits
  double number = 0.0;
  const char* text = nullptr;
  SizeType length = 0;
};

// A value tree's field of the scalar's kind, as NodePriv binds it.
void bindTreeScalar(const Scalar& s, parser_data_t& tree) {
  switch (s.type) {
  case Scalar::Null:
  case Scalar::False:
  case Scalar::True:
    tree.bool_value = s.type == Scalar::True;
    break;
  case Scalar::Integer:
    tree.int_value = s.bits;
    break;
  case Scalar::Double:
    tree.double_value = s.number;
    break;
  case Scalar::String:
    tree.string_value.assign(s.text, untilNul(s.text, s.length));
    break;
  }
}

// A text member or entry: only a string binds.
void bindText(const Scalar& s, std::string& out) {
  if (s.type == Scalar::String)
    out.assign(s.text, untilNul(s.text, s.length));
}

// An integer member keeps the low 32 bits; null, true and false give 0; a
// fraction or a text is skipped.
void bindInteger(const Scalar& s, int& out) {
  if (s.type == Scalar::Integer)
    out = static_cast<int>(static_cast<uint64_t>(s.bits));
  else if (s.type <= Scalar::True)
    out = 0;
}

NodePriv& treeMember(void* member) {
  // The one class whose field kind is Value.
  return static_cast<NodePriv&>(*static_cast<JsonHelper*>(member));
}

// What the binding changed that a failed parse must put back: the texts,
// integers and value trees reachable from the root through objects (they
// carry over from the previous file), and the sizes of its arrays.
class Snapshot {
public:
  void take(JsonHelper& object, const SchemaInfo& schema) {
    for (const FieldInfo& field : schema) {
      void* member = field.member(object);
      switch (field.kind) {
      case FieldKind::Text:
        texts_.emplace_back(static_cast<std::string*>(member), *static_cast<std::string*>(member));
        break;
      case FieldKind::Integer:
        integers_.emplace_back(static_cast<int*>(member), *static_cast<int*>(member));
        break;
      case FieldKind::Object:
        take(*static_cast<JsonHelper*>(member), *field.nested());
        break;
      case FieldKind::TextArray:
      case FieldKind::ObjectArray: {
        auto* array = static_cast<JsonHelper*>(member);
        arrays_.push_back({array, field.array, field.array->size(*array)});
        break;
      }
      case FieldKind::Value:
        trees_.emplace_back(&treeMember(member).data, treeMember(member).data);
        break;
      }
    }
  }

  void restore() {
    for (auto& [target, value] : texts_)
      target->swap(value);
    for (auto& [target, value] : integers_)
      *target = value;
    for (auto& [target, value] : trees_)
      *target = std::move(value);
    for (const ArrayState& array : arrays_)
      array.ops->truncate(*array.array, array.size);
  }

private:
  struct ArrayState {
    JsonHelper* array;
    const ArrayOps* ops;
    std::size_t size;
  };
  std::vector<std::pair<std::string*, std::string>> texts_;
  std::vector<std::pair<int*, int>> integers_;
  std::vector<std::pair<parser_data_t*, parser_data_t>> trees_;
  std::vector<ArrayState> arrays_;
};

// The reader's handler: binds each event where the DOM road's ParseJson
// would bind the value it belongs to. Values that the DOM road would skip
// (an object bound to a text, say) are skipped here with all they hold.
class Binder {
public:
  Binder(JsonHelper& root, const SchemaInfo& schema) : root_(root), rootSchema_(schema) {
    frames_.push_back({Frame::Root, nullptr, nullptr, nullptr, nullptr, 0});
  }

  bool Null() { return scalar({Scalar::Null}); }
  bool Bool(bool b) { return scalar({b ? Scalar::True : Scalar::False}); }
  bool Int(int i) { return integer(i); }
  bool Uint(unsigned u) { return integer(u); }
  bool Int64(int64_t i) { return integer(i); }
  bool Uint64(uint64_t u) { return integer(static_cast<int64_t>(u)); }
  bool Double(double d) {
    Scalar s{Scalar::Double};
    s.number = d;
    return scalar(s);
  }
  bool RawNumber(const char*, SizeType, bool) { return true; } // not with the default flags
  bool String(const char* text, SizeType length, bool) {
    Scalar s{Scalar::String};
    s.text = text;
    s.length = length;
    return scalar(s);
  }

  bool Key(const char* text, SizeType length, bool) {
    if (skip_ > 0)
      return true;
    Frame& top = frames_.back();
    if (top.kind == Frame::Object) {
      top.field = top.schema->find(text);
    } else { // Frame::Tree
      // The first occurrence of a name wins; a later one binds nowhere.
      std::string key(text, untilNul(text, length));
      auto& object = top.tree->object;
      if (object.empty() || object.rbegin()->first < key) {
        top.slot = &object.emplace_hint(object.end(), std::move(key), parser_data_t())->second;
      } else {
        auto [slot, inserted] = object.try_emplace(std::move(key));
        top.slot = inserted ? &slot->second : nullptr;
      }
    }
    return true;
  }

  bool StartObject() { return start(true); }
  bool StartArray() { return start(false); }
  bool EndObject(SizeType) { return end(); }
  bool EndArray(SizeType) { return end(); }

  bool tooDeep() const { return tooDeep_; }

private:
  struct Frame {
    enum Kind { Root, Object, TextArray, ObjectArray, Tree, TreeArray } kind;
    JsonHelper* target;            // Object: the object; arrays: the JsonArray
    const SchemaInfo* schema;      // Object: its table; ObjectArray: the element's
    const FieldInfo* field;        // Object: the field of the last key; arrays: their own
    parser_data_t* tree;           // Tree and TreeArray: the record they bind
    std::size_t base = 0;          // TreeArray: where its elements start on scratch_
    parser_data_t* slot = nullptr; // Tree: the record of the last key, null to skip
  };

  bool integer(int64_t bits) {
    Scalar s{Scalar::Integer};
    s.bits = bits;
    return scalar(s);
  }

  bool scalar(const Scalar& s) {
    if (skip_ > 0)
      return true;
    Frame& top = frames_.back();
    switch (top.kind) {
    case Frame::Root:
      break;
    case Frame::Object:
      if (top.field != nullptr) {
        void* member = top.field->member(*top.target);
        switch (top.field->kind) {
        case FieldKind::Text:
          bindText(s, *static_cast<std::string*>(member));
          break;
        case FieldKind::Integer:
          bindInteger(s, *static_cast<int*>(member));
          break;
        case FieldKind::Value:
          bindTreeScalar(s, treeMember(member).data);
          break;
        case FieldKind::Object:
        case FieldKind::TextArray:
        case FieldKind::ObjectArray:
          break; // not an object or an array: binds nothing
        }
      }
      break;
    case Frame::TextArray:
      bindText(s, *static_cast<std::string*>(top.field->array->append(*top.target)));
      break;
    case Frame::ObjectArray:
      top.field->array->append(*top.target); // a default entry
      break;
    case Frame::Tree:
      if (top.slot != nullptr)
        bindTreeScalar(s, *top.slot);
      break;
    case Frame::TreeArray:
      bindTreeScalar(s, scratch_.emplace_back());
      break;
    }
    return true;
  }

  bool start(bool object) {
    if (++depth_ > kMaxJsonDepth) {
      tooDeep_ = true;
      return false;
    }
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    Frame& top = frames_.back();
    switch (top.kind) {
    case Frame::Root:
      if (object)
        push({Frame::Object, &root_, &rootSchema_, nullptr, nullptr});
      else
        skip_ = 1;
      break;
    case Frame::Object:
      startMember(top, object);
      break;
    case Frame::TextArray:
      top.field->array->append(*top.target); // an empty text
      skip_ = 1;
      break;
    case Frame::ObjectArray: {
      void* entry = top.field->array->append(*top.target);
      if (object)
        push({Frame::Object, static_cast<JsonHelper*>(entry), top.schema, nullptr, nullptr});
      else
        skip_ = 1;
      break;
    }
    case Frame::Tree:
      if (top.slot != nullptr)
        startTree(*top.slot, object);
      else
        skip_ = 1;
      break;
    case Frame::TreeArray:
      // Elements wait on the scratch stack (whose records never move) until
      // the array ends and they move into a vector of the exact size.
      startTree(scratch_.emplace_back(), object);
      break;
    }
    return true;
  }

  void startMember(const Frame& top, bool object) {
    const FieldInfo* field = top.field;
    if (field == nullptr) {
      skip_ = 1;
      return;
    }
    void* member = field->member(*top.target);
    switch (field->kind) {
    case FieldKind::Object:
      if (object)
        push({Frame::Object, static_cast<JsonHelper*>(member), field->nested(), nullptr, nullptr});
      else
        skip_ = 1;
      break;
    case FieldKind::TextArray:
    case FieldKind::ObjectArray:
      if (!object)
        push({field->kind == FieldKind::TextArray ? Frame::TextArray : Frame::ObjectArray,
              static_cast<JsonHelper*>(member),
              field->kind == FieldKind::ObjectArray ? field->nested() : nullptr, field, nullptr});
      else
        skip_ = 1;
      break;
    case FieldKind::Value:
      startTree(treeMember(member).data, object);
      break;
    case FieldKind::Text:
    case FieldKind::Integer:
      skip_ = 1;
      break;
    }
  }

  void startTree(parser_data_t& tree, bool object) {
    if (object)
      push({Frame::Tree, nullptr, nullptr, nullptr, &tree});
    else
      push({Frame::TreeArray, nullptr, nullptr, nullptr, &tree, scratch_.size()});
  }

  void push(const Frame& frame) { frames_.push_back(frame); }

  bool end() {
    --depth_;
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    Frame& top = frames_.back();
    if (top.kind == Frame::TreeArray) {
      auto& array = top.tree->array;
      const std::size_t count = scratch_.size() - top.base;
      array.reserve(array.size() + count);
      for (auto it = scratch_.begin() + static_cast<std::ptrdiff_t>(top.base); it != scratch_.end();
           ++it)
        array.push_back(std::move(*it));
      scratch_.resize(top.base);
    }
    frames_.pop_back();
    return true;
  }

  JsonHelper& root_;
  const SchemaInfo& rootSchema_;
  std::vector<Frame> frames_;
  std::deque<parser_data_t> scratch_;
  int depth_ = 0;
  int skip_ = 0; // levels of a value being skipped
  bool tooDeep_ = false;
};

} // namespace

void bindJsonText(JsonHelper& root, const SchemaInfo& schema, const std::string& text) {
  Snapshot snapshot;
  snapshot.take(root, schema);
  Binder binder(root, schema);
  rapidjson::StringStream stream(text.c_str());
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, binder);
  JsonStatus status;
  status.code = result.Code();
  status.offset = result.Offset();
  status.tooDeep = binder.tooDeep();
  if (!status.ok()) {
    logLoadFailure(status);
    snapshot.restore();
  }
}

} // namespace mox::detail
