#pragma once

// What every JSON reader of the library and of the checker shares: the
// reader's flags, the nesting limit and how a parse's outcome is reported.
// The DOM road (parseJsonText), the reader binder and the checker's tree
// reader all read through these, so that one text gives the same values,
// the same errors at the same offsets and the same refusal of deep nesting
// on every road.
//
// Invariant: the reader never yields a NaN. kReadFlags leaves
// kParseNanAndInfFlag off (asserted below), so every double comes from a
// number written in the text (one just past the largest double reads as an
// infinity, never as a NaN). The reader binder marks the members of a
// reused value tree with a NaN of its own bit pattern, compared bit for
// bit, and relies on no value read from a file ever equalling it.

#include <rapidjson/reader.h>

#include "moxparser/json_helper.h"

namespace mox::detail {

// Spelled out rather than taken from rapidjson's kParseDefaultFlags, which a
// build may redefine (RAPIDJSON_PARSE_DEFAULT_FLAGS): a file must bind, and
// be checked, the same whatever the build and whether or not it holds a
// backslash.
inline constexpr unsigned kReadFlags = rapidjson::kParseNoFlags;

// The same reading of a text without escapes, in place: the same events,
// with each string left in the buffer instead of copied.
inline constexpr unsigned kReadInPlaceFlags = kReadFlags | rapidjson::kParseInsituFlag;

static_assert((kReadFlags & rapidjson::kParseNanAndInfFlag) == 0,
              "the reader binder's reuse marks are NaNs: the reader must never yield one");
static_assert((kReadFlags & rapidjson::kParseNumbersAsStringsFlag) == 0,
              "every handler binds numbers from their number events, not from raw texts");

// Counts the nesting of arrays and objects for a reader's handler: enter()
// at the start of each object or array, leave() at its end. Past
// kMaxJsonDepth levels enter() says no, and the handler returns that to the
// reader, which stops at once: the reader recurses once per level, so this
// bounds its stack, and every reader refuses the same text at the same byte.
class DepthGuard {
public:
  // False, and tooDeep() from then on, when this level is one too many.
  bool enter() {
    if (depth_ == kMaxJsonDepth) {
      tooDeep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  bool tooDeep() const { return tooDeep_; }

private:
  int depth_ = 0;
  bool tooDeep_ = false;
};

// Runs the reader with flags over stream, events to handler, and reports
// the outcome as the library states it: rapidjson's code and offset, or the
// nesting limit that guard enforced.
template <unsigned Flags, class Stream, class Handler>
JsonStatus readJson(Stream& stream, Handler& handler, const DepthGuard& guard) {
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<Flags>(stream, handler);
  JsonStatus status;
  status.code = result.Code();
  status.offset = result.Offset();
  status.tooDeep = guard.tooDeep();
  return status;
}

} // namespace mox::detail
