#pragma once

// The line of every value of a JSON text, found by walking from the top
// level down (a member by its key, an array's element by its index), for a
// report that names where each value it shows was written.
//
// One reading of the text, as the library reads it: the same reader, flags
// and nesting limit, so that a text this accepts is one the library binds,
// and the top-level keys come out on the way for telling the file's kind.
// Each step down is a walk over a few siblings or one lookup in a table of
// (parent, key or index), so a walk costs the same in a file of ten values
// and of ten million.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <moxparser/json_helper.h>

namespace moxcfg {

class ValueLines {
public:
  // A value's place; kNone for a value that the text does not have, which
  // every step down keeps, so a walk needs no checks on the way.
  using Place = std::size_t;
  static constexpr Place kNone = static_cast<Place>(-1);

  // Reads text up to its first NUL; keeps no reference to it.
  explicit ValueLines(const std::string& text);

  // The reading's outcome: ok() when the text is one JSON document that the
  // library would read. Nothing below is meaningful otherwise.
  const mox::JsonStatus& status() const { return status_; }
  // The top level's keys in the order given, a key given twice twice; empty
  // when the top level is no object.
  const std::vector<std::string>& topLevelKeys() const { return topLevelKeys_; }
  bool topLevelIsObject() const { return topLevelIsObject_; }

  Place top() const { return places_.empty() ? kNone : 0; }
  // A member of an object. A key given twice is one place: its values'
  // members and elements all hang below it, as the library binds every
  // occurrence of a key in turn.
  Place member(Place parent, std::string_view key) const;
  // An element of an array, counted across every array that one place
  // holds, as the library appends the elements of a key given twice.
  Place element(Place parent, std::size_t index) const;
  // Members down a dotted path of plain keys ("session.usecase.facing").
  Place path(Place from, std::string_view dotted) const;

  // The line of the first or the last value at place (a key given twice
  // has two); 0 for kNone.
  std::size_t line(Place place, bool first = false) const;

private:
  struct Reading;

  // One value's place: its lines, the step that leads to it from its parent
  // (by key, the key's bytes in keys_, or by index), and its children.
  struct Entry {
    std::size_t first = 0;
    std::size_t last = 0;
    Place parent = kNone;
    Place firstChild = kNone; // the latest first
    Place nextSibling = kNone;
    std::size_t step = 0;     // the index, or where the key starts in keys_
    std::size_t elements = 0; // elements below so far: the next one's index
    std::uint32_t keyLength = 0;
    std::uint32_t children = 0; // counted up to past kFewChildren
    bool byKey = false;
  };

  // The children of a place with few are found by walking them, near in
  // memory as they were read; those of a place with more are in table_.
  static constexpr std::uint32_t kFewChildren = 16;

  Place find(Place parent, bool byKey, std::size_t index, std::string_view key) const;
  bool sameStep(const Entry& entry, Place parent, bool byKey, std::size_t index,
                std::string_view key) const;
  std::uint64_t hashOf(Place place) const;
  Place add(Place parent, bool byKey, std::size_t index, std::string_view key);
  void insert(Place place);                    // into table_
  void store(Place place, std::uint64_t hash); // into a free slot of table_
  void grow();

  mox::JsonStatus status_;
  std::vector<std::string> topLevelKeys_;
  bool topLevelIsObject_ = false;
  std::vector<Entry> places_;
  // Open addressing over the children of places with many, by their step,
  // a power of two long and at most half full.
  std::vector<std::uint64_t> table_;
  std::size_t hashed_ = 0;
  std::string keys_;
};

} // namespace moxcfg
