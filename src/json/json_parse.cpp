#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "moxparser/json_helper.h"
#include "json/json_reader.h"

namespace mox {
namespace {

// Forwards every event to the document and stops the reader once the
// nesting passes the limit; below it the document is what its own Parse()
// with the library's reader flags would build.
class DepthLimitedHandler : public detail::ForwardingHandler<rapidjson::Document> {
public:
  using ForwardingHandler::ForwardingHandler;

  bool StartObject() { return guard_.enter() && target_.StartObject(); }
  bool EndObject(rapidjson::SizeType count) {
    guard_.leave();
    return target_.EndObject(count);
  }
  bool StartArray() { return guard_.enter() && target_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) {
    guard_.leave();
    return target_.EndArray(count);
  }

  const detail::DepthGuard& guard() const { return guard_; }

private:
  detail::DepthGuard guard_;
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
    status = detail::readJson<detail::kReadFlags>(stream, handler, handler.guard());
    return status.ok();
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
