#include "value_lines.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <rapidjson/reader.h>

#include "json/json_reader.h"

namespace moxcfg {
namespace {

// A step's hash: its parent, then its key or index, mixed so that the
// places below one parent spread over the whole table.
std::uint64_t stepHash(ValueLines::Place parent, bool byKey, std::size_t index,
                       std::string_view key) {
  std::uint64_t h = byKey ? std::hash<std::string_view>{}(key) : index;
  h ^= static_cast<std::uint64_t>(parent) * 0x9E3779B97F4A7C15ULL + (byKey ? 1 : 2);
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  h ^= h >> 31;
  return h;
}

} // namespace

// The reader's events, each value given its place and line in turn.
struct ValueLines::Reading : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Reading> {
  Reading(ValueLines& l, const std::string& t, rapidjson::StringStream& s)
      : lines(l), text(t), stream(s) {}

  struct Frame {
    bool array;
    Place place;
  };

  ValueLines& lines;
  const std::string& text;
  rapidjson::StringStream& stream;
  mox::detail::DepthGuard guard;
  std::vector<Frame> frames;
  std::string key; // the last key read, for the value that follows it
  std::size_t at = 0;
  std::size_t line = 1;

  // The value just read: its place, found or made, and its line. Offsets
  // only grow, so the lines cost one pass over the text.
  Place note() {
    std::size_t offset = std::min(stream.Tell(), text.size());
    while (at < offset) {
      const void* end = std::memchr(text.data() + at, '\n', offset - at);
      if (end == nullptr) {
        at = offset;
        break;
      }
      ++line;
      at = static_cast<std::size_t>(static_cast<const char*>(end) - text.data()) + 1;
    }
    Place place;
    if (frames.empty()) {
      place = lines.places_.empty() ? lines.add(kNone, false, 0, {}) : 0;
    } else if (frames.back().array) {
      Place parent = frames.back().place;
      place = lines.add(parent, false, lines.places_[parent].elements++, {});
    } else {
      Place parent = frames.back().place;
      place = lines.find(parent, true, 0, key);
      if (place == kNone)
        place = lines.add(parent, true, 0, key);
    }
    Entry& entry = lines.places_[place];
    if (entry.first == 0)
      entry.first = line;
    entry.last = line;
    return place;
  }

  bool Default() {
    note();
    return true;
  }
  bool Key(const char* chars, rapidjson::SizeType length, bool) {
    key.assign(chars, length);
    if (frames.size() == 1 && !frames[0].array)
      lines.topLevelKeys_.push_back(key);
    return true;
  }
  bool StartObject() { return start(false); }
  bool StartArray() { return start(true); }
  bool start(bool array) {
    if (!guard.enter())
      return false;
    if (frames.empty())
      lines.topLevelIsObject_ = !array;
    frames.push_back({array, note()});
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool EndArray(rapidjson::SizeType) { return end(); }
  bool end() {
    guard.leave();
    frames.pop_back();
    return true;
  }
};

ValueLines::ValueLines(const std::string& text) : table_(64, 0) {
  // A value takes some bytes of text, an indented one many more: room for
  // about as many places as an indented file has, so that the list is
  // seldom moved while it grows (pages not used are never touched), up to a
  // bound, past which it grows as it must.
  places_.reserve(std::min<std::size_t>(text.size() / 16, std::size_t{1} << 20));
  rapidjson::StringStream stream(text.c_str());
  Reading reading(*this, text, stream);
  status_ = mox::detail::readJson<mox::detail::kReadFlags>(stream, reading, reading.guard);
}

bool ValueLines::sameStep(const Entry& entry, Place parent, bool byKey, std::size_t index,
                          std::string_view key) const {
  if (entry.parent != parent || entry.byKey != byKey)
    return false;
  if (!byKey)
    return entry.step == index;
  return std::string_view(keys_.data() + entry.step, entry.keyLength) == key;
}

// A slot holds a place (plus one, so that 0 is a free slot) above the low
// bits of its step's hash: a probe passes other steps without looking at
// their places, which lie all over memory in a large file.
namespace {
constexpr unsigned kHashBits = 24;
constexpr std::uint64_t kHashMask = (std::uint64_t{1} << kHashBits) - 1;
} // namespace

ValueLines::Place ValueLines::find(Place parent, bool byKey, std::size_t index,
                                   std::string_view key) const {
  if (parent >= places_.size())
    return kNone;
  const Entry& from = places_[parent];
  if (from.children <= kFewChildren) {
    for (Place child = from.firstChild; child != kNone; child = places_[child].nextSibling)
      if (sameStep(places_[child], parent, byKey, index, key))
        return child;
    return kNone;
  }
  std::uint64_t hash = stepHash(parent, byKey, index, key);
  std::size_t mask = table_.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    std::uint64_t held = table_[slot];
    if (held == 0)
      return kNone;
    if ((held & kHashMask) != (hash >> (64 - kHashBits)))
      continue;
    auto place = static_cast<Place>((held >> kHashBits) - 1);
    if (sameStep(places_[place], parent, byKey, index, key))
      return place;
  }
}

std::uint64_t ValueLines::hashOf(Place place) const {
  const Entry& entry = places_[place];
  if (!entry.byKey)
    return stepHash(entry.parent, false, entry.step, {});
  return stepHash(entry.parent, true, 0,
                  std::string_view(keys_.data() + entry.step, entry.keyLength));
}

ValueLines::Place ValueLines::add(Place parent, bool byKey, std::size_t index,
                                  std::string_view key) {
  Entry entry;
  entry.parent = parent;
  entry.byKey = byKey;
  if (byKey) {
    entry.step = keys_.size();
    entry.keyLength = static_cast<std::uint32_t>(key.size());
    keys_.append(key);
  } else {
    entry.step = index;
  }
  Place place = places_.size();
  places_.push_back(entry);
  if (parent == kNone) // the top level is reached by no step
    return place;
  Entry& from = places_[parent];
  places_[place].nextSibling = from.firstChild;
  from.firstChild = place;
  if (from.children > kFewChildren) {
    insert(place);
    return place;
  }
  if (++from.children <= kFewChildren)
    return place;
  // One too many to walk: from now on all of them are in the table.
  for (Place child = from.firstChild; child != kNone; child = places_[child].nextSibling)
    insert(child);
  return place;
}

void ValueLines::insert(Place place) {
  // At most half full, so that a probe meets a free slot soon.
  if (2 * (hashed_ + 1) > table_.size())
    grow();
  store(place, hashOf(place));
  ++hashed_;
}

void ValueLines::store(Place place, std::uint64_t hash) {
  std::size_t mask = table_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  while (table_[slot] != 0)
    slot = (slot + 1) & mask;
  table_[slot] = ((std::uint64_t{place} + 1) << kHashBits) | (hash >> (64 - kHashBits));
}

void ValueLines::grow() {
  std::vector<std::uint64_t> old(table_.size() * 2, 0);
  old.swap(table_);
  for (std::uint64_t held : old)
    if (held != 0) {
      auto place = static_cast<Place>((held >> kHashBits) - 1);
      store(place, hashOf(place));
    }
}

ValueLines::Place ValueLines::member(Place parent, std::string_view key) const {
  return find(parent, true, 0, key);
}

ValueLines::Place ValueLines::element(Place parent, std::size_t index) const {
  return find(parent, false, index, {});
}

ValueLines::Place ValueLines::path(Place from, std::string_view dotted) const {
  Place place = from;
  while (place != kNone && !dotted.empty()) {
    std::size_t dot = dotted.find('.');
    place = member(place, dotted.substr(0, dot));
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
  }
  return place;
}

std::size_t ValueLines::line(Place place, bool first) const {
  if (place >= places_.size())
    return 0;
  return first ? places_[place].first : places_[place].last;
}

} // namespace moxcfg
