#include "json/sax_binder.h"

#include <cstdint>

#include <rapidjson/reader.h>

#include "json/binding_rules.h"
#include "json/in_place_text.h"
#include "json/json_reader.h"
#include "json/schema_binder.h"
#include "json/tree_binder.h"

namespace mox::detail {
namespace {

using rapidjson::SizeType;

// The reader's handler. It keeps the nesting within the limit, passes over
// the values that bind nothing (skip_ counts their levels) and gives every
// other event to the tree binder while a value tree is open, else to the
// schema binder. It also puts back each closing quote that parsing in place
// replaced.
class Binder {
public:
  Binder(JsonHelper& root, const SchemaInfo& schema, ReusableEntries* reusable,
         BindingBuffers& buffers, const EntrySink* sink, bool mayHoldNul, bool inPlace)
      : pool_(buffers.pool), trees_(pool_, buffers.trees),
        objects_(root, schema, reusable, trees_, pool_, buffers.objects, sink),
        mayHoldNul_(mayHoldNul), inPlace_(inPlace) {}

  bool Null() { return scalar({JsonType::Null}); }
  bool Bool(bool b) { return scalar({b ? JsonType::True : JsonType::False}); }
  bool Int(int i) { return integer(i); }
  bool Uint(unsigned u) { return integer(u); }
  bool Int64(int64_t i) { return integer(i); }
  bool Uint64(uint64_t u) { return integer(static_cast<int64_t>(u)); }
  bool Double(double d) {
    JsonScalar value{JsonType::Fraction};
    value.number = d;
    return scalar(value);
  }
  bool RawNumber(const char*, SizeType, bool) { return true; } // not with kReadFlags
  bool String(const char* text, SizeType length, bool) {
    JsonScalar value{JsonType::Text};
    value.text = text;
    value.length = textLength(text, length);
    scalar(value);
    restoreQuote(text, length);
    return true;
  }
  bool Key(const char* text, SizeType length, bool) {
    if (skip_ == 0) {
      if (trees_.active())
        trees_.key(text, textLength(text, length));
      else
        objects_.key(text);
    }
    restoreQuote(text, length);
    return true;
  }
  bool StartObject() { return start(true); }
  bool StartArray() { return start(false); }
  bool EndObject(SizeType) { return end(); }
  bool EndArray(SizeType) { return end(); }

  const DepthGuard& guard() const { return guard_; }
  const TreeBinder::Tally& treeTally() const { return trees_.tally(); }

private:
  // Parsing in place ends each text with a NUL where its closing quote was;
  // once the text is bound the quote goes back, so the buffer ends the parse
  // as it began. Only texts without escapes are parsed in place, and their
  // characters stay where they were.
  void restoreQuote(const char* text, SizeType length) const {
    if (inPlace_)
      const_cast<char*>(text)[length] = '"';
  }

  // A text or name of the reader up to its first NUL. Only an escaped
  // \u0000 puts a NUL into one, and a text without that escape needs no
  // search.
  std::size_t textLength(const char* text, SizeType length) const {
    return mayHoldNul_ ? untilNul(text, length) : length;
  }

  bool integer(int64_t value) {
    JsonScalar scalar{JsonType::Integer};
    scalar.bits = static_cast<uint64_t>(value);
    return this->scalar(scalar);
  }

  bool scalar(const JsonScalar& value) {
    if (skip_ > 0)
      return true;
    if (trees_.active())
      trees_.scalar(value);
    else
      objects_.scalar(value);
    return true;
  }

  bool start(bool object) {
    if (!guard_.enter())
      return false;
    if (skip_ > 0)
      ++skip_;
    else if (!(trees_.active() ? trees_.start(object) : objects_.start(object)))
      skip_ = 1;
    return true;
  }

  bool end() {
    guard_.leave();
    if (skip_ > 0)
      --skip_;
    else if (trees_.active())
      trees_.end();
    else
      objects_.end();
    return true;
  }

  NodePool pool_; // before the binders, which hold it
  TreeBinder trees_;
  SchemaBinder objects_;
  const bool mayHoldNul_;
  const bool inPlace_;
  DepthGuard guard_;
  int skip_ = 0; // levels of a value being skipped
};

} // namespace

bool bindJsonText(JsonHelper& root, const SchemaInfo& schema, std::string& text,
                  BindingBuffers& buffers, ReusableEntries* reusable, const EntrySink* sink) {
  Rollback rollback(root, schema, buffers.rollback);
  // A text without a backslash holds no escape: the reader can parse it in
  // place, without copying every string it meets, and give the same events.
  const bool inPlace = text.find('\\') == std::string::npos;
  Binder binder(root, schema, reusable, buffers, sink,
                !inPlace && text.find("\\u0000") != std::string::npos, inPlace);
  JsonStatus status;
  if (inPlace) {
    InPlaceText stream(text.data(), text.size());
    status = readJson<kReadInPlaceFlags>(stream, binder, binder.guard(), *buffers.reader);
  } else {
    rapidjson::StringStream stream(text.c_str());
    status = readJson<kReadFlags>(stream, binder, binder.guard(), *buffers.reader);
  }
  if (reusable != nullptr)
    reusable->count(binder.treeTally().hits, binder.treeTally().misses);
  if (!status.ok()) {
    logLoadFailure(status);
    rollback.restore();
  }
  return status.ok();
}

void bindJsonText(JsonHelper& root, const SchemaInfo& schema, std::string& text) {
  BorrowedBuffers buffers;
  bindJsonText(root, schema, text, *buffers);
}

} // namespace mox::detail
