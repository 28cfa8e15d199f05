#pragma once

// Binds the schema objects and arrays of a document from the reader's events,
// by their tables: each key finds its field, each value binds into the
// field's member by the lenient binding rules (binding_rules.h), and a value
// of a member of kind Value is handed to the tree binder. Entries of arrays
// reuse the previous file's entries (spares) where there are any. The result
// is what the document's ParseJson binds from the DOM. See sax_binder.h for
// the words.

#include <cstddef>
#include <vector>

#include "moxparser/json_helper.h"
#include "json/binding_reuse.h"
#include "json/binding_rules.h"
#include "json/tree_binder.h"

namespace mox::detail {

// Told of each entry of one array of the root's as soon as the binding is
// done with it (its members bound, its stale ones emptied), so that the
// caller can copy it while it is still in the caches: on a large file the
// document outgrows them, and a copy made after the whole file is bound
// reads every entry back from memory. A binding that fails tells nothing of
// what it put back, so the caller must drop what it was told then.
struct EntrySink {
  const JsonHelper* array; // the JsonArray whose entries are told
  void (*done)(void* context, const JsonHelper& entry);
  void* context;
};

class SchemaBinder {
  struct Frame;

public:
  // The binder's stack and its stale lists: empty, lent by the caller (see
  // BindingBuffers).
  struct Buffers {
    std::vector<Frame> frames;
    StaleMembers::Buffers stale;
  };

  // Binds into root by schema; reusable (or null) holds the spares, and
  // trees binds the values of the members of kind Value; sink (or null) is
  // told of the entries of its array.
  SchemaBinder(JsonHelper& root, const SchemaInfo& schema, ReusableEntries* reusable,
               TreeBinder& trees, NodePool& pool, Buffers& buffers, const EntrySink* sink);
  ~SchemaBinder();
  SchemaBinder(const SchemaBinder&) = delete;
  SchemaBinder& operator=(const SchemaBinder&) = delete;

  // The events outside value trees. key() is given a name that ends at its
  // first NUL. start() returns false when the value is to be skipped, with
  // all it holds; it may hand the value to the tree binder, which then has
  // every event up to its end.
  void scalar(const JsonScalar& value);
  void key(const char* name);
  bool start(bool object);
  void end();

private:
  struct Frame {
    enum Kind { Root, Object, TextArray, ObjectArray } kind;
    JsonHelper* target;       // Root, Object: the object; arrays: the JsonArray
    const SchemaInfo* schema; // Root, Object: its table; ObjectArray: the entries'
    const FieldInfo* field;   // Object: the field of the last key; arrays: their own
    void* spares;             // arrays: the previous file's entries, or null
    // TextArray: its place among the stale lists, or StaleMembers::kNone.
    std::size_t staleTexts;
    // Object, an entry: the scope of its stale members.
    bool entry;
    StaleMembers::Scope scope;
    // ObjectArray: the tree binder's tally when the array began, so that
    // what its reused entries added can be told.
    TreeBinder::Tally tallyAtStart{};
  };

  bool startMember(const Frame& top, bool object);
  void* appendEntry(const Frame& array, bool lazy);
  void resetEntry(JsonHelper& object, const SchemaInfo& schema, bool lazy);
  void judgeReuse(Frame& array);
  // Tells the sink of entry, a finished one of array, if array is its.
  void finished(const Frame& array, const void* entry) const {
    if (sink_ != nullptr && array.target == sink_->array)
      sink_->done(sink_->context, *static_cast<const JsonHelper*>(entry));
  }

  ReusableEntries* reusable_;
  const EntrySink* sink_;
  const bool judgesReuse_;    // reusable_ judges whether reuse pays (a large text)
  const bool watchesEntries_; // judgesReuse_ or a sink: the end of an entry matters
  TreeBinder& trees_;
  NodePool& pool_;
  StaleMembers stale_;
  std::vector<Frame>& lentFrames_; // swapped in for the binding, back at its end
  std::vector<Frame> frames_;
};

} // namespace mox::detail
