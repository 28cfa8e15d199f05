/*
 * Converts between byte offsets and the editor's positions, and between file URIs and paths. Both
 * position conversions look up a line in the table of line starts, then walk it with characterAt,
 * adding up units in the agreed encoding. The table must match the text, so the constructors and
 * replace rebuild it; an offset worked out before an edit may point elsewhere after it.
 */
#include "lsp/text.h"

#include <algorithm>

#include <moxparser/check.h>

namespace moxlsp {
namespace {

// The bytes and the code point of the UTF-8 sequence at text[i] (capped at
// end). A byte that begins no valid sequence counts as one character of its
// own, as U+FFFD does in the editor.
struct Character {
  std::size_t bytes;
  char32_t codePoint;
};

// The caller must keep i below end, since the lead byte is read unchecked. Its high bits give the
// length, and each further byte adds six bits: E2 82 AC has length 3 and grows from 0x2 to 0x82 to
// 0x20AC.
Character characterAt(const std::string& text, std::size_t i, std::size_t end) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
  if (length <= 1 || i + length > end)
    return {1, length == 1 ? char32_t{lead} : char32_t{0xFFFD}};
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return {1, 0xFFFD};
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses a code point spelt in more bytes than it needs (C0 80 gives 0, below 0x80), one past
  // Unicode's end, and a surrogate.
  if (codePoint < kLeast[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return {1, 0xFFFD};
  return {length, codePoint};
}

std::size_t unitsOf(char32_t codePoint, Encoding encoding) {
  return encoding == Encoding::Utf16 && codePoint >= 0x10000 ? 2 : 1;
}

} // namespace

// "a\r\nb" gives {0, 3}: stepping onto the \n makes the pair one line end. The leading 0 is there
// even for empty text, so positionOf always finds a line.
void Text::index() {
  lineStarts_.assign(1, 0);
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n')
      ++i;
    if (text_[i] == '\n' || text_[i] == '\r')
      lineStarts_.push_back(i + 1);
  }
}

std::size_t Text::offsetOf(const Position& position, Encoding encoding) const {
  if (position.line >= lineStarts_.size())
    return text_.size();
  std::size_t at = lineStarts_[position.line];
  std::size_t end =
      position.line + 1 < lineStarts_.size() ? lineStarts_[position.line + 1] : text_.size();
  // The line's end is before its terminator.
  if (end > at && text_[end - 1] == '\n')
    --end;
  if (end > at && text_[end - 1] == '\r')
    --end;
  std::size_t units = 0;
  while (at < end) {
    Character character = characterAt(text_, at, end);
    std::size_t next = units + unitsOf(character.codePoint, encoding);
    // With a surrogate pair at the line's start, UTF-16 character 1 would need 2 units, so the
    // offset stays at the pair's first byte.
    if (next > position.character)
      break;
    units = next;
    at += character.bytes;
  }
  return at;
}

Position Text::positionOf(std::size_t offset, Encoding encoding) const {
  offset = std::min(offset, text_.size());
  // The first start past the offset is one line too far: for starts {0, 3} and offset 3 it is the
  // table's end, so the line is 2 - 1 = 1.
  auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  Position position;
  position.line = static_cast<std::size_t>(after - lineStarts_.begin()) - 1;
  std::size_t at = lineStarts_[position.line];
  while (at < offset) {
    Character character = characterAt(text_, at, text_.size());
    if (at + character.bytes > offset)
      break;
    position.character += unitsOf(character.codePoint, encoding);
    at += character.bytes;
  }
  return position;
}

void Text::replace(std::size_t from, std::size_t to, const std::string& with) {
  from = std::min(from, text_.size());
  to = std::max(from, std::min(to, text_.size()));
  text_.replace(from, to - from, with);
  index();
}

std::string pathOfUri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0)
    return {};
  std::size_t slash = uri.find('/', scheme.size());
  if (slash == std::string::npos)
    return {};
  std::string host = uri.substr(scheme.size(), slash - scheme.size());
  if (!host.empty() && host != "localhost")
    return {};
  // The query and the fragment are no part of the file's path.
  std::size_t end = uri.find_first_of("?#", slash);
  // Without a query or fragment, end is npos and substr runs to the URI's end.
  std::string path = mox::check::uriPathDecoded(uri.substr(slash, end - slash));
  // A NUL would cut the path short in the system's calls: no such file.
  if (path.find('\0') != std::string::npos)
    return {};
  return path;
}

std::string uriOfPath(const std::string& path) {
  return "file://" + mox::check::uriPathEncoded(path);
}

} // namespace moxlsp
