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
};

// Tells a file's kind from its top-level keys: the kind whose keys cover all
// of them (keys that no kind knows are ignored, as the library ignores them);
// of several, the one whose keys all the others also have.
MOX_EXPORT Recognition recogniseKind(const std::vector<std::string>& topLevelKeys);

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

struct Finding {
  std::string file;
  std::size_t line = 1;   // 1-based
  std::size_t column = 1; // 1-based, counting characters, not bytes
  Severity severity = Severity::Error;
  std::string rule;       // "unknown-key", "dangling-link", ...
  std::string message;    // says what the library will do
  std::string suggestion; // a likely replacement (a key), or empty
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

// "FILE:LINE:COL: SEVERITY: MESSAGE [RULE]", without a line end.
MOX_EXPORT std::string formatText(const Finding& finding);
// One JSON array of objects with "file", "line", "column", "severity",
// "rule", "message" and, where there is one, "suggestion".
MOX_EXPORT std::string formatJson(const std::vector<Finding>& findings);

// A JSON Schema (draft 2020-12) of one file kind, generated from the same
// key tables that the library binds with.
MOX_EXPORT std::string jsonSchema(Kind kind);

} // namespace mox::check
