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

#include <cstring>
#include <string>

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

// A negative exponent of ten digits or more is where the reader's number
// arithmetic goes wrong: it adds the exponent to the count of fraction
// digits in an int, which overflows for a text such as
// "0.0000000001e-2147483640", and then indexes its table of powers of ten
// with the wrapped sum. Such an exponent is a billion or more, so the
// number is a zero of its sign whatever its digits (a text would need a
// billion digits to say otherwise), and the reader gives exactly that for
// an exponent of 999999999, which its arithmetic holds.

// Whether text (up to its NUL) holds "e-" or "E-" followed by ten digits:
// the only texts that need their numbers read with clampExponent. A
// search for '-' is cheap beside reading, and finds nothing in most files.
inline bool mayOverflowExponent(const char* text) {
  for (const char* p = std::strchr(text, '-'); p != nullptr; p = std::strchr(p + 1, '-')) {
    if (p == text || (p[-1] != 'e' && p[-1] != 'E'))
      continue;
    int digits = 0;
    while (digits < 10 && p[1 + digits] >= '0' && p[1 + digits] <= '9')
      ++digits;
    if (digits == 10)
      return true;
  }
  return false;
}

// The text of one JSON number with a negative exponent of a billion or more
// (leading zeros aside) written as 999999999: the same value, within the
// reader's arithmetic. Any other number is left as it is.
inline void clampExponent(std::string& number) {
  const std::size_t e = number.find_first_of("eE");
  if (e == std::string::npos || e + 1 >= number.size() || number[e + 1] != '-')
    return;
  std::size_t first = e + 2;
  while (first < number.size() && number[first] == '0')
    ++first;
  if (number.size() - first >= 10)
    number.replace(e + 2, std::string::npos, "999999999");
}

// Passes every reader event on to target unchanged: the base of a handler
// that changes a few events and forwards the rest (its own methods hide
// these, and the reader calls the handler's type directly).
template <class Target> class ForwardingHandler {
public:
  explicit ForwardingHandler(Target& target) : target_(target) {}

  bool Null() { return target_.Null(); }
  bool Bool(bool b) { return target_.Bool(b); }
  bool Int(int i) { return target_.Int(i); }
  bool Uint(unsigned u) { return target_.Uint(u); }
  bool Int64(int64_t i) { return target_.Int64(i); }
  bool Uint64(uint64_t u) { return target_.Uint64(u); }
  bool Double(double d) { return target_.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return target_.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return target_.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return target_.Key(text, length, copy);
  }
  bool StartObject() { return target_.StartObject(); }
  bool EndObject(rapidjson::SizeType count) { return target_.EndObject(count); }
  bool StartArray() { return target_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) { return target_.EndArray(count); }

protected:
  Target& target_;
};

// The events of a number's own text, passed on to the handler of the text
// it was read from.
template <class Handler>
struct NumberEvents : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NumberEvents<Handler>> {
  explicit NumberEvents(Handler& handler) : handler_(handler) {}
  bool Int(int i) { return handler_.Int(i); }
  bool Uint(unsigned u) { return handler_.Uint(u); }
  bool Int64(int64_t i) { return handler_.Int64(i); }
  bool Uint64(uint64_t u) { return handler_.Uint64(u); }
  bool Double(double d) { return handler_.Double(d); }

  Handler& handler_;
};

// Passes every event on to handler, numbers read from their texts with
// clampExponent first: a reading with kParseNumbersAsStringsFlag through
// this gives handler exactly the events of a plain reading, without the
// reader's arithmetic ever seeing an exponent it cannot hold. Flags are
// the outer reading's, for the same conversion of each number.
template <unsigned Flags, class Handler> class ClampedNumbers : public ForwardingHandler<Handler> {
public:
  using ForwardingHandler<Handler>::ForwardingHandler;

  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    std::string number(text, length);
    clampExponent(number);
    NumberEvents<Handler> events(this->target_);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(number.c_str());
    // The outer reading has already refused every malformed or too large
    // number, so this fails only when handler refuses the value.
    return !reader.Parse<Flags & ~rapidjson::kParseInsituFlag>(stream, events).IsError();
  }
};

// Runs the reader with flags over stream, events to handler, and reports
// the outcome as the library states it: rapidjson's code and offset, or the
// nesting limit that guard enforced. stream is a string stream (plain or in
// place) over a NUL-terminated text. reader is a rapidjson reader, kept
// between texts by a caller that keeps its stack.
template <unsigned Flags, class Stream, class Handler, class Reader>
JsonStatus readJson(Stream& stream, Handler& handler, const DepthGuard& guard, Reader& reader) {
  rapidjson::ParseResult result;
  if (mayOverflowExponent(stream.src_)) {
    ClampedNumbers<Flags, Handler> clamped(handler);
    result = reader.template Parse<Flags | rapidjson::kParseNumbersAsStringsFlag>(stream, clamped);
  } else {
    result = reader.template Parse<Flags>(stream, handler);
  }
  JsonStatus status;
  status.code = result.Code();
  status.offset = result.Offset();
  status.tooDeep = guard.tooDeep();
  return status;
}

template <unsigned Flags, class Stream, class Handler>
JsonStatus readJson(Stream& stream, Handler& handler, const DepthGuard& guard) {
  rapidjson::Reader reader;
  return readJson<Flags>(stream, handler, guard, reader);
}

} // namespace mox::detail
