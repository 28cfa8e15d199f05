#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "moxparser/json_helper.h"

namespace mox {
namespace {

// Forwards every event to the document and stops the reader once the
// nesting passes the limit. The reader recurses once per level, so stopping
// it there bounds the stack; below the limit it parses exactly as the
// document's own Parse() would.
class DepthLimitedHandler {
public:
  explicit DepthLimitedHandler(rapidjson::Document& doc) : doc_(doc) {}

  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(int64_t i) { return doc_.Int64(i); }
  bool Uint64(uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool copy) {
    return doc_.RawNumber(str, length, copy);
  }
  bool String(const char* str, rapidjson::SizeType length, bool copy) {
    return doc_.String(str, length, copy);
  }
  bool Key(const char* str, rapidjson::SizeType length, bool copy) {
    return doc_.Key(str, length, copy);
  }
  bool StartObject() { return enter() && doc_.StartObject(); }
  bool EndObject(rapidjson::SizeType count) {
    --depth_;
    return doc_.EndObject(count);
  }
  bool StartArray() { return enter() && doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) {
    --depth_;
    return doc_.EndArray(count);
  }

  bool tooDeep() const { return tooDeep_; }

private:
  bool enter() {
    if (++depth_ > kMaxJsonDepth) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }

  rapidjson::Document& doc_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

} // namespace

const char* JsonStatus::message() const {
  if (tooDeep)
    return "The document is nested too deeply.";
  // rapidjson's own text for its codes, "Unknown error." beyond them.
  return rapidjson::GetParseError_En(static_cast<rapidjson::ParseErrorCode>(code));
}

JsonStatus parseJsonText(rapidjson::Document& doc, const std::string& text) {
  JsonStatus status;
  auto generator = [&](rapidjson::Document& target) {
    DepthLimitedHandler handler(target);
    rapidjson::StringStream stream(text.c_str());
    rapidjson::Reader reader;
    rapidjson::ParseResult result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, handler);
    status.code = result.Code();
    status.offset = result.Offset();
    status.tooDeep = handler.tooDeep();
    return !result.IsError();
  };
  doc.Populate(generator);
  if (!status.ok())
    doc.SetNull();
  return status;
}

JsonStatus checkJsonText(const std::string& text) {
  rapidjson::Document doc;
  return parseJsonText(doc, text);
}

} // namespace mox
