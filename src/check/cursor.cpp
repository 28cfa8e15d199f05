// Where the cursor is in a file being typed: a scan of the text that takes
// brackets, texts, colons and commas as they come and never gives up, so
// that a half-written key or a missing bracket further on still leaves the
// cursor in its object.

#include <cstring>
#include <map>

#include "check/author_terms.h"
#include "check/key_descriptions.h"
#include "check/kind_table.h"
#include "moxparser/check_outline.h"

namespace mox::check {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the text that starts with the quote at i: past its closing
// quote, or at the line's end (a text cannot span lines) or the text's end
// when it has none yet.
std::size_t textEnd(const std::string& text, std::size_t i, bool& closed) {
  closed = false;
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      closed = true;
      return i + 1;
    } else if (text[i] == '\n' || text[i] == '\r') {
      return i;
    }
  }
  return text.size();
}

// The end of a number or literal.
std::size_t wordEnd(const std::string& text, std::size_t i) {
  while (i < text.size() && !isBlank(text[i]) && std::strchr(",:{}[]\"", text[i]) == nullptr)
    ++i;
  return i;
}

// One open object or array on the way to the cursor.
struct Frame {
  bool object = true;
  const SchemaInfo* schema = nullptr;       // object: its class, when known
  const FieldInfo* field = nullptr;         // array: the member it binds, when known
  std::string heldBy;                       // the key whose value (or whose array's element) it is
  bool entry = false;                       // an array's element, or inside one
  bool expectingKey = true;                 // object: a key may come next
  bool afterColon = false;                  // object: the value of key comes next
  std::string key;                          // object: the last key read
  std::vector<std::string> keys;            // object: its keys, so far
  std::map<std::string, std::string> texts; // object: its members' texts, so far
};

std::string contentOf(const std::string& text, std::size_t from, std::size_t to, bool closed) {
  std::size_t end = closed ? to - 1 : to;
  return end > from + 1 ? text.substr(from + 1, end - from - 1) : std::string();
}

// A frame for the object or array opened as the next value in parent.
Frame opened(const Frame* parent, bool object) {
  Frame frame;
  frame.object = object;
  if (parent == nullptr)
    return frame;
  const FieldInfo* field = nullptr;
  frame.entry = parent->entry || !parent->object;
  if (parent->object) {
    frame.heldBy = parent->key;
    if (parent->schema != nullptr && parent->afterColon)
      field = parent->schema->find(parent->key.c_str());
    if (field != nullptr && object && field->kind == FieldKind::Object)
      frame.schema = field->nested();
    if (field != nullptr && !object &&
        (field->kind == FieldKind::TextArray || field->kind == FieldKind::ObjectArray))
      frame.field = field;
  } else {
    frame.heldBy = parent->heldBy;
    if (object && parent->field != nullptr && parent->field->kind == FieldKind::ObjectArray)
      frame.schema = parent->field->nested();
  }
  return frame;
}

// The value that comes after a frame's current state has been read: the
// object waits for a comma.
void valueRead(Frame& frame) {
  if (frame.object) {
    frame.afterColon = false;
    frame.expectingKey = false;
  }
}

KeyInfo keyInfo(const SchemaInfo& owner, const FieldInfo& field, bool inEntry) {
  KeyInfo info;
  info.missing = staysAs(owner, field, inEntry);
  info.key = field.key;
  info.type = keyType(owner, field);
  info.description = keyDescription(owner, field);
  std::string value;
  switch (field.kind) {
  case FieldKind::Text:
    value = "\"$1\"";
    break;
  case FieldKind::Integer:
    value = "${1:0}";
    break;
  case FieldKind::Object:
    value = "{$1}";
    break;
  case FieldKind::TextArray:
  case FieldKind::ObjectArray:
    value = "[$1]";
    break;
  case FieldKind::Value:
    value = "$1";
    break;
  }
  info.snippet = std::string("\"") + field.key + "\": " + value;
  return info;
}

// The keys of the object whose members start at from (just past its
// opening bracket, or anywhere at its own level): those read from there to
// its closing bracket, and the texts among their values.
void scanRestOfObject(const std::string& text, std::size_t from, Frame& frame,
                      std::vector<std::string>& keys, bool keyFirst = false) {
  int depth = 0;
  bool keyNext = keyFirst;
  std::string key;
  bool afterColon = false;
  for (std::size_t i = from; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      bool closed = false;
      std::size_t end = textEnd(text, i, closed);
      if (depth == 0 && keyNext) {
        key = contentOf(text, i, end, closed);
        keys.push_back(key);
        keyNext = false;
      } else if (depth == 0 && afterColon) {
        frame.texts.emplace(key, contentOf(text, i, end, closed));
        afterColon = false;
      }
      i = end;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth-- == 0)
        return;
    } else if (depth == 0 && c == ',') {
      keyNext = true;
      afterColon = false;
    } else if (depth == 0 && c == ':') {
      afterColon = true;
    }
    ++i;
  }
}

ValueRole roleOf(const SchemaInfo* schema, const std::string& key, const Frame* parent,
                 std::optional<Kind> kind) {
  if (schema == nullptr)
    return ValueRole::None;
  if (schema == &DirectionAttr::schema()) {
    if (key == "name")
      return ValueRole::NodeOfPipeline;
    if (key == "port" && parent != nullptr)
      return parent->key == "from" ? ValueRole::OutputPort
             : parent->key == "to" ? ValueRole::InputPort
                                   : ValueRole::None;
  }
  if (schema == &Pipelie::schema() && key == "rootNodes")
    return ValueRole::NodeOfPipeline;
  if (schema == &Nodes::schema() && key == "id" && kind == Kind::Pipeline)
    return ValueRole::CatalogueNode;
  if (schema == &session::schema() && key == "pipeline")
    return ValueRole::PipelineName;
  if (schema == &stream_list::schema() && key == "dir")
    return ValueRole::StreamDirection;
  if (schema == &stream_list::schema() && key == "formats")
    return ValueRole::StreamFormat;
  if (schema == &bypass_list::schema() && key == "type")
    return ValueRole::SceneName;
  if (schema == &test_list::schema() && key == "type")
    return ValueRole::PerformanceModeName;
  return ValueRole::None;
}

// The top-level keys of a text that may not be valid JSON, and the texts
// among their values.
Frame topLevel(const std::string& text, std::vector<std::string>& keys) {
  Frame frame;
  std::size_t open = text.find('{');
  if (open != std::string::npos)
    scanRestOfObject(text, open + 1, frame, keys, true);
  return frame;
}

} // namespace

TextSummary summaryOfText(const std::string& text) {
  std::vector<std::string> keys;
  Frame frame = topLevel(text, keys);
  TextSummary summary;
  summary.kind = recogniseKind(keys).kind;
  summary.configuration = showsConfiguration(keys);
  auto name = frame.texts.find("name");
  if (name != frame.texts.end())
    summary.name = name->second;
  return summary;
}

CursorPlace placeAt(const std::string& text, std::size_t offset, std::optional<Kind> kind) {
  CursorPlace place;
  offset = std::min(offset, text.size());
  place.offset = place.endOffset = offset;
  if (!kind)
    kind = summaryOfText(text).kind;
  place.kind = kind;

  std::vector<Frame> stack;
  std::size_t tokenStart = offset;
  bool inToken = false;
  bool tokenClosed = false;
  for (std::size_t i = 0; i < offset;) {
    char c = text[i];
    Frame* top = stack.empty() ? nullptr : &stack.back();
    if (c == '"') {
      bool closed = false;
      std::size_t end = textEnd(text, i, closed);
      // The cursor inside the quotes, or just past an unclosed text.
      if (end > offset || (end == offset && !closed)) {
        tokenStart = i;
        place.endOffset = end;
        tokenClosed = closed;
        inToken = true;
        break;
      }
      std::string content = contentOf(text, i, end, closed);
      if (top != nullptr && top->object && top->expectingKey) {
        top->key = content;
        top->keys.push_back(content);
        top->expectingKey = false;
      } else if (top != nullptr) {
        if (top->object)
          top->texts.emplace(top->key, content);
        valueRead(*top);
      }
      i = end;
      continue;
    }
    if (c == '{' || c == '[') {
      Frame frame = opened(top, c == '{');
      if (top == nullptr && c == '{' && kind)
        frame.schema = &kindInfo(*kind).schema();
      stack.push_back(std::move(frame));
    } else if (c == '}' || c == ']') {
      if (!stack.empty())
        stack.pop_back();
      if (!stack.empty())
        valueRead(stack.back());
    } else if (c == ':') {
      if (top != nullptr && top->object)
        top->afterColon = true;
    } else if (c == ',') {
      if (top != nullptr && top->object) {
        top->expectingKey = true;
        top->afterColon = false;
      }
    } else if (!isBlank(c)) {
      std::size_t end = wordEnd(text, i);
      if (end >= offset) {
        tokenStart = i;
        place.endOffset = end;
        inToken = true;
        break;
      }
      if (top != nullptr)
        valueRead(*top);
      i = end;
      continue;
    }
    ++i;
  }
  if (stack.empty())
    return place;
  Frame& top = stack.back();
  const Frame* parent = stack.size() > 1 ? &stack[stack.size() - 2] : nullptr;
  if (inToken) {
    place.offset = tokenStart;
    place.inText = text[tokenStart] == '"';
  }
  // A word after a key and no colon yet is taken as the key's value being
  // typed only after the colon; before it, the cursor is still on the key.
  if (top.object) {
    const SchemaInfo* schema = top.schema;
    std::vector<std::string> keys;
    scanRestOfObject(text, place.endOffset, top, keys);
    bool onKey = top.expectingKey || (!top.afterColon && !inToken);
    if (onKey) {
      place.at = CursorPlace::At::Key;
      if (schema == nullptr)
        return place;
      std::string typed = inToken && place.inText
                              ? contentOf(text, place.offset, place.endOffset, tokenClosed)
                              : std::string();
      for (const FieldInfo& field : *schema) {
        bool has = false;
        for (const std::string& key : keys)
          has = has || key == field.key;
        for (const std::string& key : top.keys)
          has = has || key == field.key;
        if (typed == field.key && place.inText)
          place.key = keyInfo(*schema, field, top.entry);
        if (!has)
          place.keys.push_back(keyInfo(*schema, field, top.entry));
      }
      return place;
    }
    place.at = CursorPlace::At::Value;
    if (schema == nullptr)
      return place;
    if (const FieldInfo* field = schema->find(top.key.c_str()))
      place.key = keyInfo(*schema, *field, top.entry);
    place.role = roleOf(schema, top.key, parent, kind);
    auto name = top.texts.find("name");
    if (name != top.texts.end())
      place.endNode = name->second;
    return place;
  }
  // An element of an array: of the key that holds the array.
  place.at = CursorPlace::At::Value;
  const Frame* owner = parent;
  if (owner == nullptr || !owner->object || owner->schema == nullptr)
    return place;
  if (const FieldInfo* field = owner->schema->find(top.heldBy.c_str()))
    place.key = keyInfo(*owner->schema, *field, owner->entry);
  place.role = roleOf(owner->schema, top.heldBy,
                      stack.size() > 2 ? &stack[stack.size() - 3] : nullptr, kind);
  return place;
}

} // namespace mox::check
