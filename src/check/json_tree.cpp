#include "check/json_tree.h"

#include <algorithm>
#include <cstring>

#include <rapidjson/reader.h>

#include "moxparser/json_helper.h"
#include "json/json_reader.h"

namespace mox::check {
namespace {

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':';
}

// Builds the tree from the reader's events. The reader works on a copy of
// its stream while it reads a string or a number, so its position cannot be
// asked then; the builder follows the text itself instead. Events come in
// text order, and the reader has already checked each token when its event
// arrives, so finding where a token starts and ends needs no checks.
class TreeBuilder {
public:
  TreeBuilder(const char* text, JsonNode& root) : text_(text), root_(root) {}

  bool Null() { return scalar(JsonNode::Type::Null, 4); }
  bool Bool(bool b) {
    return b ? scalar(JsonNode::Type::True, 4) : scalar(JsonNode::Type::False, 5);
  }
  bool Int(int i) { return integer(i < 0, i < 0 ? 0 - static_cast<uint64_t>(i) : i); }
  bool Uint(unsigned u) { return integer(false, u); }
  bool Int64(int64_t i) { return integer(i < 0, i < 0 ? 0 - static_cast<uint64_t>(i) : i); }
  bool Uint64(uint64_t u) { return integer(false, u); }
  bool Double(double) {
    JsonNode node = number(JsonNode::Type::Fraction);
    if (node.text.find_first_of(".eE") == std::string::npos)
      node.type = JsonNode::Type::BigInteger;
    return attach(std::move(node));
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    JsonNode node;
    node.type = JsonNode::Type::String;
    node.offset = skipString();
    node.text.assign(str, length);
    return attach(std::move(node));
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    keyOffset_ = skipString();
    key_.assign(str, length);
    return true;
  }
  bool StartObject() { return open(JsonNode::Type::Object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(JsonNode::Type::Array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  const detail::DepthGuard& guard() const { return guard_; }

private:
  // The start of the next token; the blanks, commas and colons before it
  // are passed.
  std::size_t next() {
    while (isSeparator(text_[pos_]))
      ++pos_;
    return pos_;
  }

  std::size_t skipString() {
    std::size_t start = next();
    std::size_t at = start + 1;
    while (text_[at] != '"')
      at += text_[at] == '\\' ? 2 : 1;
    pos_ = at + 1;
    return start;
  }

  bool scalar(JsonNode::Type type, std::size_t length) {
    JsonNode node;
    node.type = type;
    node.offset = next();
    pos_ += length;
    return attach(std::move(node));
  }

  JsonNode number(JsonNode::Type type) {
    JsonNode node;
    node.type = type;
    node.offset = next();
    while (std::strchr("+-0123456789.eE", text_[pos_]) != nullptr && text_[pos_] != '\0')
      ++pos_;
    node.text.assign(text_ + node.offset, pos_ - node.offset);
    return node;
  }

  bool integer(bool negative, uint64_t magnitude) {
    JsonNode node = number(JsonNode::Type::Integer);
    node.negative = negative;
    node.magnitude = magnitude;
    return attach(std::move(node));
  }

  bool open(JsonNode::Type type) {
    // The library's limit, checked at the same event as its readers do.
    if (!guard_.enter())
      return false;
    JsonNode node;
    node.type = type;
    node.offset = next();
    ++pos_;
    stack_.push_back({std::move(node), std::move(key_), keyOffset_});
    return true;
  }

  bool close() {
    guard_.leave();
    next();
    ++pos_;
    Open top = std::move(stack_.back());
    stack_.pop_back();
    key_ = std::move(top.key);
    keyOffset_ = top.keyOffset;
    return attach(std::move(top.node));
  }

  bool attach(JsonNode&& node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return true;
    }
    JsonNode& parent = stack_.back().node;
    if (parent.type == JsonNode::Type::Object)
      parent.members.push_back({std::move(key_), keyOffset_, std::move(node)});
    else
      parent.elements.push_back(std::move(node));
    return true;
  }

  // An open container, with the key it will be stored under in its parent.
  struct Open {
    JsonNode node;
    std::string key;
    std::size_t keyOffset;
  };

  const char* text_;
  JsonNode& root_;
  std::vector<Open> stack_;
  std::string key_;
  std::size_t keyOffset_ = 0;
  std::size_t pos_ = 0;
  detail::DepthGuard guard_;
};

} // namespace

JsonTree readJsonTree(const std::string& text) {
  JsonTree tree;
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    tree.nulOffset = nul;
  rapidjson::StringStream stream(text.c_str());
  TreeBuilder builder(text.c_str(), tree.root);
  const JsonStatus status = detail::readJson<detail::kReadFlags>(stream, builder, builder.guard());
  tree.tooDeep = status.tooDeep;
  tree.ok = status.ok();
  if (!tree.ok) {
    tree.errorOffset = status.offset;
    tree.errorCode = status.code;
    tree.errorMessage = status.message();
    tree.root = JsonNode();
  }
  return tree;
}

const char* jsonTypeName(const JsonNode& node) {
  switch (node.type) {
  case JsonNode::Type::Null:
    return "null";
  case JsonNode::Type::False:
    return "false";
  case JsonNode::Type::True:
    return "true";
  case JsonNode::Type::Integer:
  case JsonNode::Type::BigInteger:
    return "an integer";
  case JsonNode::Type::Fraction:
    return "a fraction";
  case JsonNode::Type::String:
    return "a text";
  case JsonNode::Type::Array:
    return "an array";
  case JsonNode::Type::Object:
    return "an object";
  }
  return "a value";
}

// The end of the JSON token that starts at offset: a text with its quotes, a
// number, a literal, an object or array to its closing bracket; of anything
// else, the one character there. The tree's offsets all start tokens of a
// text the reader accepted up to there, so a scan that stops at the text's
// end is enough.
std::size_t tokenEnd(const std::string& text, std::size_t at) {
  std::size_t size = text.size();
  if (at >= size)
    return size;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  char c = text[at];
  if (c == '"') {
    std::size_t i = at + 1;
    while (i < size && text[i] != '"')
      i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, size);
  }
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    for (std::size_t i = at; i < size; ++i) {
      char d = text[i];
      if (d == '"') {
        ++i;
        while (i < size && text[i] != '"')
          i += text[i] == '\\' ? 2 : 1;
      } else if (d == '{' || d == '[') {
        ++depth;
      } else if ((d == '}' || d == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return size;
  }
  std::size_t i = at + 1;
  if (c == '-' || isDigit(c)) {
    while (i < size && (isDigit(text[i]) || std::strchr("+-.eE", text[i]) != nullptr) &&
           text[i] != '\0')
      ++i;
  } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    while (i < size && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')))
      ++i;
  } else {
    // One character, with the continuation bytes of its UTF-8 sequence.
    while (i < size && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      ++i;
  }
  return i;
}

} // namespace mox::check
