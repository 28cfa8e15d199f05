// Texts from a file made safe to show: on a terminal, in one line, and as
// well-formed UTF-8 whatever bytes the file holds.

#include <string>
#include <string_view>

#include "moxparser/check.h"

namespace mox::check {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at text[at] (shortest form,
// no surrogate, at most U+10FFFF), or 0 when the byte there starts none.
std::size_t sequenceLength(std::string_view text, std::size_t at, unsigned& code) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned lowest = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length)
    return 0;
  code = lead & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

} // namespace

std::size_t firstBadUtf8(std::string_view text) {
  unsigned code = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = sequenceLength(text, at, code);
    if (length == 0)
      return at;
    at += length;
  }
  return std::string_view::npos;
}

std::string wellFormedUtf8(std::string_view text) {
  std::size_t bad = firstBadUtf8(text);
  if (bad == std::string_view::npos)
    return std::string(text);
  std::string out(text.substr(0, bad));
  unsigned code = 0;
  for (std::size_t at = bad; at < text.size();) {
    std::size_t length = sequenceLength(text, at, code);
    if (length == 0) {
      out += "\xEF\xBF\xBD"; // U+FFFD for each byte that is not UTF-8
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string printableText(std::string_view text, bool escapeQuotes) {
  std::string out;
  out.reserve(text.size());
  unsigned code = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = sequenceLength(text, at, code);
    auto byte = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      appendByteEscape(out, byte); // not UTF-8: the byte's value, never the raw byte
      ++at;
      continue;
    }
    if (code == '\\' || (escapeQuotes && code == '"')) {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x20 || code == 0x7F) {
      appendByteEscape(out, byte);
    } else if (code >= 0x80 && code < 0xA0) {
      // The C1 controls: some terminals take U+009B as the start of an
      // escape sequence, as they take ESC [.
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0xF];
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

} // namespace mox::check
