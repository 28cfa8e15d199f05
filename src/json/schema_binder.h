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
  // trees binds the values of the members of kind Value.
  SchemaBinder(JsonHelper& root, const SchemaInfo& schema, ReusableEntries* reusable,
               TreeBinder& trees, NodePool& pool, Buffers& buffers);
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

  ReusableEntries* reusable_;
  TreeBinder& trees_;
  NodePool& pool_;
  StaleMembers stale_;
  std::vector<Frame>& lentFrames_; // swapped in for the binding, back at its end
  std::vector<Frame> frames_;
};

} // namespace mox::detail
