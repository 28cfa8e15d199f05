// The slips behind most syntax errors in hand-edited files. The reader says
// what it expected where it stopped; an author needs the slip named, and at
// the character that is wrong, which for a trailing comma or a missing one
// is not where the reader stopped.

#include <rapidjson/error/error.h>

#include <string>

#include "moxparser/check.h"

namespace mox::check {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The offset of the last byte before at that is not a blank, or npos.
std::size_t lastNonBlankBefore(const std::string& text, std::size_t at) {
  // The offset is lowered before the byte is read, so the byte at the starting offset itself is
  // left out and an offset equal to the text's size is allowed. An offset of 0 gives npos at once.
  while (at > 0) {
    --at;
    if (!isBlank(text[at]))
      return at;
  }
  return std::string::npos;
}

std::size_t firstNonBlankFrom(const std::string& text, std::size_t at) {
  while (at < text.size() && isBlank(text[at]))
    ++at;
  return at;
}

bool startsValue(char c) {
  return c == '"' || c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
         c == 'f' || c == 'n';
}

// The last character of a complete value: a text's closing quote, a digit,
// a closing bracket, the last letter of true, false or null.
bool endsValue(char c) {
  return c == '"' || c == '}' || c == ']' || (c >= '0' && c <= '9') || c == 'e' || c == 'l';
}

bool startsName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

} // namespace

// Goes from what needs no error code to what does. The byte-order mark is named wherever the
// reader stopped, a comment or a single quote by the character at the stop, and the other slips by
// the code together with the characters around the stop. Ranges are byte offsets with the end left
// out. An empty result means that no known slip fits.
std::optional<SyntaxMistake> syntaxMistake(const std::string& text, int code,
                                           std::size_t errorOffset) {
  auto found = [](SyntaxSlip slip, std::size_t from, std::size_t to, const char* says) {
    return std::optional<SyntaxMistake>(SyntaxMistake{slip, from, to, says});
  };
  static const char kBom[] = "\xEF\xBB\xBF";
  if (text.compare(0, 3, kBom) == 0)
    return found(SyntaxSlip::ByteOrderMark, 0, 3,
                 "the file begins with a byte-order mark (the bytes EF BB BF), which JSON "
                 "readers refuse; save the file as UTF-8 without a BOM");
  // A text that breaks off has no character at the stop to judge, and the indexing below relies on
  // this return.
  if (errorOffset >= text.size())
    return std::nullopt;
  char at = text[errorOffset];
  char next = errorOffset + 1 < text.size() ? text[errorOffset + 1] : '\0';
  if (at == '/' && (next == '/' || next == '*')) {
    std::size_t end = next == '/' ? text.find('\n', errorOffset) : text.find("*/", errorOffset + 2);
    end = end == std::string::npos ? text.size() : end + (next == '/' ? 0 : 2);
    return found(SyntaxSlip::Comment, errorOffset, end,
                 "a comment: JSON has none, so the comment must go");
  }
  // A single quote after a complete root is left to the switch below, which names only a second
  // object or array there.
  if (at == '\'' && code != rapidjson::kParseErrorDocumentRootNotSingular) {
    // The search stops at the line's end, so a quote never closed on its line marks just itself.
    // With 'abc' at offset 4 the closing quote is at 8 and the range is 4 to 9.
    std::size_t close = text.find_first_of("'\n", errorOffset + 1);
    std::size_t end =
        close != std::string::npos && text[close] == '\'' ? close + 1 : errorOffset + 1;
    return found(SyntaxSlip::SingleQuotes, errorOffset, end,
                 "single quotes: JSON quotes texts and keys with double quotes only");
  }

  // The comma at fault lies before the stop, perhaps lines earlier. In "[1, ]" the reader stops at
  // offset 4 while the comma is at 2, so the range is 2 to 3.
  std::size_t before = lastNonBlankBefore(text, errorOffset);
  char previous = before != std::string::npos ? text[before] : '\0';
  switch (code) {
  case rapidjson::kParseErrorObjectMissName:
    if (at == '}' && previous == ',')
      return found(SyntaxSlip::TrailingComma, before, before + 1,
                   "a trailing comma before \"}\": JSON allows no comma after the last member, so "
                   "this one must go");
    if (startsName(at)) {
      std::size_t end = errorOffset;
      while (end < text.size() && (startsName(text[end]) || (text[end] >= '0' && text[end] <= '9')))
        ++end;
      return found(SyntaxSlip::UnquotedKey, errorOffset, end,
                   "a key without quotes: JSON keys are texts in double quotes");
    }
    break;
  case rapidjson::kParseErrorValueInvalid:
    if (at == ']' && previous == ',')
      return found(SyntaxSlip::TrailingComma, before, before + 1,
                   "a trailing comma before \"]\": JSON allows no comma after the last element, "
                   "so this one must go");
    break;
  case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
    // A member can start only with a double quote, so nothing else here suggests a missing comma.
    // The range is empty and sits right behind the value: in {"a": 1 "b": 2} the stop is at 8, the
    // value ends at 6, and the comma belongs at 7.
    if (at == '"' && endsValue(previous))
      return found(SyntaxSlip::MissingComma, before + 1, before + 1,
                   "a missing comma: the member before this place needs a comma after it");
    break;
  case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
    // Unlike a member, an element may start with any kind of value, hence the wider test.
    if (startsValue(at) && endsValue(previous))
      return found(SyntaxSlip::MissingComma, before + 1, before + 1,
                   "a missing comma: the element before this place needs a comma after it");
    break;
  case rapidjson::kParseErrorDocumentRootNotSingular: {
    // "{...}, {...}" as well as "{...}{...}".
    std::size_t second = at == ',' ? firstNonBlankFrom(text, errorOffset + 1) : errorOffset;
    if (second < text.size() && (text[second] == '{' || text[second] == '[')) {
      // Trailing blanks stay out of the range. The byte at second is not blank, so the search
      // cannot give npos. In "{}, {}" the reader stops at the comma at 2, second is 4 and the end
      // is 6.
      std::size_t end = lastNonBlankBefore(text, text.size()) + 1;
      return found(SyntaxSlip::SecondDocument, second, end,
                   "a second document after the end of the first (two files pasted together?): "
                   "a file holds one JSON value");
    }
    break;
  }
  default:
    break;
  }
  return std::nullopt;
}

} // namespace mox::check
