// The two output forms of findings: the compilers' form (a finding's line,
// then its notes) and JSON.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "moxparser/check.h"

namespace mox::check {
namespace {

std::string place(const std::string& file, std::size_t line, std::size_t column) {
  return file + ':' + std::to_string(line) + ':' + std::to_string(column) + ": ";
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeText(JsonWriter& writer, const char* key, const std::string& value) {
  writer.Key(key);
  // A file name, a fix's replacement or a text that slipped past quoting
  // may hold bytes that are not UTF-8; a JSON reader must still decode the
  // whole output.
  std::string valid = wellFormedUtf8(value);
  writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

void writeNumber(JsonWriter& writer, const char* key, std::size_t value) {
  writer.Key(key);
  writer.Uint64(value);
}

// "line", "column", "end_line", "end_column"; with offsets, "offset" and
// "end_offset" before them.
void writeRange(JsonWriter& writer, const TextRange& range, bool offsets) {
  if (offsets) {
    writeNumber(writer, "offset", range.offset);
    writeNumber(writer, "end_offset", range.endOffset);
  }
  writeNumber(writer, "line", range.line);
  writeNumber(writer, "column", range.column);
  writeNumber(writer, "end_line", range.endLine);
  writeNumber(writer, "end_column", range.endColumn);
}

} // namespace

std::string formatText(const Finding& finding) {
  std::string out = place(finding.file, finding.line, finding.column);
  out += severityName(finding.severity);
  out += ": ";
  out += finding.message;
  out += " [";
  out += finding.rule;
  out += ']';
  for (const Related& related : finding.related) {
    out += '\n';
    out += place(related.file, related.range.line, related.range.column);
    out += "note: ";
    out += related.message;
  }
  return out;
}

std::string formatJson(const std::vector<Finding>& findings) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartArray();
  for (const Finding& finding : findings) {
    writer.StartObject();
    // The first keys are those scripts matched before ranges came.
    writeText(writer, "file", finding.file);
    writeNumber(writer, "line", finding.line);
    writeNumber(writer, "column", finding.column);
    writeText(writer, "severity", severityName(finding.severity));
    writeText(writer, "rule", finding.rule);
    writeText(writer, "message", finding.message);
    if (!finding.suggestion.empty())
      writeText(writer, "suggestion", finding.suggestion);
    writeNumber(writer, "end_line", finding.endLine);
    writeNumber(writer, "end_column", finding.endColumn);
    writeNumber(writer, "offset", finding.offset);
    writeNumber(writer, "end_offset", finding.endOffset);
    writer.Key("related");
    writer.StartArray();
    for (const Related& related : finding.related) {
      writer.StartObject();
      writeText(writer, "file", related.file);
      writeRange(writer, related.range, false);
      writeText(writer, "message", related.message);
      writer.EndObject();
    }
    writer.EndArray();
    writer.Key("fixes");
    writer.StartArray();
    for (const Fix& fix : finding.fixes) {
      writer.StartObject();
      writeText(writer, "title", fix.title);
      writeText(writer, "safety", fixSafetyName(fix.safety));
      writer.Key("edits");
      writer.StartArray();
      for (const TextEdit& edit : fix.edits) {
        writer.StartObject();
        writeRange(writer, edit.range, true);
        writeText(writer, "replacement", edit.replacement);
        writer.EndObject();
      }
      writer.EndArray();
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace mox::check
