// The two output forms of findings: the compilers' one-line form and JSON.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "moxparser/check.h"

namespace mox::check {

std::string formatText(const Finding& finding) {
  std::string out = finding.file;
  out += ':';
  out += std::to_string(finding.line);
  out += ':';
  out += std::to_string(finding.column);
  out += ": ";
  out += severityName(finding.severity);
  out += ": ";
  out += finding.message;
  out += " [";
  out += finding.rule;
  out += ']';
  return out;
}

std::string formatJson(const std::vector<Finding>& findings) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto text = [&](const char* key, const std::string& value) {
    writer.Key(key);
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  writer.StartArray();
  for (const Finding& finding : findings) {
    writer.StartObject();
    text("file", finding.file);
    writer.Key("line");
    writer.Uint64(finding.line);
    writer.Key("column");
    writer.Uint64(finding.column);
    text("severity", severityName(finding.severity));
    text("rule", finding.rule);
    text("message", finding.message);
    if (!finding.suggestion.empty())
      text("suggestion", finding.suggestion);
    writer.EndObject();
  }
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace mox::check
