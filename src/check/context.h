#pragma once

// What the checker's parts share while they check one set of files.

#include <cstddef>
#include <string>
#include <vector>

#include "check/bound.h"
#include "check/json_tree.h"
#include "moxparser/check.h"

namespace mox::check {

// Bytes [begin, end) of a file. An end of kTokenEnd stands for the end of
// the JSON token that starts at begin (a whole text with its quotes, a
// number, a literal, an object or array to its closing bracket), found when
// the finding is placed.
inline constexpr std::size_t kTokenEnd = static_cast<std::size_t>(-1);
struct Span {
  std::size_t begin = 0;
  std::size_t end = kTokenEnd;

  Span() = default;
  // The token at an offset: what most rules point at.
  Span(std::size_t at) : begin(at) {} // NOLINT(google-explicit-constructor)
  Span(std::size_t from, std::size_t to) : begin(from), end(to) {}
};

// Where an object without an identifying value is pointed at: its opening
// bracket (the whole object would cover half a file).
inline Span openingOf(std::size_t at) { return {at, at + 1}; }
// The value of key, or the object's opening bracket when it has none.
inline Span spanOf(const BoundObject& object, const char* key) {
  const BoundSlot& slot = object.slot(key);
  return slot.present ? Span(slot.valueOffset) : openingOf(object.offset);
}

// A related place before its offsets become lines and columns; file is an
// index in the input order (CheckedFile::index).
struct RawRelated {
  std::size_t file = 0;
  Span span;
  std::string message;
};

struct RawEdit {
  Span span; // as a finding's: an offset alone replaces the token there
  std::string replacement;
};

struct RawFix {
  std::string title;
  FixSafety safety = FixSafety::Safe;
  std::vector<RawEdit> edits;
};

// A finding before its byte offsets become lines and columns.
struct RawFinding {
  Span span;
  Rule rule = Rule::Unreadable;
  Severity severity = Severity::Error;
  std::string message;
  std::string suggestion;
  std::vector<RawRelated> related;
  std::vector<RawFix> fixes;
  // The node name a reference finding is about (an unknown root, a dangling
  // link end), so that a node whose own id is the slip can take it in.
  std::string subject;
  bool folded = false; // taken into another finding: not reported

  // A note at a place of the set, for chaining after add().
  RawFinding& note(std::size_t file, Span at, std::string text) {
    related.push_back({file, at, std::move(text)});
    return *this;
  }
  RawFinding& fix(std::string title, FixSafety safety, std::vector<RawEdit> edits) {
    fixes.push_back({std::move(title), safety, std::move(edits)});
    return *this;
  }
};

// One readable file of the set, bound as its kind.
struct CheckedFile {
  std::size_t index = 0; // in the input order
  Kind kind = Kind::Nodes;
  std::string name;
  BoundObject root;
  std::vector<RawFinding> findings;

  CheckedFile(std::size_t at, Kind k, std::string file, const SchemaInfo& schema)
      : index(at), kind(k), name(std::move(file)), root(schema) {}

  // Reports rule at span with the rule's severity from the table; the
  // reference stays valid until the next add.
  RawFinding& add(Span span, Rule rule, std::string message, std::string suggestion = {}) {
    return add(span, rule, ruleInfo(rule).severity, std::move(message), std::move(suggestion));
  }
  // The same, for a rule whose severity depends on the case.
  RawFinding& add(Span span, Rule rule, Severity severity, std::string message,
                  std::string suggestion = {}) {
    findings.push_back(
        {span, rule, severity, std::move(message), std::move(suggestion), {}, {}, {}, false});
    return findings.back();
  }
};

// A text in double quotes, escaped as printableText does with its quotes;
// of a text longer than 80 bytes, its start and "...".
std::string quoted(const std::string& text);
// text as a JSON text in double quotes, whole: what a fix writes into the
// file.
std::string jsonText(const std::string& text);
// Whether text is name but for letter case and blanks around it: a slip
// whose mending cannot mean anything else.
bool sameButCaseOrBlanks(const std::string& text, const std::string& name);
// "a node", ... for schema's objects; "an object" for a class without a term.
std::string termOf(const SchemaInfo& schema);
// "in a node", ...
std::string inTermOf(const SchemaInfo& schema);
// The term without its article: "node".
std::string bareTermOf(const SchemaInfo& schema);
// "a, b or c" of quoted texts; of a list longer than kListed (total, when
// only the first texts are given), its start and how many more.
inline constexpr std::size_t kListed = 12;
std::string quotedList(const std::vector<std::string>& texts, const char* last = " or ",
                       std::size_t total = 0);

// The closest of candidates to text by the checker's idea of a slip: another
// letter case, blanks around it, or an edit or two. Empty when none is close.
std::string closestMatch(const std::string& text, const std::vector<std::string>& candidates);

// "; did you mean "x"? The library ..." or "; the library ...": the end of
// a message that names what the file holds and may suggest a fix.
std::string thenWhat(const std::string& suggestion, const std::string& consequence);

// Binds the file's tree to root as the library would, adding the findings of
// the rules that need nothing but the key tables.
void bindFile(const JsonNode& tree, CheckedFile& file);

// The rules of a list of node entries, of a catalogue or of a pipeline.
void checkNodeList(CheckedFile& file, const std::vector<BoundObject>& nodes);

// The names of a node-bypass list that are no node: the scenes, "all" and
// "total_enable".
const std::vector<std::string>& bypassSwitchNames();

// The rules of each kind over the bound file.
void checkNodesFile(CheckedFile& file);
void checkPipelineFile(CheckedFile& file);
void checkSessionFile(CheckedFile& file);
void checkPropctrlFile(CheckedFile& file);

// A file of the set that could not be bound (unreadable, not JSON, of no
// kind that can be told): it cannot serve as a reference for the others.
struct UnusableFile {
  std::size_t index = 0;   // in the input order
  std::size_t offset = 0;  // where its problem is
  std::vector<Kind> mayBe; // the kinds it could be, by its --kind or its keys
  const char* why = "";    // "does not parse", ...
};

// The rules across the files of the set. A reference that no usable file
// resolves but that an unusable file might is not called missing.
void checkAcrossFiles(std::vector<CheckedFile>& files, const std::vector<UnusableFile>& unusable);

} // namespace mox::check
