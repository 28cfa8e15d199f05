#include "json/sax_binder.h"

#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <rapidjson/reader.h>

#include "moxparser/nodes.h"
#include "json/binding_rules.h"
#include "json/json_reader.h"

namespace mox::detail {
namespace {

using rapidjson::SizeType;

using Scalar = JsonScalar;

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
  Binder(JsonHelper& root, const SchemaInfo& schema, const ReusableEntries* reusable,
         bool mayHoldNul, bool inPlace)
      : root_(root), rootSchema_(schema), reusable_(reusable), mayHoldNul_(mayHoldNul),
        inPlace_(inPlace) {
    frames_.reserve(64);
    frames_.push_back({Frame::Root, nullptr, nullptr, nullptr});
  }

  bool Null() { return scalar({JsonType::Null}); }
  bool Bool(bool b) { return scalar({b ? JsonType::True : JsonType::False}); }
  bool Int(int i) { return integer(i); }
  bool Uint(unsigned u) { return integer(u); }
  bool Int64(int64_t i) { return integer(i); }
  bool Uint64(uint64_t u) { return integer(static_cast<int64_t>(u)); }
  bool Double(double d) {
    Scalar s{JsonType::Fraction};
    s.number = d;
    return scalar(s);
  }
  bool RawNumber(const char*, SizeType, bool) { return true; } // not with kReadFlags
  bool String(const char* text, SizeType length, bool) {
    Scalar s{JsonType::Text};
    s.text = text;
    s.length = textLength(text, length);
    scalar(s);
    restoreQuote(text, length);
    return true;
  }

  bool Key(const char* text, SizeType length, bool) {
    if (skip_ == 0) {
      Frame& top = frames_.back();
      if (top.kind == Frame::Object)
        top.field = top.schema->find(text);
      else if (top.reuse) // Frame::Tree
        reusedKey(top, text, textLength(text, length));
      else
        top.slot = insertKey(treeOf(top).object, text, textLength(text, length));
    }
    restoreQuote(text, length);
    return true;
  }

  bool StartObject() { return start(true); }
  bool StartArray() { return start(false); }
  bool EndObject(SizeType) { return end(); }
  bool EndArray(SizeType) { return end(); }

  const DepthGuard& guard() const { return guard_; }

private:
  struct Frame {
    enum Kind { Root, Object, TextArray, ObjectArray, Tree, TreeArray } kind;
    JsonHelper* target;       // Object: the object; arrays: the JsonArray
    const SchemaInfo* schema; // Object: its table; ObjectArray: the element's
    const FieldInfo* field;   // Object: the field of the last key; arrays: their own
    void* spares = nullptr;   // arrays: the previous file's entries to reuse
    // Tree and TreeArray: the record they bind, or when it is an element
    // waiting on scratch_ (which may move as it grows), its index there.
    parser_data_t* tree = nullptr;
    std::size_t scratchIndex = 0;
    std::size_t base = 0;          // TreeArray: where its elements start on scratch_
    parser_data_t* slot = nullptr; // Tree: the record of the last key, null to skip
    // Object: where the trees of its entry waiting for reuse start on stale_,
    // or kNoStale when it is not an entry that was reused.
    std::size_t staleBase = kNoStale;
    // Object: the same on staleTexts_ for its entry's lists of texts.
    // TextArray: its own place there, or kNoStale.
    std::size_t staleTexts = kNoStale;
    // A Tree or TreeArray bound over the previous file's tree in its place
    // (see softStart).
    bool reuse = false;
    bool slotStale = false; // Tree, reusing: slot is a previous file's member
    std::size_t index = 0;  // TreeArray, reusing: the next element
  };

  static constexpr std::size_t kNoStale = static_cast<std::size_t>(-1);

  using TreeMap = std::map<std::string, parser_data_t>;

  // Parsing in place ends each text with a NUL where its closing quote was;
  // once the text is bound the quote goes back, so the buffer ends the parse
  // as it began. Only texts without escapes are parsed in place, and their
  // characters stay where they were.
  void restoreQuote(const char* text, SizeType length) const {
    if (inPlace_)
      const_cast<char*>(text)[length] = '"';
  }

  // A text or name of the reader up to its first NUL. Only an escaped
  // \u0000 puts a NUL into one, and a text without that escape needs no
  // search.
  std::size_t textLength(const char* text, SizeType length) const {
    return mayHoldNul_ ? untilNul(text, length) : length;
  }

  parser_data_t& treeOf(const Frame& frame) {
    return frame.tree != nullptr ? *frame.tree : scratch_[frame.scratchIndex];
  }

  // The record for a member name of a value tree; null when the name is
  // there already: the first occurrence wins, a later one binds nowhere.
  // Names mostly come in ascending order, and then go at the end at once.
  parser_data_t* insertKey(TreeMap& object, const char* text, std::size_t length) {
    const std::string_view key(text, length);
    const bool last = object.empty() || std::string_view(object.rbegin()->first) < key;
    if (pool_.empty()) {
      if (last)
        return &object
                    .emplace_hint(object.end(), std::piecewise_construct,
                                  std::forward_as_tuple(text, length), std::forward_as_tuple())
                    ->second;
      auto [slot, inserted] = object.try_emplace(std::string(key));
      return inserted ? &slot->second : nullptr;
    }
    // A node of a reused tree, its name's storage kept.
    TreeMap::node_type node = std::move(pool_.back());
    pool_.pop_back();
    node.key().assign(text, length);
    if (last)
      return &object.insert(object.end(), std::move(node))->second;
    auto placed = object.insert(std::move(node));
    if (placed.inserted)
      return &placed.position->second;
    pool_.push_back(std::move(placed.node));
    return nullptr;
  }

  // Puts a reused entry back to what a fresh default entry holds, keeping
  // the storage of its texts and the nodes of its value trees.
  // With lazy, the value trees are kept as they are, listed on stale_ for the
  // entry's members to bind over in place (see softStart).
  void resetObject(JsonHelper& object, const SchemaInfo& schema, bool lazy) {
    for (const FieldInfo& field : schema) {
      void* member = field.member(object);
      switch (field.kind) {
      case FieldKind::Text:
        static_cast<std::string*>(member)->clear();
        break;
      case FieldKind::Integer:
        *static_cast<int*>(member) = 0;
        break;
      case FieldKind::Object:
        resetObject(*static_cast<JsonHelper*>(member), *field.nested(), lazy);
        break;
      case FieldKind::TextArray:
        if (lazy) {
          auto& items = static_cast<JsonArray<std::string>*>(member)->items;
          staleTexts_.push_back({&items, items.begin()});
          break;
        }
        field.array->truncate(*static_cast<JsonHelper*>(member), 0);
        break;
      case FieldKind::ObjectArray:
        field.array->truncate(*static_cast<JsonHelper*>(member), 0);
        break;
      case FieldKind::Value:
        if (lazy)
          stale_.push_back(&treeMember(member).data);
        else
          resetTree(treeMember(member).data);
        break;
      }
    }
  }

  // A reused entry's list of texts is bound over in place, each text taking
  // the place (and storage) of the previous file's text at its position;
  // next is the first not yet bound over. A list that comes twice in an
  // entry goes on where the first left off, as appending does.
  struct StaleTexts {
    std::list<std::string>* items;
    std::list<std::string>::iterator next;
  };

  // The place of a reused entry's list on staleTexts_, or kNoStale.
  std::size_t staleTextsOf(const std::list<std::string>& items) const {
    for (std::size_t i = staleTexts_.size(); i-- > 0;)
      if (staleTexts_[i].items == &items)
        return i;
    return kNoStale;
  }

  // Whether tree is a reused entry's tree still waiting to be bound over;
  // it waits no more.
  bool takeStale(const parser_data_t* tree) {
    for (auto it = stale_.rbegin(); it != stale_.rend(); ++it) {
      if (*it == tree) {
        *it = nullptr;
        return true;
      }
    }
    return false;
  }

  // A previous file's tree about to take a scalar: what a fresh one holds,
  // its text's storage kept.
  void resetForScalar(parser_data_t& tree) {
    tree.int_value = 0;
    tree.double_value = 0.0;
    tree.bool_value = false;
    tree.string_value.clear();
    emptyArray(tree);
    emptyObject(tree);
  }

  void emptyArray(parser_data_t& tree) {
    for (parser_data_t& element : tree.array)
      resetTree(element);
    std::vector<parser_data_t>().swap(tree.array);
  }

  void emptyObject(parser_data_t& tree) {
    while (!tree.object.empty()) {
      TreeMap::node_type node = tree.object.extract(tree.object.begin());
      resetTree(node.mapped());
      pool_.push_back(std::move(node));
    }
  }

  // Binds an object or array over a previous file's tree in place: a file
  // parsed again mostly has the same members and elements, and each one
  // found where it was is bound over without a new node, an insertion or
  // the rebalancing of taking the old one apart. What the new value does not
  // bind over is taken apart as it is passed and at the end.
  void softStart(parser_data_t& tree, bool object) {
    tree.int_value = 0;
    tree.double_value = 0.0;
    tree.bool_value = false;
    tree.string_value.clear();
    Frame frame{object ? Frame::Tree : Frame::TreeArray, nullptr, nullptr, nullptr};
    frame.tree = &tree;
    frame.reuse = true;
    if (object) {
      emptyArray(tree);
      for (auto& member : tree.object)
        mark(member.second);
    } else {
      emptyObject(tree);
    }
    push(frame);
  }

  // A member name in an object bound over a previous one: a previous
  // member of that name, still marked, is bound over; any other name goes in
  // as in a fresh tree, where a member of this file's wins.
  void reusedKey(Frame& top, const char* text, std::size_t length) {
    TreeMap& object = top.tree->object;
    key_.assign(text, length);
    auto found = object.find(key_);
    if (found != object.end() && isMarked(found->second)) {
      found->second.double_value = 0.0;
      top.slot = &found->second;
      top.slotStale = true;
      return;
    }
    top.slotStale = false;
    if (found != object.end()) {
      top.slot = nullptr; // bound already: the first occurrence wins
      return;
    }
    top.slot = insertKey(object, text, length);
  }

  // The members of a previous file's object carry a NaN of our own bit
  // pattern until this file binds over them: the reader yields no NaN at
  // all (see json_reader.h), and the pattern is compared bit for bit, so no
  // value of a file can look like a mark.
  static constexpr uint64_t kMarkBits = 0x7ff8'6d6f'7872'6575; // a quiet NaN, "mox reu"
  static_assert((kReadFlags & rapidjson::kParseNanAndInfFlag) == 0,
                "a NaN read from a file would look unbound");
  static void mark(parser_data_t& tree) { std::memcpy(&tree.double_value, &kMarkBits, 8); }
  static bool isMarked(const parser_data_t& tree) {
    uint64_t bits = 0;
    std::memcpy(&bits, &tree.double_value, 8);
    return bits == kMarkBits;
  }

  TreeMap::iterator dropNode(TreeMap& object, TreeMap::iterator at) {
    auto next = std::next(at);
    TreeMap::node_type node = object.extract(at);
    resetTree(node.mapped());
    pool_.push_back(std::move(node));
    return next;
  }

  // Empties a tree into the pool of map nodes that new members take from.
  // A pooled node may come back as the record of another member, so it keeps
  // no storage of its own but its name's: a text or array buffer kept there
  // would be held, unused, by whatever member took the node next.
  void resetTree(parser_data_t& tree) {
    tree.int_value = 0;
    tree.double_value = 0.0;
    tree.bool_value = false;
    std::string().swap(tree.string_value);
    for (parser_data_t& element : tree.array)
      resetTree(element);
    std::vector<parser_data_t>().swap(tree.array);
    while (!tree.object.empty()) {
      TreeMap::node_type node = tree.object.extract(tree.object.begin());
      resetTree(node.mapped());
      pool_.push_back(std::move(node));
    }
  }

  // A new entry at the end of an array frame's array: a reused one when the
  // previous file left one, else a fresh one.
  void* appendEntry(const Frame& frame, bool lazy = false) {
    if (frame.staleTexts != kNoStale) {
      StaleTexts& texts = staleTexts_[frame.staleTexts];
      if (texts.next == texts.items->end())
        return &texts.items->emplace_back();
      std::string& text = *texts.next++;
      text.clear();
      return &text;
    }
    const ArrayOps& ops = *frame.field->array;
    if (frame.spares != nullptr) {
      if (void* entry = ops.reuse(*frame.target, frame.spares)) {
        if (frame.kind == Frame::TextArray)
          static_cast<std::string*>(entry)->clear();
        else
          resetObject(*static_cast<JsonHelper*>(entry), *frame.schema, lazy);
        return entry;
      }
    }
    return ops.append(*frame.target);
  }

  // A fresh element on the scratch stack; its index.
  std::size_t pushScratch() {
    scratch_.emplace_back();
    return scratch_.size() - 1;
  }

  bool integer(int64_t value) {
    Scalar s{JsonType::Integer};
    s.bits = static_cast<uint64_t>(value);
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
        case FieldKind::Value: {
          parser_data_t& tree = treeMember(member).data;
          if (takeStale(&tree))
            resetForScalar(tree);
          bindTreeScalar(s, tree);
          break;
        }
        case FieldKind::Object:
        case FieldKind::TextArray:
        case FieldKind::ObjectArray:
          break; // not an object or an array: binds nothing
        }
      }
      break;
    case Frame::TextArray:
      bindText(s, *static_cast<std::string*>(appendEntry(top)));
      break;
    case Frame::ObjectArray:
      appendEntry(top); // a default entry
      break;
    case Frame::Tree:
      if (top.slot != nullptr) {
        if (top.slotStale)
          resetForScalar(*top.slot);
        bindTreeScalar(s, *top.slot);
      }
      break;
    case Frame::TreeArray:
      if (!top.reuse) {
        bindTreeScalar(s, scratch_.emplace_back());
      } else {
        auto& array = top.tree->array;
        if (top.index < array.size())
          resetForScalar(array[top.index]);
        else
          array.emplace_back();
        bindTreeScalar(s, array[top.index++]);
      }
      break;
    }
    return true;
  }

  bool start(bool object) {
    if (!guard_.enter())
      return false;
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    Frame& top = frames_.back();
    switch (top.kind) {
    case Frame::Root: // the root binds as an object member does
      if (bindingOf(FieldKind::Object, containerType(object)) == Binding::Binds)
        push({Frame::Object, &root_, &rootSchema_, nullptr, nullptr});
      else
        skip_ = 1;
      break;
    case Frame::Object:
      startMember(top, object);
      break;
    case Frame::TextArray:
      appendEntry(top); // an empty text: a text entry skips every container
      skip_ = 1;
      break;
    case Frame::ObjectArray: {
      const std::size_t staleBase = stale_.size();
      const std::size_t staleTextsBase = staleTexts_.size();
      void* entry = appendEntry(top, object);
      if (bindingOf(FieldKind::Object, containerType(object)) == Binding::Binds) {
        Frame frame{Frame::Object, static_cast<JsonHelper*>(entry), top.schema, nullptr};
        frame.staleBase = staleBase;
        frame.staleTexts = staleTextsBase;
        push(frame);
      } else {
        skip_ = 1;
      }
      break;
    }
    case Frame::Tree:
      if (top.slot == nullptr) {
        skip_ = 1;
      } else if (top.slotStale) {
        top.slotStale = false;
        softStart(*top.slot, object);
      } else {
        startTree(top.slot, 0, object);
      }
      break;
    case Frame::TreeArray:
      if (!top.reuse) {
        // Elements wait on the scratch stack until the array ends and they
        // move into a vector of the exact size.
        startTree(nullptr, pushScratch(), object);
      } else {
        auto& array = top.tree->array;
        const std::size_t index = top.index++;
        if (index < array.size()) {
          softStart(array[index], object);
        } else {
          array.emplace_back();
          startTree(&array[index], 0, object);
        }
      }
      break;
    }
    return true;
  }

  void startMember(const Frame& top, bool object) {
    const FieldInfo* field = top.field;
    if (field == nullptr || bindingOf(field->kind, containerType(object)) == Binding::Skipped) {
      skip_ = 1;
      return;
    }
    void* member = field->member(*top.target);
    switch (field->kind) {
    case FieldKind::Object:
      push({Frame::Object, static_cast<JsonHelper*>(member), field->nested(), nullptr});
      break;
    case FieldKind::TextArray:
    case FieldKind::ObjectArray: {
      auto* array = static_cast<JsonHelper*>(member);
      Frame frame{field->kind == FieldKind::TextArray ? Frame::TextArray : Frame::ObjectArray,
                  array, field->kind == FieldKind::ObjectArray ? field->nested() : nullptr, field,
                  reusable_ != nullptr ? reusable_->sparesOf(array) : nullptr};
      if (field->kind == FieldKind::TextArray)
        frame.staleTexts = staleTextsOf(static_cast<JsonArray<std::string>*>(array)->items);
      push(frame);
      break;
    }
    case FieldKind::Value: {
      parser_data_t& tree = treeMember(member).data;
      if (takeStale(&tree))
        softStart(tree, object);
      else
        startTree(&tree, 0, object);
      break;
    }
    case FieldKind::Text:
    case FieldKind::Integer:
      break; // skipped above: they take no container
    }
  }

  static JsonType containerType(bool object) { return object ? JsonType::Object : JsonType::Array; }

  // tree, or when null the element at scratchIndex.
  void startTree(parser_data_t* tree, std::size_t scratchIndex, bool object) {
    Frame frame{object ? Frame::Tree : Frame::TreeArray, nullptr, nullptr, nullptr};
    frame.tree = tree;
    frame.scratchIndex = scratchIndex;
    frame.base = scratch_.size();
    push(frame);
  }

  void push(const Frame& frame) { frames_.push_back(frame); }

  bool end() {
    guard_.leave();
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    Frame& top = frames_.back();
    if (top.reuse) {
      // What the previous file had past this file's members and elements.
      if (top.kind == Frame::Tree) {
        TreeMap& object = top.tree->object;
        for (auto it = object.begin(); it != object.end();)
          it = isMarked(it->second) ? dropNode(object, it) : std::next(it);
      } else {
        auto& array = top.tree->array;
        for (std::size_t i = top.index; i < array.size(); ++i)
          resetTree(array[i]);
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(top.index), array.end());
      }
    } else if (top.kind == Frame::Object && top.staleBase != kNoStale) {
      // Trees of the entry that this file did not bind.
      for (std::size_t i = top.staleBase; i < stale_.size(); ++i)
        if (stale_[i] != nullptr)
          resetTree(*stale_[i]);
      stale_.resize(top.staleBase);
      // Texts past what this file put in the entry's lists.
      for (std::size_t i = top.staleTexts; i < staleTexts_.size(); ++i)
        staleTexts_[i].items->erase(staleTexts_[i].next, staleTexts_[i].items->end());
      staleTexts_.resize(top.staleTexts);
    } else if (top.kind == Frame::TreeArray) {
      // The array's own record lies below its elements on scratch_, or
      // outside it: moving them out does not move it.
      auto& array = treeOf(top).array;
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
  const ReusableEntries* reusable_;
  const bool mayHoldNul_;
  const bool inPlace_;
  std::vector<Frame> frames_;
  std::vector<parser_data_t> scratch_;
  std::vector<TreeMap::node_type> pool_; // map nodes of reused entries' trees
  std::vector<parser_data_t*> stale_;    // reused entries' trees not yet bound over
  std::vector<StaleTexts> staleTexts_;   // reused entries' lists of texts
  std::string key_;                      // a member name to look up, its storage kept
  DepthGuard guard_;
  int skip_ = 0; // levels of a value being skipped
};

} // namespace

ReusableEntries::~ReusableEntries() {
  for (const Spares& spares : spares_)
    spares.ops->drop(spares.list);
}

void ReusableEntries::take(JsonHelper& object, const SchemaInfo& schema) {
  for (const FieldInfo& field : schema) {
    void* member = field.member(object);
    if (field.kind == FieldKind::Object) {
      take(*static_cast<JsonHelper*>(member), *field.nested());
    } else if (field.kind == FieldKind::TextArray || field.kind == FieldKind::ObjectArray) {
      auto* array = static_cast<JsonHelper*>(member);
      if (void* list = field.array->take(*array))
        spares_.push_back({array, field.array, list});
    }
  }
}

void* ReusableEntries::sparesOf(const JsonHelper* array) const {
  for (const Spares& spares : spares_)
    if (spares.array == array)
      return spares.list;
  return nullptr;
}

void bindJsonText(JsonHelper& root, const SchemaInfo& schema, std::string& text,
                  const ReusableEntries* reusable) {
  Snapshot snapshot;
  snapshot.take(root, schema);
  // A text without a backslash holds no escape: the reader can parse it in
  // place, without copying every string it meets, and give the same events.
  const bool inPlace = text.find('\\') == std::string::npos;
  Binder binder(root, schema, reusable, !inPlace && text.find("\\u0000") != std::string::npos,
                inPlace);
  JsonStatus status;
  if (inPlace) {
    rapidjson::InsituStringStream stream(text.data());
    status = readJson<kReadInPlaceFlags>(stream, binder, binder.guard());
  } else {
    rapidjson::StringStream stream(text.c_str());
    status = readJson<kReadFlags>(stream, binder, binder.guard());
  }
  if (!status.ok()) {
    logLoadFailure(status);
    snapshot.restore();
  }
}

} // namespace mox::detail
