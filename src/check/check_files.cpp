// checkFiles: reads each file as the library does, binds it as its kind,
// runs the rules of its kind and those across the set, and turns the byte
// offsets of the findings into lines and columns.

#include <algorithm>
#include <cstring>

#include "check/context.h"
#include "check/kind_table.h"
#include "moxparser/check.h"

namespace mox::check {
namespace {

// The positions of every offset that the findings of one file ask for,
// found in one pass over the text.
class Placer {
public:
  explicit Placer(const std::string& text) : text_(text) {}

  // Resolves a span to offsets inside the text and asks for them.
  std::pair<std::size_t, std::size_t> want(const Span& span) {
    std::size_t begin = std::min(span.begin, text_.size());
    std::size_t end = span.end == kTokenEnd ? tokenEnd(text_, begin) : span.end;
    end = std::max(begin, std::min(end, text_.size()));
    offsets_.push_back(begin);
    offsets_.push_back(end);
    return {begin, end};
  }

  void place() {
    std::sort(offsets_.begin(), offsets_.end());
    offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
    positions_.resize(offsets_.size());
    TextPosition position;
    std::size_t at = 0;
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
      advancePosition(text_, at, offsets_[i], position);
      at = offsets_[i];
      positions_[i] = position;
    }
  }

  // After place(): the range of offsets that want() gave.
  TextRange range(std::pair<std::size_t, std::size_t> bytes) const {
    TextPosition start = positionAt(bytes.first);
    TextPosition end = positionAt(bytes.second);
    return {bytes.first, bytes.second, start.line, start.column, end.line, end.column};
  }

private:
  TextPosition positionAt(std::size_t offset) const {
    auto found = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
    return positions_[static_cast<std::size_t>(found - offsets_.begin())];
  }

  const std::string& text_;
  std::vector<std::size_t> offsets_;
  std::vector<TextPosition> positions_;
};

// A segment of a path: a key with '~' and '/' escaped as JSON Pointer
// escapes them.
void appendSegment(std::string& path, const std::string& text) {
  path += '/';
  for (char c : text) {
    if (c == '~')
      path += "~0";
    else if (c == '/')
      path += "~1";
    else
      path += c;
  }
}

// The path of keys and ids down to the value or key at offset (Finding's
// path). The offsets of findings start tokens inside the tree, so within an
// object the place is at its opening bracket, or in the last member whose
// key starts at or before it; within an array, likewise in the last element.
std::string pathOf(const JsonNode& root, std::size_t offset) {
  std::string path;
  const JsonNode* node = &root;
  while (node->offset != offset) {
    if (node->type == JsonNode::Type::Object) {
      // Members and elements are in text order: the last one that starts at
      // or before offset is found by halving.
      auto after = std::upper_bound(
          node->members.begin(), node->members.end(), offset,
          [](std::size_t at, const JsonMember& candidate) { return at < candidate.keyOffset; });
      if (after == node->members.begin())
        break;
      const JsonMember* member = &*(after - 1);
      appendSegment(path, member->key);
      if (member->keyOffset == offset)
        break;
      node = &member->value;
    } else if (node->type == JsonNode::Type::Array) {
      auto after = std::upper_bound(
          node->elements.begin(), node->elements.end(), offset,
          [](std::size_t at, const JsonNode& candidate) { return at < candidate.offset; });
      if (after == node->elements.begin())
        break;
      const JsonNode* element = &*(after - 1);
      auto index = static_cast<std::size_t>(after - 1 - node->elements.begin());
      // An entry is named by its id, so that entries added before it do
      // not change its path.
      std::string name = std::to_string(index);
      if (element->type == JsonNode::Type::Object)
        for (const char* key : {"id", "name"}) {
          auto found = std::find_if(element->members.begin(), element->members.end(),
                                    [&](const JsonMember& m) {
                                      return m.key == key && m.value.type == JsonNode::Type::String;
                                    });
          if (found != element->members.end()) {
            name = std::string(key) + "=" + found->value.text;
            break;
          }
        }
      appendSegment(path, name);
      node = element;
    } else {
      break;
    }
  }
  return path;
}

// Turns the raw findings of every file into findings with lines and
// columns, in input order, each file's ordered by position. A related place
// may be in any file of the set.
std::vector<Finding> placeFindings(const std::vector<Input>& inputs,
                                   const std::vector<JsonTree>& trees,
                                   std::vector<std::vector<RawFinding>>& raw) {
  std::vector<Placer> placers;
  placers.reserve(inputs.size());
  for (const Input& input : inputs)
    placers.emplace_back(input.text);

  using Bytes = std::pair<std::size_t, std::size_t>;
  struct Wanted {
    Bytes at;
    std::vector<Bytes> related;
    std::vector<std::vector<Bytes>> edits;
  };
  std::vector<std::vector<Wanted>> wanted(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::stable_sort(raw[i].begin(), raw[i].end(), [](const RawFinding& a, const RawFinding& b) {
      return a.span.begin < b.span.begin;
    });
    for (const RawFinding& finding : raw[i]) {
      Wanted& w = wanted[i].emplace_back();
      w.at = placers[i].want(finding.span);
      for (const RawRelated& related : finding.related)
        w.related.push_back(placers[std::min(related.file, inputs.size() - 1)].want(related.span));
      for (const RawFix& fix : finding.fixes) {
        std::vector<Bytes>& edits = w.edits.emplace_back();
        for (const RawEdit& edit : fix.edits)
          edits.push_back(placers[i].want(edit.span));
      }
    }
  }
  for (Placer& placer : placers)
    placer.place();

  std::vector<Finding> out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t f = 0; f < raw[i].size(); ++f) {
      RawFinding& finding = raw[i][f];
      const Wanted& w = wanted[i][f];
      Finding& placed = out.emplace_back();
      TextRange range = placers[i].range(w.at);
      placed.file = inputs[i].file;
      placed.line = range.line;
      placed.column = range.column;
      placed.endLine = range.endLine;
      placed.endColumn = range.endColumn;
      placed.offset = range.offset;
      placed.endOffset = range.endOffset;
      placed.severity = finding.severity;
      placed.ruleId = finding.rule;
      placed.rule = ruleInfo(finding.rule).id;
      placed.message = std::move(finding.message);
      if (trees[i].ok)
        placed.path = pathOf(trees[i].root, range.offset);
      placed.suggestion = std::move(finding.suggestion);
      for (std::size_t r = 0; r < finding.related.size(); ++r) {
        std::size_t file = std::min(finding.related[r].file, inputs.size() - 1);
        placed.related.push_back({inputs[file].file, placers[file].range(w.related[r]),
                                  std::move(finding.related[r].message)});
      }
      for (std::size_t x = 0; x < finding.fixes.size(); ++x) {
        Fix& fix = placed.fixes.emplace_back();
        fix.title = std::move(finding.fixes[x].title);
        fix.safety = finding.fixes[x].safety;
        for (std::size_t e = 0; e < finding.fixes[x].edits.size(); ++e)
          fix.edits.push_back(
              {placers[i].range(w.edits[x][e]), std::move(finding.fixes[x].edits[e].replacement)});
      }
    }
  }
  return out;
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

// The reader's own text, and where the slip behind it is one of the common
// ones, that slip named and placed at its character, with the reader's stop
// as a note when it is elsewhere.
void addSyntaxError(const std::string& text, const JsonTree& tree, std::size_t file,
                    std::vector<RawFinding>& findings) {
  const std::string consequence = "; the library binds nothing from the file";
  std::optional<SyntaxMistake> mistake =
      syntaxMistake(text.substr(0, tree.nulOffset), tree.errorCode, tree.errorOffset);
  if (!mistake) {
    findings.push_back(
        {tree.errorOffset,
         Rule::JsonSyntax,
         Severity::Error,
         "not valid JSON: " + tree.errorMessage + " The library binds nothing from the file",
         {},
         {},
         {},
         {},
         false});
    return;
  }
  Rule rule = mistake->slip == SyntaxSlip::ByteOrderMark ? Rule::ByteOrderMark : Rule::JsonSyntax;
  RawFinding& finding = findings.emplace_back();
  finding.span = Span(mistake->offset, mistake->endOffset);
  finding.rule = rule;
  finding.severity = ruleInfo(rule).severity;
  if (mistake->offset == tree.errorOffset) {
    finding.message = "not valid JSON: " + mistake->text +
                      " (the reader says: " + tree.errorMessage + ")" + consequence;
  } else {
    finding.message = "not valid JSON: " + mistake->text + consequence;
    finding.note(file, tree.errorOffset, "the reader stops here: " + tree.errorMessage);
  }
  // Mending the slips that have one sure mending: the comma goes, the
  // missing one comes, the mark goes.
  switch (mistake->slip) {
  case SyntaxSlip::TrailingComma:
    finding.fix("remove the trailing comma", FixSafety::Safe,
                {{Span(mistake->offset, mistake->endOffset), ""}});
    break;
  case SyntaxSlip::MissingComma:
    finding.fix("insert the missing comma", FixSafety::Safe,
                {{Span(mistake->offset, mistake->offset), ","}});
    break;
  case SyntaxSlip::ByteOrderMark:
    finding.fix("remove the byte-order mark", FixSafety::Safe,
                {{Span(mistake->offset, mistake->endOffset), ""}});
    break;
  default:
    break;
  }
}

constexpr std::size_t kNoFinding = static_cast<std::size_t>(-1);

// Texts that are not UTF-8, at their first bad byte. Those of a
// property-control file's bypass and log-level sections become property
// values, which the device refuses: an error there, a warning elsewhere.
void checkUtf8(const JsonNode& root, const std::string& text, CheckedFile& file) {
  struct Place {
    const JsonNode* node;
    int level; // 0 the top, 1 inside a property-control file's "priority", 2 below
    bool device;
  };
  std::vector<Place> stack{{&root, 0, false}};
  // A file saved in another encoding has many such texts: one finding for
  // each severity, at the first, with the others as its notes.
  std::size_t first[2] = {kNoFinding, kNoFinding};
  while (!stack.empty()) {
    Place place = stack.back();
    stack.pop_back();
    const JsonNode& node = *place.node;
    if (node.type == JsonNode::Type::String) {
      std::size_t end = tokenEnd(text, node.offset);
      if (firstBadUtf8(node.text) == std::string::npos || end < node.offset + 2)
        continue;
      std::string_view raw = std::string_view(text).substr(node.offset + 1, end - node.offset - 2);
      std::size_t bad = firstBadUtf8(raw);
      std::size_t at = node.offset + 1 + (bad == std::string_view::npos ? 0 : bad);
      std::string byte = printableText(std::string_view(text).substr(at, 1));
      std::size_t& firstOfKind = first[place.device ? 1 : 0];
      if (firstOfKind != kNoFinding) {
        file.findings[firstOfKind].note(file.index, Span(at, at + 1),
                                        "another text that is not UTF-8 (" + byte + ")");
        continue;
      }
      file.add(Span(at, at + 1), Rule::BadUtf8, place.device ? Severity::Error : Severity::Warning,
               "this text is not valid UTF-8 (the byte " + byte + " here)" +
                   (place.device ? "; it becomes a property value, and the device refuses to "
                                   "write a value that is not UTF-8"
                                 : "; the library keeps the bytes as they are"));
      firstOfKind = file.findings.size() - 1;
      continue;
    }
    // Pushed last first, so that the texts come in the order of the file.
    for (auto element = node.elements.rbegin(); element != node.elements.rend(); ++element)
      stack.push_back({&*element, 2, place.device});
    for (auto it = node.members.rbegin(); it != node.members.rend(); ++it) {
      const JsonMember& member = *it;
      bool propctrl = file.kind == Kind::Propctrl;
      int level = place.level == 0 && propctrl && member.key == "priority" ? 1 : 2;
      bool device =
          place.device || (place.level == 1 && (member.key == "nodes" || member.key == "loglevel"));
      stack.push_back({&member.value, level, device});
    }
  }
  for (std::size_t finding : first)
    if (finding != kNoFinding && !file.findings[finding].related.empty())
      file.findings[finding].message += " (" +
                                        std::to_string(file.findings[finding].related.size()) +
                                        " more such texts of this file are in the notes)";
}

// The kinds that a file that could not be bound may be, of those that other
// files refer to (pipelines and node catalogues): its --kind, else what its
// text names (a catalogue has no links), else both: a few searches of the
// text, whatever its size.
std::vector<Kind> kindsItMayBe(const Input& input) {
  if (input.kind)
    return {*input.kind};
  auto names = [&](const char* key) {
    return input.text.find('"' + std::string(key) + '"') != std::string::npos;
  };
  // A file with links is a pipeline; one with nodes could be either; one
  // with another kind's key is neither; one with none of them (unreadable,
  // cut short) could be either.
  if (names("linkages") || names("rootNodes"))
    return {Kind::Pipeline};
  if (!names("nodes") &&
      (names("session") || names("Plugin") || names("priority") || names("TargetList")))
    return {};
  return {Kind::Nodes, Kind::Pipeline};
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

LineIndex::LineIndex(const std::string& text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    starts_.push_back(i + 1);
}

std::size_t LineIndex::lineStart(std::size_t line) const {
  if (line == 0)
    return 0;
  return line <= starts_.size() ? starts_[line - 1] : text_.size();
}

std::size_t LineIndex::lineEnd(std::size_t line) const {
  // starts_[line] is where the next line starts, just past this one's '\n'.
  line = std::max<std::size_t>(line, 1);
  return line < starts_.size() ? starts_[line] - 1 : text_.size();
}

TextPosition LineIndex::positionOf(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  TextPosition position;
  position.line = static_cast<std::size_t>(after - starts_.begin());
  advancePosition(text_, starts_[position.line - 1], offset, position);
  return position;
}

namespace {

// Moves at forward over count characters (a lead byte with its continuation
// bytes), units of UTF-16 when utf16, not past end.
std::size_t skipCharacters(const std::string& text, std::size_t at, std::size_t end,
                           std::size_t count, bool utf16) {
  std::size_t passed = 0;
  while (at < end && passed < count) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t units = utf16 && lead >= 0xF0 ? 2 : 1;
    if (passed + units > count)
      break; // the middle of a surrogate pair: the character's start
    passed += units;
    ++at;
    while (at < end && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      ++at;
  }
  return at;
}

} // namespace

std::size_t LineIndex::offsetOf(TextPosition position) const {
  if (position.line > starts_.size())
    return text_.size();
  std::size_t line = std::max<std::size_t>(position.line, 1);
  return skipCharacters(text_, lineStart(line), lineEnd(line),
                        position.column == 0 ? 0 : position.column - 1, false);
}

std::size_t LineIndex::utf16Column(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  std::size_t units = 0;
  for (std::size_t i = *(after - 1); i < offset; ++i) {
    auto c = static_cast<unsigned char>(text_[i]);
    if ((c & 0xC0) != 0x80)
      units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::size_t LineIndex::offsetOfUtf16(std::size_t line, std::size_t utf16Column) const {
  if (line > starts_.size())
    return text_.size();
  line = std::max<std::size_t>(line, 1);
  return skipCharacters(text_, lineStart(line), lineEnd(line), utf16Column, true);
}

std::vector<Finding> checkFiles(const std::vector<Input>& inputs) {
  std::vector<CheckedFile> files;
  // Findings of files that never got bound, in input order.
  std::vector<std::vector<RawFinding>> early(inputs.size());
  // Kept to the end, for the paths of the findings.
  std::vector<JsonTree> trees(inputs.size());
  std::vector<UnusableFile> unusable;

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    auto unusableAt = [&](std::size_t offset, const char* why) {
      unusable.push_back({i, offset, kindsItMayBe(input), why});
    };
    auto add = [&](Span span, Rule rule, std::string message,
                   std::optional<Severity> severity = std::nullopt) {
      early[i].push_back({span,
                          rule,
                          severity.value_or(ruleInfo(rule).severity),
                          std::move(message),
                          {},
                          {},
                          {},
                          {},
                          false});
    };
    if (!input.readable) {
      add(0, Rule::Unreadable,
          "cannot read the file" + (input.readError.empty() ? "" : ": " + input.readError) +
              "; the library reads it as an empty text and binds nothing");
      unusableAt(0, "cannot be read");
      continue;
    }
    trees[i] = readJsonTree(input.text);
    const JsonTree& tree = trees[i];
    if (tree.nulOffset != std::string::npos) {
      bool harmless = onlyBlanksOrNuls(input.text, tree.nulOffset);
      add(tree.nulOffset, Rule::NulByte,
          harmless ? "the file ends in NUL bytes; the library reads the text only up to the "
                     "first of them"
                   : "a NUL byte cuts the file here; the library reads the text only up to it "
                     "and never sees the " +
                         std::to_string(input.text.size() - tree.nulOffset) + " bytes from here on",
          harmless ? Severity::Warning : Severity::Error);
    }
    if (!tree.ok) {
      if (tree.tooDeep)
        add(openingOf(tree.errorOffset), Rule::JsonDepth,
            "the file nests arrays and objects deeper than the " + std::to_string(kMaxJsonDepth) +
                " levels the library reads; it refuses the whole file and binds nothing");
      else
        addSyntaxError(input.text, tree, i, early[i]);
      unusableAt(tree.errorOffset, "does not parse");
      continue;
    }
    std::optional<Kind> kind = input.kind;
    if (!kind) {
      if (tree.root.type != JsonNode::Type::Object) {
        add(openingOf(tree.root.offset), Rule::UnknownKind,
            std::string("cannot tell the kind of this file: its top level is ") +
                jsonTypeName(tree.root) + ", not an object; --kind decides");
        unusableAt(tree.root.offset, "is of no kind that can be told");
        continue;
      }
      Recognition recognition = recogniseKind(topLevelKeys(tree.root));
      if (!recognition.kind) {
        add(openingOf(tree.root.offset), Rule::UnknownKind,
            "cannot tell the kind of this file: " + recognition.problem + "; --kind decides");
        unusableAt(tree.root.offset, "is of no kind that can be told");
        continue;
      }
      kind = recognition.kind;
    }
    CheckedFile& file = files.emplace_back(i, *kind, input.file, kindInfo(*kind).schema());
    file.findings = std::move(early[i]);
    early[i].clear();
    bindFile(tree.root, file);
    checkUtf8(tree.root, input.text, file);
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
  checkAcrossFiles(files, unusable);

  for (CheckedFile& file : files)
    early[file.index] = std::move(file.findings);
  std::vector<Finding> findings = placeFindings(inputs, trees, early);
  return findings;
}

} // namespace mox::check
