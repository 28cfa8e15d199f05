// The two output forms of findings: the compilers' form (a finding's line,
// then its notes) and JSON.

#include <set>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "moxparser/check.h"

namespace mox::check {
namespace {

// A file's name may come from a folder that was walked, not from the user:
// escaped like the texts of the files, so that it cannot steer a terminal.
std::string place(const std::string& file, std::size_t line, std::size_t column) {
  return printableText(file) + ':' + std::to_string(line) + ':' + std::to_string(column) + ": ";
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

std::string formatText(const Finding& finding) { return formatText(finding, false); }

std::string formatText(const Finding& finding, bool colour) {
  // The colours compilers use: the place bold, an error bold red, a warning
  // bold magenta, a note bold cyan.
  auto paint = [colour](const char* code, const std::string& text) {
    return colour ? std::string("\x1b[") + code + "m" + text + "\x1b[0m" : text;
  };
  auto label = [&](Severity severity) {
    return paint(severity == Severity::Error ? "1;31" : "1;35",
                 std::string(severityName(severity)) + ":");
  };
  std::string out = paint("1", place(finding.file, finding.line, finding.column));
  out += label(finding.severity);
  out += ' ';
  out += finding.message;
  out += " [";
  out += finding.rule;
  out += ']';
  for (const Related& related : finding.related) {
    out += '\n';
    out += paint("1", place(related.file, related.range.line, related.range.column));
    out += paint("1;36", "note:");
    out += ' ';
    out += related.message;
  }
  return out;
}

std::string formatSummary(const std::vector<Finding>& findings, std::size_t checked, bool colour) {
  std::size_t errors = 0;
  std::set<std::string> files;
  for (const Finding& finding : findings) {
    errors += finding.severity == Severity::Error ? 1 : 0;
    files.insert(finding.file);
  }
  std::size_t warnings = findings.size() - errors;
  if (findings.empty())
    return {};
  auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string counts;
  if (errors > 0)
    counts = count(errors, "error", "errors");
  if (warnings > 0)
    counts += (counts.empty() ? "" : " and ") + count(warnings, "warning", "warnings");
  if (colour)
    counts = std::string("\x1b[1;") + (errors > 0 ? "31" : "35") + "m" + counts + "\x1b[0m";
  if (checked <= files.size())
    return counts + " in " + count(files.size(), "file", "files");
  return counts + " in " + std::to_string(files.size()) + " of " + count(checked, "file", "files");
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
