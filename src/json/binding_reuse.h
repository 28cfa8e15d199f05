#pragma once

// The bookkeeping of the reader binder: what a failed parse puts back, and
// what a new file may reuse of the previous file's storage. Nothing here
// reads JSON; the binders (schema_binder.h, tree_binder.h) ask these for
// storage and tell them what they bound over. See sax_binder.h for the words.

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "moxparser/json_helper.h"
#include "moxparser/nodes.h"
#include "moxparser/records.h"
#include "json/schema_table.h"

namespace mox::detail {

// The tree of a member of kind Value (NodePriv, the one class of that kind),
// from FieldInfo::member.
inline parser_data_t& treeOfMember(void* member) {
  return static_cast<NodePriv&>(*static_cast<JsonHelper*>(member)).data;
}

// What a binding changes that a failed parse must put back: the texts,
// integers and value trees reachable from the root through objects (they
// carry over from the previous file), and the sizes of its arrays. Taken
// before the binding starts; restore() undoes every change of the binding
// to them, and is called only when the text turns out not to be JSON.
class Rollback {
  struct ArrayState {
    JsonHelper* array;
    const ArrayOps* ops;
    std::size_t size;
  };

public:
  // Where the saved state goes, lent by the caller for the binding (see
  // BindingBuffers): empty but for texts, whose entries are overwritten (a
  // saved text goes into the storage a previous binding left).
  struct Buffers {
    std::vector<std::pair<std::string*, std::string>> texts;
    std::vector<std::pair<int*, int>> integers;
    std::vector<std::pair<parser_data_t*, parser_data_t>> trees;
    std::vector<ArrayState> arrays;
  };

  Rollback(JsonHelper& root, const SchemaInfo& schema, Buffers& buffers);
  ~Rollback();
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
  void restore();

private:
  void take(JsonHelper& object, const SchemaInfo& schema);

  // The lent buffers are swapped in for the binding and back at its end:
  // members of their own spare every use an indirection.
  Buffers& lent_;
  std::vector<std::pair<std::string*, std::string>> texts_;
  std::size_t textCount_ = 0; // the entries of texts_ this binding saved
  std::vector<std::pair<int*, int>> integers_;
  std::vector<std::pair<parser_data_t*, parser_data_t>> trees_;
  std::vector<ArrayState> arrays_;
};

// When binding over the previous file's storage pays. It pays two to one
// for a file bound again over itself, where next to nothing is allocated or
// freed, and while everything fits in the caches it pays even over files of
// other shapes. On large files it does not: each piece made anew fills a
// hole of the heap the previous file left, and the entries end up
// scattered over it, where a fresh parser's come one after another in the
// order they are read again; a few misses in a hundred then cost more than
// the reuse saves. So on a text of kLargeText bytes or more a binding must
// reuse kHitsPerMiss pieces (a tree member or element found where it was,
// an entry for an entry) for each one it makes anew or leaves unused.
inline constexpr std::size_t kLargeText = 256 << 10;
inline constexpr std::size_t kHitsPerMiss = 16;
// On a text of kHugeText bytes or more the document (six to eight times the
// text) outgrows a core's caches several times over: an entry's list bound
// over in place is then a walk through list nodes that the previous file left
// scattered, where a fresh parser's come one after another. So there the
// entries with lists count against the previous file's too (a session's
// streams and their formats, a plugin's cases and their nodes), not only
// those with trees, and a parse that did not pay has the next ones bind
// fresh for longer runs (see ReuseTurns): such a try costs up to 1.7 times a
// fresh parse. Lists cost long before the document outgrows the last-level
// cache: one parser through sessions of one shape and other sizes took 1.2
// to 1.4 times a parser per file at 1 MiB, 1.04 to 1.11 at 512 KiB. Entries
// of texts and numbers alone pay whatever the count.
inline constexpr std::size_t kHugeText = 512 << 10;

// The entries of a document's previous file (its spares), kept for the next
// binding to reuse: an entry bound again keeps the storage of its texts and
// value trees instead of being freed and allocated anew. Taken, before they
// are emptied, from the arrays that a parse operation empties (the root
// reaches them through objects); what the new file does not reuse is freed
// with this object.
class ReusableEntries {
public:
  // The lists of spares, one per array that had entries. A list outlives
  // the binding, emptied (idle: array null), for a later binding to take an
  // array of its type into instead of making a list anew; whoever ends the
  // buffers drops the lists (dropLists()).
  struct Spares {
    const JsonHelper* array; // null when idle
    const ArrayOps* ops;
    void* list;
    std::size_t count;
    bool released; // its entries were freed part way (see release())
  };
  using Buffers = std::vector<Spares>;
  static void dropLists(Buffers& buffers);

  // textSize: the new file's, which tells how much a miss costs (see
  // kLargeText).
  ReusableEntries(JsonHelper& root, const SchemaInfo& schema, std::size_t textSize,
                  Buffers& buffers)
      : lent_(buffers), large_(textSize >= kLargeText), huge_(textSize >= kHugeText) {
    spares_.swap(lent_);
    take(root, schema);
  }
  ~ReusableEntries();
  ReusableEntries(const ReusableEntries&) = delete;
  ReusableEntries& operator=(const ReusableEntries&) = delete;

  // The spares of this array, or null when it had none or they were released.
  // Lent buffers hold only idle lists.
  void* sparesOf(const JsonHelper* array) const;
  // How many entries array had in the previous file.
  std::size_t countOf(const JsonHelper* array) const;
  // Frees the spares of array that are left now, for the rest of its entries
  // to be made fresh: binding over them did not pay.
  void release(const JsonHelper* array);

  // What the binding found: pieces of storage reused and not (see
  // kHitsPerMiss).
  void count(std::size_t hits, std::size_t misses) {
    hits_ += hits;
    misses_ += misses;
  }
  // Whether misses cost more than a fresh parser's storage: the new text is
  // a large one.
  bool large() const { return large_; }
  // Whether every list's entries count (see kHugeText).
  bool huge() const { return huge_; }
  // Whether binding over the spares paid: on a large text, no array's were
  // released and few pieces missed.
  bool paid() const { return !large_ || (!released_ && misses_ * kHitsPerMiss <= hits_); }

private:
  void take(JsonHelper& object, const SchemaInfo& schema);
  Buffers& lent_; // swapped in for the binding, back at its end
  Buffers spares_;
  const bool large_;
  const bool huge_;
  bool released_ = false;
  std::size_t hits_ = 0;
  std::size_t misses_ = 0;
};

// Whether a document's next parse binds over its previous file's entries.
// A parse that reused them and found they did not pay (see kLargeText)
// makes the next parses of the document free them before binding, as a
// fresh parser would have nothing to reuse: one, then two, four and up to
// kMostFreshTurns in a row while the parses between that try again still
// do not pay (on a huge text, kFirstFreshTurnsHuge, then twice as many up to
// kMostFreshTurnsHuge: there a try costs most); one that pays puts reuse
// back for every parse. The memory of
// this is kept per thread for the few documents it parsed last (a parser is
// used by one thread at a time, and a document met anew starts by reusing):
// it decides only how fast a parse is, never what it binds.
class ReuseTurns {
public:
  static constexpr unsigned kMostFreshTurns = 8;
  static constexpr unsigned kFirstFreshTurnsHuge = 8;
  static constexpr unsigned kMostFreshTurnsHuge = 32;

  // This thread's turns of document, by its address.
  static ReuseTurns& of(const void* document);
  // Drops this thread's turns of a document that ends: one made later at
  // its address is another document, and must not start with the fresh
  // runs the ended one earned (a parser made where a parser of other files
  // died would bind a file again over itself fresh for up to
  // kMostFreshTurnsHuge parses).
  static void forget(const void* document);

  // Whether this parse reuses; false while a run of fresh parses goes on.
  bool reuseNow();
  // What a parse that reused found; huge: its text was (see kHugeText).
  void reused(bool paid, bool huge);

private:
  unsigned fresh_ = 0;  // parses left to bind fresh
  unsigned streak_ = 1; // the length of the next run, should reuse not pay
};

// The map nodes of value trees taken apart during one binding, for new
// members to take instead of allocating: a node keeps its name's storage.
class NodePool {
public:
  using TreeMap = std::map<std::string, parser_data_t>;
  // The pooled nodes: empty, lent by the caller (see BindingBuffers).
  using Buffers = std::vector<TreeMap::node_type>;

  explicit NodePool(Buffers& nodes) : lent_(nodes) { nodes_.swap(lent_); }
  ~NodePool() { nodes_.swap(lent_); }
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // Empties tree, every node of its objects into the pool. A pooled node may
  // come back as the record of another member, so the tree keeps no storage
  // of its own but its nodes' names: a text or array buffer kept there would
  // be held, unused, by whatever member took the node next.
  void recycle(parser_data_t& tree);
  // Takes the node at of object into the pool, emptied; the node after it.
  TreeMap::iterator recycle(TreeMap& object, TreeMap::iterator at);
  // Takes every member of object into the pool, emptied.
  void recycleMembers(TreeMap& object);

  bool empty() const { return nodes_.empty(); }
  // The last node put in; the pool must not be empty.
  TreeMap::node_type take() {
    TreeMap::node_type node = std::move(nodes_.back());
    nodes_.pop_back();
    return node;
  }
  void put(TreeMap::node_type&& node) { nodes_.push_back(std::move(node)); }

private:
  Buffers& lent_; // swapped in for the binding, back at its end
  Buffers nodes_;
};

// The members of reused entries that wait to be bound over in place (they
// are stale until then). A reused entry's value trees and lists of texts are
// not emptied when the entry is taken: each is bound over where it is, and
// whatever the new file does not bind over is emptied when the entry ends.
// Entries nest (an entry's object array holds entries), so each entry's
// stale members form a scope, opened by open() and closed by close().
class StaleMembers {
  struct Texts {
    std::list<std::string>* items;
    std::list<std::string>::iterator next; // the first not yet bound over
  };

public:
  // The lists: empty, lent by the caller (see BindingBuffers).
  struct Buffers {
    std::vector<parser_data_t*> trees;
    std::vector<Texts> texts;
  };

  explicit StaleMembers(Buffers& buffers) : lent_(buffers) {
    trees_.swap(lent_.trees);
    texts_.swap(lent_.texts);
  }
  ~StaleMembers() {
    trees_.swap(lent_.trees);
    texts_.swap(lent_.texts);
  }
  StaleMembers(const StaleMembers&) = delete;
  StaleMembers& operator=(const StaleMembers&) = delete;

  // Where the scope of an entry starts, for close().
  struct Scope {
    std::size_t trees;
    std::size_t texts;
  };
  Scope open() const { return {trees_.size(), texts_.size()}; }

  // Lists a reused entry's tree or list of texts in the innermost scope.
  void addTree(parser_data_t& tree) { trees_.push_back(&tree); }
  void addTexts(std::list<std::string>& items) { texts_.push_back({&items, items.begin()}); }

  // Whether tree is stale; from now on it is not (it is being bound over).
  bool takeTree(const parser_data_t& tree);

  // The place of a stale list of texts, or kNone when items is not one.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t textsOf(const std::list<std::string>& items) const;
  // The next text of the stale list at place, emptied, its storage kept; a
  // new one at the end once the previous file's are used up. A list that
  // comes twice in an entry goes on where the first left off, as appending
  // does.
  std::string& nextText(std::size_t place);

  // Ends the scope of an entry: its trees never bound over are emptied into
  // pool, and its lists lose the texts past what this file put in them.
  // Most entries (those of kinds without trees or lists) have none: for them
  // this is a test, not a call.
  void close(const Scope& scope, NodePool& pool) {
    if (trees_.size() != scope.trees || texts_.size() != scope.texts)
      closeListed(scope, pool);
  }

private:
  void closeListed(const Scope& scope, NodePool& pool);

  Buffers& lent_;                     // swapped in for the binding, back at its end
  std::vector<parser_data_t*> trees_; // null once bound over
  std::vector<Texts> texts_;
};

} // namespace mox::detail
