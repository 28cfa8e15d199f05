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
//     findings is one valid JSON array of as many objects, the SARIF form
//     one valid JSON document, both well-formed UTF-8 whatever bytes the
//     files hold;
//   - the text form of a finding is UTF-8 with no control character but the
//     line end before each note, so that no file can split a message or
//     steer a terminal;
//   - every range (of a finding, its notes and its fixes' edits) lies inside
//     its file, its lines and columns those of its offsets;
//   - a fix's edits are in order and never overlap, and applying a fix (and
//     all safe fixes of a file at once) to a file that the reader accepts
//     gives text that the reader accepts;
//   - what the checker's binder says each key of a file binds (its texts,
//     integers, objects and entries) is what the library binds from the same
//     text into a fresh document, as the file's kind or, when none is given,
//     as every kind. The checker's messages rest on that binding, so it must
//     not drift from the library's. (Value trees are the library's alone.)

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

#include "check/context.h"
#include "check/kind_table.h"
#include "document_entries.h"
#include "fuzz_support.h"
#include "moxparser/check.h"
#include "json/sax_binder.h"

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

// Whether the checker's bound object says what the library bound into
// object, member by member through the table; where is the path so far, and
// on a difference says which member differs.
bool sameBinding(JsonHelper& object, const mox::SchemaInfo& schema,
                 const mox::check::BoundObject& bound, std::string& where) {
  for (std::size_t i = 0; i < schema.count; ++i) {
    const mox::FieldInfo& field = schema.fields[i];
    const mox::check::BoundSlot& slot = bound.slots[i];
    void* member = field.member(object);
    const std::string at = where + "." + field.key;
    bool same = true;
    switch (field.kind) {
    case mox::FieldKind::Text:
      same = slot.text == *static_cast<std::string*>(member);
      break;
    case mox::FieldKind::Integer:
      same = slot.integer == *static_cast<int*>(member);
      break;
    case mox::FieldKind::Object: {
      std::string inner = at;
      if (!sameBinding(*static_cast<JsonHelper*>(member), *field.nested(), *slot.object, inner)) {
        where = inner;
        return false;
      }
      break;
    }
    case mox::FieldKind::TextArray: {
      const auto& items = static_cast<JsonArray<std::string>*>(member)->items;
      same = items.size() == slot.texts.size();
      auto text = slot.texts.begin();
      for (auto item = items.begin(); same && item != items.end(); ++item, ++text)
        same = *item == text->text;
      break;
    }
    case mox::FieldKind::ObjectArray: {
      const std::vector<JsonHelper*> entries =
          moxfuzz::entriesOf(*static_cast<JsonHelper*>(member), *field.nested());
      same = entries.size() == slot.entries.size();
      for (std::size_t e = 0; same && e < entries.size(); ++e) {
        std::string inner = at + "[" + std::to_string(e) + "]";
        if (!sameBinding(*entries[e], *field.nested(), slot.entries[e], inner)) {
          where = inner;
          return false;
        }
      }
      break;
    }
    case mox::FieldKind::Value:
      break; // the checker looks into value trees without binding them
    }
    if (!same) {
      where = at;
      return false;
    }
  }
  return true;
}

// Binds text as kind both ways and requires the same outcome.
template <class Document> void bindsAlike(const std::string& text, mox::check::Kind kind) {
  const mox::check::JsonTree tree = mox::check::readJsonTree(text);
  if (!tree.ok)
    return; // the library binds nothing from it either, and says so in its log
  const mox::SchemaInfo& schema = Document::schema();
  mox::check::CheckedFile file(0, kind, "file", schema);
  mox::check::bindFile(tree.root, file);
  Document document;
  std::string bound = text;
  mox::detail::bindJsonText(document, schema, bound);
  std::string where = mox::check::kindName(kind);
  const bool same = sameBinding(document, schema, file.root, where);
  expect(same, "the checker's binder and the library bind differently", where + " in " + text);
}

void bindsAlike(const std::string& text, mox::check::Kind kind) {
  switch (kind) {
  case mox::check::Kind::Nodes:
    return bindsAlike<NodesRoot>(text, kind);
  case mox::check::Kind::Pipeline:
    return bindsAlike<Pipelie>(text, kind);
  case mox::check::Kind::Session:
    return bindsAlike<sessionroot>(text, kind);
  case mox::check::Kind::Plugin:
    return bindsAlike<pluginRoot>(text, kind);
  case mox::check::Kind::Target:
    return bindsAlike<Target>(text, kind);
  case mox::check::Kind::Propctrl:
    return bindsAlike<Priorityroot>(text, kind);
  }
}

// A range of one of the inputs: inside it, and placed as its offsets are.
void rangeInside(const mox::check::TextRange& range, const std::string& text,
                 const std::string& where) {
  expect(range.offset <= range.endOffset && range.endOffset <= text.size(),
         "range outside its file", where);
  mox::check::TextPosition start = mox::check::positionOf(text, range.offset);
  mox::check::TextPosition end = mox::check::positionOf(text, range.endOffset);
  expect(start.line == range.line && start.column == range.column && end.line == range.endLine &&
             end.column == range.endColumn,
         "a range's lines and columns are not those of its offsets", where);
}

bool readerAccepts(const std::string& text) { return mox::check::readJsonTree(text).ok; }

// The fixes of one finding, on the text of its file.
void checkFixes(const mox::check::Finding& finding, const std::string& text, bool valid,
                const std::string& where) {
  for (const mox::check::Fix& fix : finding.fixes) {
    expect(!fix.title.empty() && fix.title.find('\n') == std::string::npos,
           "a fix without a one-line title", where);
    for (std::size_t e = 0; e < fix.edits.size(); ++e) {
      rangeInside(fix.edits[e].range, text, where);
      if (e > 0)
        expect(fix.edits[e - 1].range.endOffset <= fix.edits[e].range.offset,
               "a fix's edits overlap or are out of order", where);
    }
    mox::check::FixedText fixed = mox::check::applyFixes(text, {&fix});
    expect(fixed.dropped.empty(), "a fix refused on its own", where);
    if (valid)
      expect(readerAccepts(fixed.text), "a fix breaks a file that the reader accepted",
             where + " -> " + fixed.text);
  }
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
  std::vector<bool> valid;
  lines.reserve(inputs.size());
  for (const mox::check::Input& input : inputs) {
    lines.push_back(lineLengths(input.text));
    valid.push_back(readerAccepts(input.text));
  }

  // Each finding's file by its name, and the safe fixes of each file in the
  // order of the findings: looked up once each, as a set of a thousand files
  // with a finding each made a search per finding most of the target's time.
  std::unordered_map<std::string, std::size_t> fileIndex;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    fileIndex.emplace(inputs[i].file, i);
  auto indexOf = [&](const std::string& name) {
    auto found = fileIndex.find(name);
    return found == fileIndex.end() ? inputs.size() : found->second;
  };
  std::vector<std::vector<const mox::check::Fix*>> safeFixes(inputs.size());

  std::size_t previousFile = 0;
  std::size_t previousLine = 0;
  std::size_t previousColumn = 0;
  for (const mox::check::Finding& finding : findings) {
    std::string where = mox::check::formatText(finding);
    if (mox::check::firstBadUtf8(where) != std::string::npos)
      moxfuzz::fail("the text form is not UTF-8", mox::check::printableText(where));
    // One test over the whole text, and the escaped text only on failure: it
    // was built once per byte, which took most of the target's time.
    bool controlFree = std::all_of(where.begin(), where.end(), [](char c) {
      return c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    });
    if (!controlFree)
      moxfuzz::fail("the text form holds a control character", mox::check::printableText(where));
    const std::size_t file = indexOf(finding.file);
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

    rangeInside(finding.range(), inputs[file].text, where);
    for (const mox::check::Related& related : finding.related) {
      const std::size_t at = indexOf(related.file);
      expect(at < inputs.size(), "a note names no input file", where);
      rangeInside(related.range, inputs[at].text, where);
    }
    checkFixes(finding, inputs[file].text, valid[file], where);
    for (const mox::check::Fix& fix : finding.fixes)
      if (fix.safety == mox::check::FixSafety::Safe)
        safeFixes[file].push_back(&fix);
  }

  // All safe fixes of each file at once: what overlaps is dropped, and the
  // rest keeps a file the reader accepted acceptable.
  for (std::size_t file = 0; file < inputs.size(); ++file) {
    const std::vector<const mox::check::Fix*>& safe = safeFixes[file];
    if (safe.empty())
      continue;
    mox::check::FixedText fixed = mox::check::applyFixes(inputs[file].text, safe);
    expect(fixed.applied.size() + fixed.dropped.size() == safe.size(), "fixes lost",
           inputs[file].file);
    if (valid[file] && !readerAccepts(fixed.text))
      moxfuzz::fail("the safe fixes together break a file",
                    inputs[file].text + " -> " + fixed.text);
  }

  mox::check::SarifOptions sarifOptions;
  sarifOptions.root = "/root";
  sarifOptions.currentFolder = "/root/configs";
  std::string sarif = mox::check::formatSarif(findings, sarifOptions);
  rapidjson::Document sarifDoc;
  sarifDoc.Parse<rapidjson::kParseValidateEncodingFlag>(sarif.c_str(), sarif.size());
  expect(!sarifDoc.HasParseError() && sarifDoc.IsObject(), "the SARIF form is not JSON", sarif);

  std::string json = mox::check::formatJson(findings);
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  expect(!doc.HasParseError() && doc.IsArray() && doc.Size() == findings.size(),
         "the JSON form is not one array of the findings", json);

  for (const mox::check::Input& input : inputs) {
    if (kind)
      bindsAlike(input.text, *kind);
    else
      for (const mox::check::KindInfo& info : mox::check::kKinds)
        bindsAlike(input.text, info.kind);
  }
  return 0;
}
