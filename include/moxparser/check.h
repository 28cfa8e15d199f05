#pragma once

// libmoxcheck: the strict reading of configuration files. The library binds
// leniently and silently; the checker reports, with file, line and column,
// everything that binding ignores, misreads or refuses, and what the library
// will do with it. It is a library of its own (moxparser::check), so that an
// editor plugin, a build step or a test can call it; moxcfg check is one of
// its front ends. libmoxparser does not link it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "moxparser/export.h"

namespace mox::check {

// The six kinds of configuration file.
enum class Kind { Nodes, Pipeline, Session, Plugin, Target, Propctrl };

// The names --kind takes ("nodes", "pipeline", "session", "plugin",
// "target", "propctrl"), in the order of Kind.
MOX_EXPORT const std::vector<std::string>& kindNames();
MOX_EXPORT const char* kindName(Kind kind);
MOX_EXPORT std::optional<Kind> kindFromName(const std::string& name);
// "node catalogue", "property-control file", ...: for messages.
MOX_EXPORT const char* kindDescription(Kind kind);

struct Recognition {
  std::optional<Kind> kind;
  std::string problem; // why no kind was taken, when kind is empty
  // Top-level keys taken as slips for a kind's key: (as given, taken for).
  std::vector<std::pair<std::string, std::string>> slips;
};

// Tells a file's kind from its top-level keys: the kind whose keys cover all
// of them (keys that no kind knows are ignored, as the library ignores them,
// unless they are a slip for a key that a kind knows, when they count as
// that key); of several, the one whose keys all the others also have.
MOX_EXPORT Recognition recogniseKind(const std::vector<std::string>& topLevelKeys);

// Whether the top-level keys of a JSON object met beside other JSON files
// (package.json, tsconfig.json in a folder or an editor's workspace) show a
// configuration file: a key that only configuration files have ("stream",
// "linkages", "session", "DataLicense", ...), as written or but for letter
// case and blanks, or else two or more slips for such keys and more of them
// than other keys. "name" and "id" tell nothing, as most JSON files have
// them. A file whose keys mix kinds is shown too: its check says what is
// wrong with it.
MOX_EXPORT bool showsConfiguration(const std::vector<std::string>& topLevelKeys);

enum class Severity {
  Error,   // the library will lose, misread or refuse what the file says
  Warning, // read as written, but very likely not what the author meant
};
MOX_EXPORT const char* severityName(Severity severity); // "error", "warning"

// A 1-based line and column; the column counts characters (UTF-8 code
// points, a tab is one), not bytes. moxcfg's syntax errors and the findings
// count alike.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

// Moves position over the bytes [from, to) of text (to is capped at its
// size), so that many offsets in ascending order cost one pass.
MOX_EXPORT void advancePosition(const std::string& text, std::size_t from, std::size_t to,
                                TextPosition& position);
// The position of a byte offset.
MOX_EXPORT TextPosition positionOf(const std::string& text, std::size_t offset);

// Where the lines of a text start, for front ends that turn many positions
// into offsets and back (an editor counts columns in UTF-16 units by
// default, SARIF and our text output in code points). It refers to text,
// which must outlive it and stay unchanged. Positions past a line's end are
// taken as its end; lines past the last as the end of the text.
class MOX_EXPORT LineIndex {
public:
  explicit LineIndex(const std::string& text);

  std::size_t lineCount() const { return starts_.size(); }
  // The byte offset at which the 1-based line starts.
  std::size_t lineStart(std::size_t line) const;
  // The offset of the line's end: its '\n', or the text's end.
  std::size_t lineEnd(std::size_t line) const;

  // Byte offset <-> line and column in code points.
  TextPosition positionOf(std::size_t offset) const;
  std::size_t offsetOf(TextPosition position) const;

  // Byte offset <-> line and column in UTF-16 units, 0-based as the editors'
  // protocol counts them: a character past U+FFFF is two units. As in the
  // code point columns, a continuation byte goes with the byte that leads
  // it, so a broken sequence is one character.
  std::size_t utf16Column(std::size_t offset) const; // 0-based, in its line
  std::size_t offsetOfUtf16(std::size_t line, std::size_t utf16Column) const;

private:
  const std::string& text_;
  std::vector<std::size_t> starts_;
};

// A stretch of a file: the bytes [offset, endOffset), and the same as lines
// and columns (1-based, columns in code points). The end is the position
// just past the last character, as editors and SARIF take it; an empty
// range (a place between two characters) has end == start.
struct TextRange {
  std::size_t offset = 0;
  std::size_t endOffset = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t endLine = 1;
  std::size_t endColumn = 1;
};

// Every rule the checker reports. A rule is named by its identifier in code
// and described once, in the table that ruleInfo() reads: a finding cannot
// be reported under a rule the table lacks. Adding a rule: a name here (the
// order is the table's), a row in src/check/rule_table.cpp, a fixture in
// tests/check_test.cpp; moxcfg rules, explain, SARIF and the README's rule
// table follow from the row.
enum class Rule {
  Unreadable,
  NulByte,
  JsonSyntax,
  JsonDepth,
  UnknownKind,
  WrongType,
  IntRange,
  UnknownKey,
  DuplicateKey,
  NulInText,
  VersionRange,
  DuplicateNode,
  UnknownDirection,
  UnknownFormat,
  NegativeSize,
  DanglingLink,
  UnknownPort,
  UnknownRoot,
  DoubleProducer,
  Cycle,
  Unreachable,
  CarriedOver,
  UnknownPipeline,
  UnknownNode,
  CatalogueMismatch,
  BypassDisabled,
  UnknownScene,
  PropertyTooLong,
  MoxlogUnused,
  UnknownMode,
  ByteOrderMark,
  UncheckedReference,
  BadUtf8,
  DuplicatePipeline,
  DuplicatePort,
  UnknownBypassNode,
  MissingLevel,
};

struct RuleInfo {
  Rule rule;
  const char* id;      // "unknown-key": what findings, JSON, SARIF and baselines carry
  Severity severity;   // its findings' severity, unless the call site says otherwise
  const char* summary; // one line, no full stop
  const char* help;    // what the rule finds and why it matters, with a short example
                       // of the mistake ("Wrong:") and its mending ("Right:")
  const char* library; // what the library does with such a file
};

// The table, in the order of Rule.
MOX_EXPORT const std::vector<RuleInfo>& rules();
MOX_EXPORT const RuleInfo& ruleInfo(Rule rule);
// The rule with this id, or null.
MOX_EXPORT const RuleInfo* findRule(const std::string& id);
// The rule whose id is closest to a misspelt one (as the checker suggests a
// key or a name), or null when none is close.
MOX_EXPORT const RuleInfo* closestRule(const std::string& id);

// A related place: a compiler's note ("the first node with this id is
// here"), in any file of the set.
struct Related {
  std::string file;
  TextRange range;
  std::string message;
};

// One replacement in the finding's file: the bytes of range become
// replacement (an empty range inserts, an empty replacement deletes).
struct TextEdit {
  TextRange range;
  std::string replacement;
};

enum class FixSafety {
  Safe,   // can only make the file mean what the finding says was meant
  Unsafe, // may change the meaning in ways the checker cannot see
};
MOX_EXPORT const char* fixSafetyName(FixSafety safety); // "safe", "unsafe"

// A way to mend the finding: edits of its file that never overlap, in
// ascending order, to be applied all together.
struct Fix {
  std::string title; // one line: rename "Outputs" to "outputs"
  FixSafety safety = FixSafety::Safe;
  std::vector<TextEdit> edits;
};

// The text of a file with fixes applied, as clang-tidy applies them: in the
// order given, a fix is taken whole unless one of its edits overlaps an edit
// already taken (an insertion at the edge of another edit counts as
// overlapping, since the order of the two would be a guess); then it is
// left out whole, and a later run may offer it again. The bytes that no
// taken edit covers are kept as they are.
struct FixedText {
  std::string text;
  std::vector<std::size_t> applied; // indexes into the fixes given
  std::vector<std::size_t> dropped;
};
MOX_EXPORT FixedText applyFixes(const std::string& text, const std::vector<const Fix*>& fixes);

struct Finding {
  std::string file;
  std::size_t line = 1;   // 1-based, of offset
  std::size_t column = 1; // 1-based, counting characters, not bytes
  Severity severity = Severity::Error;
  std::string rule;       // the id of ruleId: "unknown-key", "dangling-link", ...
  std::string message;    // says what the library will do
  std::string suggestion; // a likely replacement (a key), or empty
  // The key, the value or the token at fault (of a whole entry: its
  // identifying value), as bytes [offset, endOffset) and its end position.
  std::size_t endLine = 1;
  std::size_t endColumn = 1;
  std::size_t offset = 0;
  std::size_t endOffset = 0;
  Rule ruleId = Rule::Unreadable;
  // Where in the document the finding is, by what it is rather than by its
  // line: the keys down to it, JSON Pointer style, with an array entry
  // named "id=VALUE" (or "name=VALUE") when it is an object with such a text,
  // else by its index: "/nodes/id=isp/Outputs". Empty for the whole file or
  // a file that did not parse. Baselines and SARIF fingerprints match by it.
  std::string path;
  std::vector<Related> related;
  std::vector<Fix> fixes;

  TextRange range() const { return {offset, endOffset, line, column, endLine, endColumn}; }
};

// One file to check. A file that could not be read is given with readable
// false and the system's reason; it becomes an "unreadable" finding.
struct Input {
  std::string file; // the name findings carry
  std::string text;
  std::optional<Kind> kind; // told from the top-level keys when empty
  bool readable = true;
  std::string readError;
};

// Checks the files as one set, so that references between them (a session's
// pipelines, a pipeline's catalogue nodes) are resolved. Findings come
// ordered by file (in input order), then line and column.
MOX_EXPORT std::vector<Finding> checkFiles(const std::vector<Input>& inputs);

// What the findings of a file are computed from besides its own text: the
// files of kind source in its set (and the files of no kind, which might have
// been of it), all of them or, with byName, those whose "name" is the
// reader's. The rules across files see no other file, so whoever re-checks a
// part of a set (the language server) knows from this alone which files an
// edit can affect and which must be checked beside them.
struct CrossFileRead {
  Kind reader;
  Kind source;
  bool byName = false;
};
MOX_EXPORT const std::vector<CrossFileRead>& crossFileReads();

// "FILE:LINE:COL: SEVERITY: MESSAGE [RULE]", then for each related place
// a line "FILE:LINE:COL: note: MESSAGE"; without a final line end.
MOX_EXPORT std::string formatText(const Finding& finding);
// The same, with the terminal colours of compilers when colour is true: the
// places bold, "error:" red, "warning:" magenta, "note:" cyan.
MOX_EXPORT std::string formatText(const Finding& finding, bool colour);
// "2 errors and 1 warning in 1 of 3 files": the counts of a set's findings,
// of the files they are in and of the files checked, for the line a text
// report ends with; empty when there is no finding.
MOX_EXPORT std::string formatSummary(const std::vector<Finding>& findings, std::size_t checked,
                                     bool colour = false);
// One JSON array of objects with "file", "line", "column", "severity",
// "rule", "message", where there is one "suggestion", and "end_line",
// "end_column", "offset", "end_offset", "related" (objects with "file",
// "line", "column", "end_line", "end_column", "message") and "fixes"
// (objects with "title", "safety" and "edits": objects with "offset",
// "end_offset", "line", "column", "end_line", "end_column",
// "replacement").
MOX_EXPORT std::string formatJson(const std::vector<Finding>& findings);

// A text from a file as a message may show it: a backslash doubled, a line
// end, carriage return or tab as \n, \r or \t, any other control character
// and every byte that is not part of well-formed UTF-8 as \xHH, the C1
// controls as \u00HH, and with escapeQuotes a double quote as \". The result
// is well-formed UTF-8 of one line that cannot steer a terminal.
MOX_EXPORT std::string printableText(std::string_view text, bool escapeQuotes = false);
// text with each byte that is not part of well-formed UTF-8 replaced by
// U+FFFD, for output that must be UTF-8 but keeps every other character.
MOX_EXPORT std::string wellFormedUtf8(std::string_view text);
// The offset of the first byte of text that is not part of well-formed
// UTF-8, or std::string_view::npos when there is none.
MOX_EXPORT std::size_t firstBadUtf8(std::string_view text);

// A common slip behind a syntax error, named: a byte-order mark, a trailing
// comma, a missing comma, a comment, single quotes, an unquoted key, two
// documents pasted together.
enum class SyntaxSlip {
  ByteOrderMark,
  TrailingComma,
  MissingComma,
  Comment,
  SingleQuotes,
  UnquotedKey,
  SecondDocument,
};
struct SyntaxMistake {
  SyntaxSlip slip = SyntaxSlip::TrailingComma;
  // The offending bytes [offset, endOffset): the trailing comma itself, the
  // comment, the quoted text; a missing comma is the empty place it belongs.
  std::size_t offset = 0;
  std::size_t endOffset = 0;
  std::string text; // one sentence that names it and what to do
};
// The slip behind the syntax error that rapidjson reported with code (a
// rapidjson::ParseErrorCode) at errorOffset in text, when it is one of those.
MOX_EXPORT std::optional<SyntaxMistake> syntaxMistake(const std::string& text, int code,
                                                      std::size_t errorOffset);

// A path's bytes as the path of a URI: unreserved characters and '/' as
// they are, every other byte percent-encoded, so that any name (a blank, a
// '#', a byte that is no UTF-8) comes back whole from uriPathDecoded. SARIF's
// artifacts and the language server's file: URIs are written with it.
MOX_EXPORT std::string uriPathEncoded(const std::string& path);
// The bytes of a URI's path, percent escapes decoded; a '%' that two hex
// digits do not follow is kept as it is.
MOX_EXPORT std::string uriPathDecoded(const std::string& uriPath);

// How SARIF output names the files.
struct SarifOptions {
  // The absolute folder that artifact URIs are relative to (the checkout's
  // root for code scanning), written as the run's "%SRCROOT%". File names
  // of findings are taken from the absolute folder currentFolder when they
  // are relative; a file outside root gets an absolute file: URI.
  std::string root;
  std::string currentFolder;
};

// One SARIF 2.1.0 log with one run: the tool's rules from the rule table
// (id, short and full description, help, default level), one result per
// finding with its range (columns in code points: "columnKind"
// "unicodeCodePoints"), its notes as related locations, its fixes, and
// partialFingerprints ("moxcfg/v1") made of the rule, the path and the
// message and not the line, so that they stay when unrelated lines move.
MOX_EXPORT std::string formatSarif(const std::vector<Finding>& findings,
                                   const SarifOptions& options);

// A JSON Schema (draft 2020-12) of one file kind, generated from the same
// key tables that the library binds with.
MOX_EXPORT std::string jsonSchema(Kind kind);

} // namespace mox::check
