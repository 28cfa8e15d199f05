/*
 * Saves the state a failed parse must put back and hands the previous file's storage to the next
 * binding. Rollback, ReusableEntries, NodePool and StaleMembers each swap in vectors lent by the
 * caller and swap them back when they end. ReuseTurns stands apart: it keeps per-thread counters,
 * by document address, that tell whether a parse should reuse at all. Trees left unbound when an
 * entry ends go from StaleMembers to NodePool.
 */
#include "json/binding_reuse.h"

#include <algorithm>

namespace mox::detail {

Rollback::Rollback(JsonHelper& root, const SchemaInfo& schema, Buffers& buffers) : lent_(buffers) {
  texts_.swap(lent_.texts);
  integers_.swap(lent_.integers);
  trees_.swap(lent_.trees);
  arrays_.swap(lent_.arrays);
  take(root, schema);
}

Rollback::~Rollback() {
  texts_.swap(lent_.texts);
  integers_.swap(lent_.integers);
  trees_.swap(lent_.trees);
  arrays_.swap(lent_.arrays);
}

// Walks nested objects depth first, so their members are saved in the same flat lists as the
// root's. An array has only its size saved: restore() can cut it back but holds no copy of its
// entries.
void Rollback::take(JsonHelper& object, const SchemaInfo& schema) {
  for (const FieldInfo& field : schema) {
    void* member = field.member(object);
    switch (field.kind) {
    case FieldKind::Text: {
      if (textCount_ == texts_.size())
        texts_.emplace_back();
      // With 5 entries left over and 3 texts to save, the first 3 are overwritten and the last 2
      // keep pointers from an earlier binding.
      auto& [target, saved] = texts_[textCount_++];
      target = static_cast<std::string*>(member);
      saved.assign(*target);
      break;
    }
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
      trees_.emplace_back(&treeOfMember(member), treeOfMember(member));
      break;
    }
  }
}

void Rollback::restore() {
  // Stops at textCount_, since the entries past it belong to an earlier binding.
  for (std::size_t i = 0; i < textCount_; ++i)
    texts_[i].first->swap(texts_[i].second);
  for (auto& [target, value] : integers_)
    *target = value;
  for (auto& [target, value] : trees_)
    *target = std::move(value);
  for (const ArrayState& array : arrays_)
    array.ops->truncate(*array.array, array.size);
}

ReusableEntries::~ReusableEntries() {
  for (Spares& spares : spares_) {
    if (spares.array != nullptr && !spares.released)
      typeOpsOf(*spares.ops).clear(spares.list);
    // A null array marks the list idle; left set, take() would not pick the list again and a
    // lookup could match an old address.
    spares = {nullptr, spares.ops, spares.list, 0, false};
  }
  spares_.swap(lent_);
}

void ReusableEntries::dropLists(Buffers& buffers) {
  for (const Spares& spares : buffers)
    spares.ops->drop(spares.list);
  buffers.clear();
}

void ReusableEntries::take(JsonHelper& object, const SchemaInfo& schema) {
  for (const FieldInfo& field : schema) {
    void* member = field.member(object);
    if (field.kind == FieldKind::Object) {
      take(*static_cast<JsonHelper*>(member), *field.nested());
    } else if (field.array != nullptr && emptiedByParse(schema, field)) {
      auto* array = static_cast<JsonHelper*>(member);
      const std::size_t count = field.array->size(*array);
      if (count == 0)
        continue;
      // An idle list of the type, else a new one.
      auto spares = std::find_if(spares_.begin(), spares_.end(), [&](const Spares& idle) {
        return idle.array == nullptr && idle.ops == field.array;
      });
      if (spares != spares_.end())
        typeOpsOf(*field.array).takeInto(*array, spares->list);
      else
        spares = spares_.insert(spares_.end(),
                                Spares{nullptr, field.array, field.array->take(*array), 0, false});
      spares->array = array;
      spares->count = count;
    }
  }
}

void* ReusableEntries::sparesOf(const JsonHelper* array) const {
  for (const Spares& spares : spares_)
    if (spares.array == array)
      return spares.released ? nullptr : spares.list;
  return nullptr;
}

std::size_t ReusableEntries::countOf(const JsonHelper* array) const {
  for (const Spares& spares : spares_)
    if (spares.array == array)
      return spares.count;
  return 0;
}

void ReusableEntries::release(const JsonHelper* array) {
  for (Spares& spares : spares_) {
    if (spares.array == array && !spares.released) {
      typeOpsOf(*spares.ops).clear(spares.list);
      spares.released = true;
      // One released array is enough to make paid() false on a large text, whatever the hits.
      released_ = true;
    }
  }
}

namespace {

// A few documents a thread parses in turn (one of each kind, a parser or
// two); the oldest gives its place to a new one. Plain data, so that no
// thread pays for a destructor at its end.
struct TurnsSlot {
  const void* document;
  ReuseTurns turns;
};
constexpr std::size_t kTurnsSlots = 8;
thread_local TurnsSlot turnsSlots[kTurnsSlots] = {};
thread_local std::size_t oldestTurnsSlot = 0;

} // namespace

ReuseTurns& ReuseTurns::of(const void* document) {
  for (TurnsSlot& slot : turnsSlots)
    if (slot.document == document)
      return slot.turns;
  // Slots are replaced in the order they were filled, not by last use: a ninth document takes the
  // first's slot even if that one was just parsed.
  TurnsSlot& slot = turnsSlots[oldestTurnsSlot];
  oldestTurnsSlot = (oldestTurnsSlot + 1) % kTurnsSlots;
  slot = {document, ReuseTurns()};
  return slot.turns;
}

void ReuseTurns::forget(const void* document) {
  for (TurnsSlot& slot : turnsSlots)
    if (slot.document == document)
      slot = {nullptr, ReuseTurns()};
}

bool ReuseTurns::reuseNow() {
  if (fresh_ == 0)
    return true;
  --fresh_;
  return false;
}

void ReuseTurns::reused(bool paid, bool huge) {
  if (paid) {
    streak_ = 1;
    return;
  }
  if (huge)
    streak_ = std::max(streak_, kFirstFreshTurnsHuge);
  // Example: a first miss on a huge text sets fresh_ to 8 and streak_ to 16. If the next try
  // misses on a text that is not huge, 16 fresh parses follow and streak_ drops to min(32, 8) = 8.
  fresh_ = streak_;
  streak_ = std::min(2 * streak_, huge ? kMostFreshTurnsHuge : kMostFreshTurns);
}

void NodePool::recycle(parser_data_t& tree) {
  tree.int_value = 0;
  tree.double_value = 0.0;
  tree.bool_value = false;
  std::string().swap(tree.string_value);
  // Elements are emptied before the array is freed, or the map nodes inside them would be
  // destroyed instead of pooled.
  for (parser_data_t& element : tree.array)
    recycle(element);
  std::vector<parser_data_t>().swap(tree.array);
  recycleMembers(tree.object);
}

NodePool::TreeMap::iterator NodePool::recycle(TreeMap& object, TreeMap::iterator at) {
  auto next = std::next(at);
  TreeMap::node_type node = object.extract(at);
  recycle(node.mapped());
  nodes_.push_back(std::move(node));
  return next;
}

void NodePool::recycleMembers(TreeMap& object) {
  while (!object.empty()) {
    TreeMap::node_type node = object.extract(object.begin());
    recycle(node.mapped());
    nodes_.push_back(std::move(node));
  }
}

bool StaleMembers::takeTree(const parser_data_t& tree) {
  // The innermost entry's trees are the likeliest, and they are last.
  for (auto it = trees_.rbegin(); it != trees_.rend(); ++it) {
    // A match is set to null, not erased, so the starts recorded in open scopes stay right.
    if (*it == &tree) {
      *it = nullptr;
      return true;
    }
  }
  return false;
}

std::size_t StaleMembers::textsOf(const std::list<std::string>& items) const {
  for (std::size_t i = texts_.size(); i-- > 0;)
    if (texts_[i].items == &items)
      return i;
  return kNone;
}

std::string& StaleMembers::nextText(std::size_t place) {
  Texts& texts = texts_[place];
  // With 3 old texts and 5 new ones, three are overwritten and two appended; with only 2 new ones,
  // next stays at the third and closeListed() erases from there.
  if (texts.next == texts.items->end())
    return texts.items->emplace_back();
  std::string& text = *texts.next++;
  text.clear();
  return text;
}

// Inner scopes must close before outer ones, since everything listed from the scope's start on is
// dropped.
void StaleMembers::closeListed(const Scope& scope, NodePool& pool) {
  for (std::size_t i = scope.trees; i < trees_.size(); ++i)
    if (trees_[i] != nullptr)
      pool.recycle(*trees_[i]);
  trees_.resize(scope.trees);
  for (std::size_t i = scope.texts; i < texts_.size(); ++i)
    texts_[i].items->erase(texts_[i].next, texts_[i].items->end());
  texts_.resize(scope.texts);
}

} // namespace mox::detail
