#include "json/schema_binder.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>

namespace mox::detail {
namespace {

JsonType containerType(bool object) { return object ? JsonType::Object : JsonType::Array; }

// Whether objects of schema hold value trees (and, with lists, lists of
// their own), in themselves or in their objects and entries: what a reused
// entry binds over in place, scattered where the previous file left it.
bool holdsContainers(const SchemaInfo& schema, bool lists) {
  for (const FieldInfo& field : schema) {
    if (field.kind == FieldKind::Value)
      return true;
    if (lists && (field.kind == FieldKind::TextArray || field.kind == FieldKind::ObjectArray))
      return true;
    if ((field.kind == FieldKind::Object || field.kind == FieldKind::ObjectArray) &&
        holdsContainers(*field.nested(), lists))
      return true;
  }
  return false;
}

} // namespace

SchemaBinder::SchemaBinder(JsonHelper& root, const SchemaInfo& schema, ReusableEntries* reusable,
                           TreeBinder& trees, NodePool& pool, Buffers& buffers,
                           const EntrySink* sink)
    : reusable_(reusable), sink_(sink), judgesReuse_(reusable != nullptr && reusable->large()),
      watchesEntries_(judgesReuse_ || sink != nullptr), trees_(trees), pool_(pool),
      stale_(buffers.stale), lentFrames_(buffers.frames) {
  frames_.swap(lentFrames_);
  frames_.reserve(16);
  frames_.push_back(
      {Frame::Root, &root, &schema, nullptr, nullptr, StaleMembers::kNone, false, {}});
}

SchemaBinder::~SchemaBinder() { frames_.swap(lentFrames_); }

void SchemaBinder::scalar(const JsonScalar& value) {
  const Frame& top = frames_.back();
  switch (top.kind) {
  case Frame::Root:
    break; // the root binds only an object
  case Frame::Object: {
    if (top.field == nullptr)
      break;
    void* member = top.field->member(*top.target);
    switch (top.field->kind) {
    case FieldKind::Text:
      bindText(value, *static_cast<std::string*>(member));
      break;
    case FieldKind::Integer:
      bindInteger(value, *static_cast<int*>(member));
      break;
    case FieldKind::Value: {
      parser_data_t& tree = treeOfMember(member);
      trees_.bindScalar(tree, value, stale_.takeTree(tree));
      break;
    }
    case FieldKind::Object:
    case FieldKind::TextArray:
    case FieldKind::ObjectArray:
      break; // they take no scalar
    }
    break;
  }
  case Frame::TextArray:
    bindText(value, *static_cast<std::string*>(appendEntry(top, false)));
    break;
  case Frame::ObjectArray:
    finished(top, appendEntry(top, false)); // a default entry
    break;
  }
}

// Files write an object's keys mostly in the order of its table, and every
// entry of an array the same way: the field after the last key's (the first
// field for an object's first key) is tried before the whole table is
// searched, so that most keys cost one comparison.
void SchemaBinder::key(const char* name) {
  Frame& top = frames_.back();
  if (top.kind != Frame::Object)
    return;
  const FieldInfo* next = top.field != nullptr ? top.field + 1 : top.schema->begin();
  if (next != top.schema->end() && next->key[0] == name[0] && std::strcmp(next->key, name) == 0)
    top.field = next;
  else
    top.field = top.schema->find(name);
}

bool SchemaBinder::start(bool object) {
  // The frames may move once a new one is pushed: top is read only before
  // that (the new frame is made from it before the push).
  const Frame& top = frames_.back();
  switch (top.kind) {
  case Frame::Root: // the root binds as an object member does
    if (bindingOf(FieldKind::Object, containerType(object)) == Binding::Skipped)
      return false;
    frames_.push_back(
        {Frame::Object, top.target, top.schema, nullptr, nullptr, StaleMembers::kNone, false, {}});
    return true;
  case Frame::Object:
    return startMember(top, object);
  case Frame::TextArray:
    appendEntry(top, false); // an empty text: a text entry skips every container
    return false;
  case Frame::ObjectArray: {
    // The entry's stale members, if it is a reused one, are listed from here.
    const StaleMembers::Scope scope = stale_.open();
    const bool binds = bindingOf(FieldKind::Object, containerType(object)) == Binding::Binds;
    auto* entry = static_cast<JsonHelper*>(appendEntry(top, binds));
    if (!binds) {
      finished(top, entry); // a default entry
      return false;
    }
    frames_.push_back(
        {Frame::Object, entry, top.schema, nullptr, nullptr, StaleMembers::kNone, true, scope});
    return true;
  }
  }
  return false;
}

bool SchemaBinder::startMember(const Frame& top, bool object) {
  const FieldInfo* field = top.field;
  if (field == nullptr || bindingOf(field->kind, containerType(object)) == Binding::Skipped)
    return false;
  void* member = field->member(*top.target);
  switch (field->kind) {
  case FieldKind::Object:
    frames_.push_back({Frame::Object,
                       static_cast<JsonHelper*>(member),
                       field->nested(),
                       nullptr,
                       nullptr,
                       StaleMembers::kNone,
                       false,
                       {}});
    return true;
  case FieldKind::TextArray:
  case FieldKind::ObjectArray: {
    auto* array = static_cast<JsonHelper*>(member);
    const bool texts = field->kind == FieldKind::TextArray;
    frames_.push_back({texts ? Frame::TextArray : Frame::ObjectArray,
                       array,
                       texts ? nullptr : field->nested(),
                       field,
                       reusable_ != nullptr ? reusable_->sparesOf(array) : nullptr,
                       texts ? stale_.textsOf(static_cast<JsonArray<std::string>*>(array)->items)
                             : StaleMembers::kNone,
                       false,
                       {},
                       trees_.tally()});
    return true;
  }
  case FieldKind::Value: {
    parser_data_t& tree = treeOfMember(member);
    trees_.begin(tree, object, stale_.takeTree(tree));
    return true;
  }
  case FieldKind::Text:
  case FieldKind::Integer:
    break; // skipped above: they take no container
  }
  return false;
}

void SchemaBinder::end() {
  const Frame& top = frames_.back();
  const bool entry = top.kind == Frame::Object && top.entry;
  const JsonHelper* const target = top.target;
  if (entry)
    stale_.close(top.scope, pool_); // what this file did not bind over
  if (top.spares != nullptr && top.kind == Frame::ObjectArray &&
      holdsContainers(*top.schema, reusable_->huge())) {
    // An entry for an entry is a hit; entries made past the previous file's,
    // or spares left unused, are misses. Only entries with trees count, and
    // on huge texts those with lists too: on the others reuse pays whatever
    // the count, each entry's few texts reused as they are.
    const std::size_t now = top.field->array->size(*top.target);
    const std::size_t before = reusable_->countOf(top.target);
    reusable_->count(std::min(now, before), now > before ? now - before : before - now);
  }
  frames_.pop_back();
  // Most bindings neither judge reuse nor tell a sink: for them the end of
  // an entry costs this one test.
  if (entry && watchesEntries_) {
    finished(frames_.back(), target);
    judgeReuse(frames_.back()); // the entry's array
  }
}

// On a large text (see kLargeText) an array gives up binding over the
// previous file's entries once their trees' names and elements miss more
// often than they hit, as a tree's object does: its remaining spares are
// freed and the rest of its entries are made fresh. The first entry or two
// decide a file of another shape.
void SchemaBinder::judgeReuse(Frame& array) {
  if (array.spares == nullptr || !judgesReuse_)
    return;
  const TreeBinder::Tally& now = trees_.tally();
  if (now.misses - array.tallyAtStart.misses > now.hits - array.tallyAtStart.hits) {
    reusable_->release(array.target);
    array.spares = nullptr;
  }
}

// A new entry at the end of an array: a reused one when the previous file
// left one, else a fresh one. A reused object entry is reset to what a fresh
// one holds (lazily, see resetEntry); a reused text is emptied.
void* SchemaBinder::appendEntry(const Frame& array, bool lazy) {
  if (array.staleTexts != StaleMembers::kNone)
    return &stale_.nextText(array.staleTexts);
  const ArrayOps& ops = *array.field->array;
  if (array.spares != nullptr) {
    if (void* entry = ops.reuse(*array.target, array.spares)) {
      if (array.kind == Frame::TextArray)
        static_cast<std::string*>(entry)->clear();
      else
        resetEntry(*static_cast<JsonHelper*>(entry), *array.schema, lazy);
      return entry;
    }
  }
  return ops.append(*array.target);
}

// Puts a reused entry back to what a fresh default entry holds, keeping the
// storage of its texts and the nodes of its value trees. With lazy, its
// value trees and lists of texts are kept as they are, stale, for the
// entry's members to bind over in place.
void SchemaBinder::resetEntry(JsonHelper& object, const SchemaInfo& schema, bool lazy) {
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
      resetEntry(*static_cast<JsonHelper*>(member), *field.nested(), lazy);
      break;
    case FieldKind::TextArray:
      if (lazy)
        stale_.addTexts(static_cast<JsonArray<std::string>*>(member)->items);
      else
        field.array->truncate(*static_cast<JsonHelper*>(member), 0);
      break;
    case FieldKind::ObjectArray:
      field.array->truncate(*static_cast<JsonHelper*>(member), 0);
      break;
    case FieldKind::Value:
      if (lazy)
        stale_.addTree(treeOfMember(member));
      else
        pool_.recycle(treeOfMember(member));
      break;
    }
  }
}

} // namespace mox::detail
