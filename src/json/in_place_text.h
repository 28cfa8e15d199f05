#pragma once

// The stream the reader binder reads a text without escapes through, in
// place. It is rapidjson's in-place stream that also knows where the text
// ends, so that the reader's two innermost loops (the characters of a
// string, the blanks between tokens) can take eight bytes at a time without
// ever reading past the text: byte by byte they are about half of every
// parse, and the files are mostly names, texts and indentation.
//
// The reader's events, their order and every error offset stay as rapidjson
// gives them byte by byte: a word is taken whole only when none of its bytes
// ends the run, and whatever ends it is left for the reader's own code.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <rapidjson/reader.h>

#include "json/binding_buffers.h"

namespace mox::detail {

class InPlaceText : public rapidjson::InsituStringStream {
public:
  // text[length] must be readable (a std::string's terminating NUL): the
  // reader peeks at it, as at the NUL of any string stream.
  InPlaceText(char* text, std::size_t length)
      : rapidjson::InsituStringStream(text), end_(text + length) {}

  const char* end_;
};

namespace text_words {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Words are taken eight bytes at a time where the first byte is the lowest
// (little-endian machines); elsewhere the loops go byte by byte.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool kByWords = true;
#else
inline constexpr bool kByWords = false;
#endif

inline uint64_t load(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof(word));
  return word;
}

// The high bit of each byte of word below limit (limit at most 128). A
// borrow can set the bit of a byte above one that is below limit as well,
// never of one before it: the lowest bit set is always exact.
constexpr uint64_t belowMask(uint64_t word, unsigned limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}

// The bytes that end a run of plain string characters: the closing quote, an
// escape, and the control characters (a NUL among them), which the reader
// refuses at their own offset.
constexpr bool endsPlainRun(char ch) {
  return ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20;
}

// The same test on every byte of a word (its lowest bit set exact).
constexpr uint64_t plainRunEnds(uint64_t word) {
  return belowMask(word ^ (kOnes * '"'), 1) | belowMask(word ^ (kOnes * '\\'), 1) |
         belowMask(word, 0x20);
}

// How many bytes come before the byte of the lowest bit set in mask.
inline std::size_t bytesBefore(uint64_t mask) {
  return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
}

} // namespace text_words

// Moves past the plain characters of a string from where the reader stands,
// up to the byte that ends the run. In place and without escapes each
// character stays where it is, so there is nothing to copy; once an escape
// has moved the rest of a string back (never on this road, which takes only
// texts without a backslash) the reader's own loop copies them.
inline void skipPlainRun(InPlaceText& in, InPlaceText& out) {
  namespace words = text_words;
  if (in.src_ != out.dst_)
    return;
  const char* const end = in.end_;
  char* at = in.src_;
  if constexpr (words::kByWords) {
    while (end - at >= 8) {
      const uint64_t ends = words::plainRunEnds(words::load(at));
      if (ends != 0) {
        at += words::bytesBefore(ends);
        in.src_ = out.dst_ = at;
        return;
      }
      at += 8;
    }
  }
  while (at < end && !words::endsPlainRun(*at))
    ++at;
  in.src_ = out.dst_ = at;
}

} // namespace mox::detail

namespace rapidjson {

// Copied into the reader's locals as the in-place stream it extends.
template <> struct StreamTraits<mox::detail::InPlaceText> {
  enum { copyOptimization = 1 };
};

// The blanks between tokens. A line's indentation (the spaces after a line
// break) is skipped up to its first other byte in one step, longer runs of
// spaces eight at a time; the single space after a colon costs a test.
template <> inline void SkipWhitespace(mox::detail::InPlaceText& in) {
  namespace words = mox::detail::text_words;
  char* at = in.src_;
  // Every blank is at most a space: most tokens, and every one of a
  // minified file, cost one comparison.
  char ch = *at; // at most end, where the text's NUL stops the run
  if (static_cast<unsigned char>(ch) > ' ')
    return;
  const char* const end = in.end_;
  for (;;) {
    if (ch == ' ') {
      if (words::kByWords && end - at >= 8 && words::load(at) == words::kOnes * ' ')
        at += 8;
      else
        ++at;
    } else if (ch == '\n') {
      // A line's indentation, up to its first other byte.
      ++at;
      if (words::kByWords && end - at >= 8) {
        const uint64_t others = words::load(at) ^ (words::kOnes * ' ');
        at += others == 0 ? 8 : words::bytesBefore(others);
      }
    } else if (ch == '\r' || ch == '\t') {
      ++at;
    } else {
      break;
    }
    ch = *at;
    if (static_cast<unsigned char>(ch) > ' ')
      break;
  }
  in.src_ = at;
}

// The reader calls this before each character of a string it handles itself
// (rapidjson's own version does nothing without its SIMD code).
template <>
template <>
inline void
GenericReader<UTF8<>, UTF8<>, mox::detail::TalliedStackAllocator>::ScanCopyUnescapedString<
    mox::detail::InPlaceText, mox::detail::InPlaceText>(mox::detail::InPlaceText& in,
                                                        mox::detail::InPlaceText& out) {
  mox::detail::skipPlainRun(in, out);
}

} // namespace rapidjson
