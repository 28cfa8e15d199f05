// checkFiles: reads each file as the library does, binds it as its kind,
// runs the rules of its kind and those across the set, and turns the byte
// offsets of the findings into lines and columns.

#include <algorithm>

#include "check/context.h"
#include "check/kind_table.h"
#include "moxparser/check.h"

namespace mox::check {
namespace {

// Lines and columns of many offsets in one pass over the text.
void placeFindings(const std::string& text, const std::string& file, std::vector<RawFinding>& raw,
                   std::vector<Finding>& out) {
  std::stable_sort(raw.begin(), raw.end(),
                   [](const RawFinding& a, const RawFinding& b) { return a.offset < b.offset; });
  TextPosition position;
  std::size_t at = 0;
  for (RawFinding& finding : raw) {
    std::size_t end = std::min(finding.offset, text.size());
    advancePosition(text, at, end, position);
    at = std::max(at, end);
    out.push_back({file, position.line, position.column, finding.severity, finding.rule,
                   std::move(finding.message), std::move(finding.suggestion)});
  }
}

std::vector<std::string> topLevelKeys(const JsonNode& root) {
  std::vector<std::string> keys;
  for (const JsonMember& member : root.members)
    keys.push_back(member.key.substr(0, member.key.find('\0')));
  return keys;
}

bool onlyBlanksOrNuls(const std::string& text, std::size_t from) {
  return text.find_first_not_of(std::string(" \t\r\n\0", 5), from) == std::string::npos;
}

} // namespace

void advancePosition(const std::string& text, std::size_t from, std::size_t to,
                     TextPosition& position) {
  std::size_t end = std::min(to, text.size());
  for (std::size_t i = from; i < end; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      // Continuation bytes belong to the character their lead byte began.
      ++position.column;
    }
  }
}

TextPosition positionOf(const std::string& text, std::size_t offset) {
  TextPosition position;
  advancePosition(text, 0, offset, position);
  return position;
}

std::vector<Finding> checkFiles(const std::vector<Input>& inputs) {
  std::vector<CheckedFile> files;
  // Findings of files that never got bound, in input order.
  std::vector<std::vector<RawFinding>> early(inputs.size());

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    auto add = [&](std::size_t offset, Severity severity, const char* rule, std::string message) {
      early[i].push_back({offset, severity, rule, std::move(message), {}});
    };
    if (!input.readable) {
      add(0, Severity::Error, "unreadable",
          "cannot read the file" + (input.readError.empty() ? "" : ": " + input.readError) +
              "; the library reads it as an empty text and binds nothing");
      continue;
    }
    JsonTree tree = readJsonTree(input.text);
    if (tree.nulOffset != std::string::npos) {
      bool harmless = onlyBlanksOrNuls(input.text, tree.nulOffset);
      add(tree.nulOffset, harmless ? Severity::Warning : Severity::Error, "nul-byte",
          harmless
              ? "the file ends in NUL bytes; the library reads the text only up to the "
                "first of them"
              : "a NUL byte cuts the file here; the library reads the text only up to it "
                "and never sees the " +
                    std::to_string(input.text.size() - tree.nulOffset) + " bytes from here on");
    }
    if (!tree.ok) {
      if (tree.tooDeep)
        add(tree.errorOffset, Severity::Error, "json-depth",
            "the file nests arrays and objects deeper than the " + std::to_string(kMaxJsonDepth) +
                " levels the library reads; it refuses the whole file and binds nothing");
      else
        add(tree.errorOffset, Severity::Error, "json-syntax",
            "not valid JSON: " + tree.errorMessage + " The library binds nothing from the file");
      continue;
    }
    std::optional<Kind> kind = input.kind;
    if (!kind) {
      if (tree.root.type != JsonNode::Type::Object) {
        add(tree.root.offset, Severity::Error, "unknown-kind",
            std::string("cannot tell the kind of this file: its top level is ") +
                jsonTypeName(tree.root) + ", not an object; --kind decides");
        continue;
      }
      Recognition recognition = recogniseKind(topLevelKeys(tree.root));
      if (!recognition.kind) {
        add(tree.root.offset, Severity::Error, "unknown-kind",
            "cannot tell the kind of this file: " + recognition.problem + "; --kind decides");
        continue;
      }
      kind = recognition.kind;
    }
    CheckedFile& file = files.emplace_back(i, *kind, input.file, kindInfo(*kind).schema());
    file.findings = std::move(early[i]);
    early[i].clear();
    bindFile(tree.root, file);
    switch (*kind) {
    case Kind::Nodes:
      checkNodesFile(file);
      break;
    case Kind::Pipeline:
      checkPipelineFile(file);
      break;
    case Kind::Session:
      checkSessionFile(file);
      break;
    case Kind::Propctrl:
      checkPropctrlFile(file);
      break;
    case Kind::Plugin:
    case Kind::Target:
      break;
    }
  }
  checkAcrossFiles(files);

  std::vector<Finding> findings;
  std::size_t next = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (next < files.size() && files[next].index == i)
      placeFindings(inputs[i].text, inputs[i].file, files[next++].findings, findings);
    else
      placeFindings(inputs[i].text, inputs[i].file, early[i], findings);
  }
  return findings;
}

} // namespace mox::check
