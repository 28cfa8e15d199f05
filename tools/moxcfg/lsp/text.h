#pragma once

// A document's text as the editor addresses it: lines (ended by \n, \r\n or
// \r, as the protocol counts them) and characters counted in UTF-16 code
// units or in code points, whichever the client and the server agreed on;
// edits by such ranges; file URIs.

#include <cstddef>
#include <string>
#include <vector>

namespace moxlsp {

enum class Encoding { Utf16, Utf32 };

struct Position {
  std::size_t line = 0;
  std::size_t character = 0;
};

class Text {
public:
  Text() { index(); }
  explicit Text(std::string text) : text_(std::move(text)) { index(); }

  const std::string& str() const { return text_; }

  // The byte offset of a position. A line past the last is the end of the
  // text; a character past its line's end is that end (the protocol asks
  // for both); one inside a character (half of a surrogate pair, say) is
  // that character's start.
  std::size_t offsetOf(const Position& position, Encoding encoding) const;
  // The position of a byte offset (capped at the size); an offset inside a
  // character's bytes is that character's start.
  Position positionOf(std::size_t offset, Encoding encoding) const;

  // Replaces the bytes [from, to) (both capped at the size, to at least from).
  void replace(std::size_t from, std::size_t to, const std::string& with);

private:
  void index();

  std::string text_;
  std::vector<std::size_t> lineStarts_; // byte offset of each line's start
};

// The file path of a file: URI, percent escapes decoded; empty for any other
// URI or one with a host other than localhost.
std::string pathOfUri(const std::string& uri);
// The file: URI of an absolute path.
std::string uriOfPath(const std::string& path);

} // namespace moxlsp
