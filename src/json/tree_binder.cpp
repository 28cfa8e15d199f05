#include "json/tree_binder.h"

#include <cstring>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/json_reader.h"

namespace mox::detail {
namespace {

// A member of a previous file's object carries this mark in double_value
// until the new file binds over it; whatever is still marked when the object
// ends was not in the new file. The mark is a quiet NaN of our own bit
// pattern, compared bit for bit: the reader yields no NaN at all, so no value
// of a file can look like a mark.
constexpr uint64_t kMarkBits = 0x7ff8'6d6f'7872'6575; // "mox reu" in a NaN's payload
static_assert((kReadFlags & rapidjson::kParseNanAndInfFlag) == 0,
              "a NaN read from a file could look like an unbound member");

// Up to this many members an object's names are compared in turn rather
// than looked up (see keyOverPrevious).
constexpr std::size_t kScannedMembers = 8;

void mark(parser_data_t& tree) { std::memcpy(&tree.double_value, &kMarkBits, sizeof kMarkBits); }

bool isMarked(const parser_data_t& tree) {
  uint64_t bits = 0;
  std::memcpy(&bits, &tree.double_value, sizeof bits);
  return bits == kMarkBits;
}

} // namespace

TreeBinder::TreeBinder(NodePool& pool, Buffers& buffers) : pool_(pool), lent_(buffers) {
  frames_.swap(lent_.frames);
  scratch_.swap(lent_.scratch);
  key_.swap(lent_.key);
}

TreeBinder::~TreeBinder() {
  frames_.swap(lent_.frames);
  scratch_.swap(lent_.scratch);
  key_.swap(lent_.key);
}

void TreeBinder::begin(parser_data_t& tree, bool object, bool overPrevious) {
  if (overPrevious)
    beginOverPrevious(tree, object);
  else
    beginFresh(&tree, 0, object);
}

void TreeBinder::bindScalar(parser_data_t& tree, const JsonScalar& value, bool overPrevious) {
  if (overPrevious)
    clearForScalar(tree);
  bindTreeScalar(value, tree);
}

void TreeBinder::scalar(const JsonScalar& value) {
  Frame& top = frames_.back();
  if (top.object) {
    if (top.slot != nullptr)
      bindScalar(*top.slot, value, top.slotOverPrevious);
  } else if (!top.overPrevious) {
    bindTreeScalar(value, scratch_.emplace_back());
  } else {
    auto& array = top.tree->array;
    const bool over = top.index < array.size();
    countElement(over);
    if (!over)
      array.emplace_back();
    bindScalar(array[top.index++], value, over);
  }
}

void TreeBinder::key(const char* text, std::size_t length) {
  Frame& top = frames_.back();
  if (top.overPrevious) {
    keyOverPrevious(top, text, length);
    return;
  }
  if (top.gaveUp)
    ++tally_.misses;
  top.slot = insertKey(treeOf(top).object, text, length);
}

bool TreeBinder::start(bool object) {
  // What the new frame binds into is found first, and frames_ is not looked
  // at again once it is pushed to: a push may move every frame.
  Frame& top = frames_.back();
  if (top.object) {
    if (top.slot == nullptr)
      return false;
    parser_data_t& slot = *top.slot;
    const bool over = top.slotOverPrevious;
    top.slotOverPrevious = false;
    begin(slot, object, over);
    return true;
  }
  if (!top.overPrevious) {
    // Elements wait on the scratch stack until the array ends and they move
    // into a vector of the exact size.
    scratch_.emplace_back();
    beginFresh(nullptr, scratch_.size() - 1, object);
    return true;
  }
  auto& array = top.tree->array;
  const std::size_t index = top.index++;
  const bool over = index < array.size();
  countElement(over);
  if (!over)
    array.emplace_back();
  begin(array[index], object, over);
  return true;
}

void TreeBinder::end() {
  Frame& top = frames_.back();
  if (top.overPrevious) {
    // What the previous file had past this file's members and elements.
    if (top.object) {
      TreeMap& object = top.tree->object;
      for (auto it = object.begin(); it != object.end();)
        it = isMarked(it->second) ? pool_.recycle(object, it) : std::next(it);
    } else {
      auto& array = top.tree->array;
      for (std::size_t i = top.index; i < array.size(); ++i)
        pool_.recycle(array[i]);
      array.erase(array.begin() + static_cast<std::ptrdiff_t>(top.index), array.end());
    }
  } else if (!top.object) {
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
}

void TreeBinder::beginFresh(parser_data_t* tree, std::size_t scratchIndex, bool object) {
  frames_.push_back({object, tree, scratchIndex, scratch_.size(), nullptr, false, false, 0, 0, 0,
                     false, TreeMap::iterator()});
}

// A file parsed again mostly has the same members and elements, and each one
// found where it was is bound over without a new node, an insertion or the
// rebalancing of taking the old one apart. What the new value does not bind
// over is taken apart as it is passed and at the end.
void TreeBinder::beginOverPrevious(parser_data_t& tree, bool object) {
  tree.int_value = 0;
  tree.double_value = 0.0;
  tree.bool_value = false;
  tree.string_value.clear();
  if (object) {
    clearArray(tree);
    for (auto& member : tree.object)
      mark(member.second);
  } else {
    pool_.recycleMembers(tree.object);
  }
  frames_.push_back(
      {object, &tree, 0, 0, nullptr, true, false, 0, 0, 0, false, tree.object.begin()});
}

// The record for a name of a fresh object; null when the name is there
// already. Names mostly come in ascending order: an insertion hinted at the
// end compares the name with the last member only and puts it there at once,
// and searches the tree only for a name that comes earlier. The hint makes
// that one comparison itself, so none is made before it.
parser_data_t* TreeBinder::insertKey(TreeMap& object, const char* text, std::size_t length) {
  if (pool_.empty()) {
    const std::size_t before = object.size();
    auto placed = object.emplace_hint(object.end(), std::piecewise_construct,
                                      std::forward_as_tuple(text, length), std::forward_as_tuple());
    return object.size() != before ? &placed->second : nullptr;
  }
  // A pooled node, its name's storage kept. Whether the name goes last is
  // known first, so that a node that is not inserted (the name is there)
  // can go back to the pool.
  TreeMap::node_type node = pool_.take();
  node.key().assign(text, length);
  if (object.empty() || std::string_view(object.rbegin()->first) < std::string_view(text, length))
    return &object.insert(object.end(), std::move(node))->second;
  auto placed = object.insert(std::move(node));
  if (placed.inserted)
    return &placed.position->second;
  pool_.put(std::move(placed.node));
  return nullptr;
}

// A name in an object bound over a previous one: a previous member of that
// name, still marked, is bound over; any other name goes in as in a fresh
// tree, where a member of this file's wins.
//
// Binding over pays while the names are the previous file's: a name that is
// not costs a lookup, an insertion among the previous members and, at the
// end, the taking apart of the member it displaced, more than a fresh object
// pays. One parser reading files of other shapes meets that for every
// object, so once this file's names miss more often than they hit, the
// object gives up: the previous members not bound over yet go to the pool
// at once and the rest of the object is bound as a fresh one, from pooled
// nodes, each name appended.
//
// The names of a file parsed again come in the order of the previous
// members (both mostly ascending), so the member after the last one found
// is compared first, and only another name is looked up in the map.
void TreeBinder::keyOverPrevious(Frame& top, const char* text, std::size_t length) {
  TreeMap& object = top.tree->object;
  const std::string_view name(text, length);
  auto found = top.next;
  if (found == object.end() || std::string_view(found->first) != name) {
    if (object.size() <= kScannedMembers) {
      // A small object is read through, each name of another length ruled
      // out without reading it: cheaper than copying the name for find().
      found = object.begin();
      while (found != object.end() && std::string_view(found->first) != name)
        ++found;
    } else {
      key_.assign(text, length);
      found = object.find(key_);
    }
  }
  if (found != object.end() && isMarked(found->second)) {
    ++top.hits;
    ++tally_.hits;
    found->second.double_value = 0.0;
    top.slot = &found->second;
    top.slotOverPrevious = true;
    top.next = std::next(found);
    return;
  }
  top.slotOverPrevious = false;
  if (found != object.end()) {
    top.slot = nullptr; // bound already: the first occurrence wins
    return;
  }
  ++tally_.misses;
  if (++top.misses > top.hits)
    dropPrevious(top);
  top.slot = insertKey(object, text, length);
}

// Ends binding over an object's previous members: those still marked (not
// in this file so far) go to the pool, and the frame goes on as a fresh one.
// What stays is what this file bound, so a name it gives again still finds
// its first value there.
void TreeBinder::dropPrevious(Frame& top) {
  TreeMap& object = top.tree->object;
  for (auto it = object.begin(); it != object.end();)
    it = isMarked(it->second) ? pool_.recycle(object, it) : std::next(it);
  top.overPrevious = false;
  top.gaveUp = true;
}

void TreeBinder::countElement(bool overPrevious) {
  if (overPrevious)
    ++tally_.hits;
  else
    ++tally_.misses;
}

// A previous file's tree about to take a scalar: what a fresh one holds, its
// text's storage kept.
void TreeBinder::clearForScalar(parser_data_t& tree) {
  tree.int_value = 0;
  tree.double_value = 0.0;
  tree.bool_value = false;
  tree.string_value.clear();
  // Mostly a scalar bound over a scalar: then there is nothing to take
  // apart, and the calls that would find so are not made.
  if (tree.array.capacity() != 0)
    clearArray(tree);
  if (!tree.object.empty())
    pool_.recycleMembers(tree.object);
}

void TreeBinder::clearArray(parser_data_t& tree) {
  for (parser_data_t& element : tree.array)
    pool_.recycle(element);
  std::vector<parser_data_t>().swap(tree.array);
}

} // namespace mox::detail
