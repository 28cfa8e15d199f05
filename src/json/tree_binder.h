#pragma once

// Binds value trees (a node's "priv": any JSON value) from the reader's
// events, with their own reuse. A tree bound fresh gets its members in map
// nodes from the pool and its array elements through the scratch stack; a
// tree bound over a previous file's tree in its place (a soft start) keeps
// each member and element found where it was. The result is the same tree
// NodePriv::ParseJson builds from the DOM. See sax_binder.h for the words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "moxparser/records.h"
#include "json/binding_reuse.h"
#include "json/binding_rules.h"

namespace mox::detail {

class TreeBinder {
  struct Frame;

public:
  // The binder's stacks and its name buffer: empty, lent by the caller (see
  // BindingBuffers).
  struct Buffers {
    std::vector<Frame> frames;
    std::vector<parser_data_t> scratch;
    std::string key;
  };

  TreeBinder(NodePool& pool, Buffers& buffers);
  ~TreeBinder();
  TreeBinder(const TreeBinder&) = delete;
  TreeBinder& operator=(const TreeBinder&) = delete;

  // Whether a tree is being bound: then every event of the reader, up to
  // the end of the container that begin() started, is this binder's.
  bool active() const { return !frames_.empty(); }

  // Starts binding an object or an array (object false) into tree; with
  // overPrevious, over what tree holds from the previous file, in place.
  void begin(parser_data_t& tree, bool object, bool overPrevious);

  // A scalar into tree, not within begin(): what a fresh tree gets from it;
  // with overPrevious, tree first drops what the previous file gave it.
  void bindScalar(parser_data_t& tree, const JsonScalar& value, bool overPrevious);

  // The events within a tree. key() is given a name up to its first NUL.
  // start() returns false when the value is to be skipped, with all it
  // holds (a name given twice in one object keeps its first value).
  void scalar(const JsonScalar& value);
  void key(const char* text, std::size_t length);
  bool start(bool object);
  void end();

  // How well binding over the previous file's trees served, over the whole
  // binding so far: names found among the previous members of an object
  // bound over (hits) and the other names of such objects, those bound after
  // it gave up included (misses); elements bound over a previous element
  // (hits) and appended past them (misses).
  struct Tally {
    std::size_t hits = 0;
    std::size_t misses = 0;
  };
  const Tally& tally() const { return tally_; }

private:
  using TreeMap = NodePool::TreeMap;

  struct Frame {
    bool object;
    // Fresh: the record the frame binds, or when it is an element still on
    // scratch_ (which moves as it grows), null and its index there.
    parser_data_t* tree;
    std::size_t scratchIndex;
    std::size_t base;      // fresh array: where its elements start on scratch_
    parser_data_t* slot;   // object: the record of the last name; null to skip
    bool overPrevious;     // bound over a previous file's tree in place
    bool slotOverPrevious; // object over previous: slot is a previous member
    std::size_t index;     // array over previous: the next element
    // Object over previous: names of this file found among the previous
    // members (hits) and not (misses), to give up binding over it once it
    // no longer pays.
    std::size_t hits;
    std::size_t misses;
    bool gaveUp; // object: was bound over previous members until they no longer paid
    // Object over previous: the member after the last name found among the
    // previous members, the first one to try for the next name.
    TreeMap::iterator next;
  };

  parser_data_t& treeOf(const Frame& frame) {
    return frame.tree != nullptr ? *frame.tree : scratch_[frame.scratchIndex];
  }
  void beginFresh(parser_data_t* tree, std::size_t scratchIndex, bool object);
  void beginOverPrevious(parser_data_t& tree, bool object);
  parser_data_t* insertKey(TreeMap& object, const char* text, std::size_t length);
  void keyOverPrevious(Frame& top, const char* text, std::size_t length);
  void dropPrevious(Frame& top);
  void countElement(bool overPrevious);
  void clearForScalar(parser_data_t& tree);
  void clearArray(parser_data_t& tree);

  NodePool& pool_;
  Buffers& lent_; // swapped in for the binding, back at its end
  std::vector<Frame> frames_;
  std::vector<parser_data_t> scratch_; // elements of fresh arrays, until their array ends
  std::string key_;                    // a name to look up, its storage kept
  Tally tally_;
};

} // namespace mox::detail
