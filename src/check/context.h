#pragma once

// What the checker's parts share while they check one set of files.

#include <cstddef>
#include <string>
#include <vector>

#include "check/bound.h"
#include "check/json_tree.h"
#include "moxparser/check.h"

namespace mox::check {

// A finding before its byte offset becomes a line and a column.
struct RawFinding {
  std::size_t offset = 0;
  Severity severity = Severity::Error;
  const char* rule = "";
  std::string message;
  std::string suggestion;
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

  void add(std::size_t offset, Severity severity, const char* rule, std::string message,
           std::string suggestion = {}) {
    findings.push_back({offset, severity, rule, std::move(message), std::move(suggestion)});
  }
};

// A text in double quotes, with quotes, backslashes and control characters
// escaped as JSON does; of a text longer than 80 bytes, its start and "...".
std::string quoted(const std::string& text);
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

// The rules of each kind over the bound file.
void checkNodesFile(CheckedFile& file);
void checkPipelineFile(CheckedFile& file);
void checkSessionFile(CheckedFile& file);
void checkPropctrlFile(CheckedFile& file);

// The rules across the files of the set.
void checkAcrossFiles(std::vector<CheckedFile>& files);

} // namespace mox::check
