// Takes any bytes as one or more configuration files and checks them as one
// set. The first byte picks the kind given for every file (or none, so that
// it is told from the keys); the rest is split at each 0x1E byte into files.
//
// What must hold whatever the bytes are:
//   - nothing crashes, leaks or trips a sanitizer;
//   - every finding names one of the files, and its line and column lie
//     inside that file's text (the column at most one past its line's end);
//   - findings come ordered by file, then line and column;
//   - every finding has a rule and a message, and the JSON form of the
//     findings is one valid JSON array of as many objects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "moxparser/check.h"

namespace {

using moxfuzz::expect;

// The length in characters of each line of text (UTF-8 continuation bytes
// belong to their lead byte), as the checker counts columns.
std::vector<std::size_t> lineLengths(const std::string& text) {
  std::vector<std::size_t> lengths(1, 0);
  for (char c : text) {
    if (c == '\n')
      lengths.push_back(0);
    else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++lengths.back();
  }
  return lengths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  std::optional<mox::check::Kind> kind;
  if (data[0] < 6)
    kind = static_cast<mox::check::Kind>(data[0]);
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<mox::check::Input> inputs;
  std::size_t start = 0;
  while (true) {
    std::size_t end = bytes.find('\x1E', start);
    mox::check::Input input;
    input.file = "file" + std::to_string(inputs.size());
    input.text = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    input.kind = kind;
    inputs.push_back(std::move(input));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }

  std::vector<mox::check::Finding> findings = mox::check::checkFiles(inputs);
  std::vector<std::vector<std::size_t>> lines;
  lines.reserve(inputs.size());
  for (const mox::check::Input& input : inputs)
    lines.push_back(lineLengths(input.text));

  std::size_t previousFile = 0;
  std::size_t previousLine = 0;
  std::size_t previousColumn = 0;
  for (const mox::check::Finding& finding : findings) {
    std::string where = mox::check::formatText(finding);
    std::size_t file = 0;
    while (file < inputs.size() && inputs[file].file != finding.file)
      ++file;
    expect(file < inputs.size(), "a finding names no input file", where);
    const std::vector<std::size_t>& lengths = lines[file];
    expect(finding.line >= 1 && finding.line <= lengths.size(), "line outside the file", where);
    expect(finding.column >= 1 && finding.column <= lengths[finding.line - 1] + 1,
           "column outside its line", where);
    expect(!finding.rule.empty() && !finding.message.empty(), "finding without rule or message",
           where);
    bool ordered = file > previousFile ||
                   (file == previousFile &&
                    (finding.line > previousLine ||
                     (finding.line == previousLine && finding.column >= previousColumn)));
    expect(ordered, "findings out of order", where);
    previousFile = file;
    previousLine = finding.line;
    previousColumn = finding.column;
  }

  std::string json = mox::check::formatJson(findings);
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  expect(!doc.HasParseError() && doc.IsArray() && doc.Size() == findings.size(),
         "the JSON form is not one array of the findings", json);
  return 0;
}
