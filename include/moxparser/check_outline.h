#pragma once

// What an editor needs of a configuration file beyond its findings: the
// names it defines and uses (node ids, ports, pipeline names) with their
// places, for an outline, go to definition, references and rename; and
// what may go where the cursor is, for completion and hover. The keys and
// their descriptions come from the same tables as the JSON Schema.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "moxparser/check.h"
#include "moxparser/export.h"

namespace mox::check {

// A text of the file and its place: [offset, endOffset) covers the text's
// characters, inside its quotes.
struct NamedPlace {
  std::string name;
  std::size_t offset = 0;
  std::size_t endOffset = 0;
};

// A node of a pipeline or of the catalogue.
struct OutlineNode {
  NamedPlace id;
  std::string type;
  std::size_t offset = 0; // the node's object, brackets included
  std::size_t endOffset = 0;
  std::vector<NamedPlace> inputs;
  std::vector<NamedPlace> outputs;
};

struct OutlineLink {
  std::size_t offset = 0;
  std::size_t endOffset = 0;
  NamedPlace fromNode, fromPort, toNode, toPort; // empty name where the file has none
};

struct OutlineStream {
  std::size_t offset = 0;
  std::size_t endOffset = 0;
  std::string direction;
  std::vector<std::string> formats;
};

// The outline of one file that is valid JSON; parsed is false otherwise.
struct Outline {
  bool parsed = false;
  std::optional<Kind> kind;
  NamedPlace name;               // a pipeline's or a session's "name"
  std::size_t sessionOffset = 0; // a session file's "session" object, brackets included
  std::size_t sessionEndOffset = 0;
  std::vector<OutlineNode> nodes;    // a pipeline's or the catalogue's
  std::vector<OutlineLink> links;    // a pipeline's
  std::vector<NamedPlace> rootNodes; // a pipeline's
  std::vector<NamedPlace> pipelines; // the pipeline names a session runs
  std::vector<OutlineStream> streams;
};

// The outline of text, of kind when given, else of the kind its top-level
// keys tell.
MOX_EXPORT Outline outlineOf(const std::string& text, std::optional<Kind> kind = std::nullopt);

// What the top level of a text tells, read even from a text that is no
// valid JSON (as one being typed), by a scan cheap enough for every edit:
// the kind its keys tell, its "name" (a pipeline's) when that is a text, and
// whether its keys show a configuration file at all (showsConfiguration): a
// tsconfig.json has a "name" too.
struct TextSummary {
  std::optional<Kind> kind;
  std::string name;
  bool configuration = false;
};
MOX_EXPORT TextSummary summaryOfText(const std::string& text);

// What the text of a value may be at a place, for completion.
enum class ValueRole {
  None,
  NodeOfPipeline,      // a link end's "name", a root node: one of the pipeline's node ids
  OutputPort,          // a "from" end's "port": an output port of the end's node
  InputPort,           // a "to" end's "port": an input port of the end's node
  CatalogueNode,       // a pipeline node's "id": a node of the catalogue
  PipelineName,        // a session's "pipeline" entry
  StreamDirection,     // a stream's "dir"
  StreamFormat,        // an entry of a stream's "formats"
  SceneName,           // a node-bypass entry's "type"
  PerformanceModeName, // a performance mode entry's "type"
};

// A key that a class takes.
struct KeyInfo {
  std::string key;
  std::string type;        // "a text", "a 32-bit integer", "an array of texts", "a node", ...
  std::string description; // as the JSON Schema says it
  std::string snippet;     // the key with its quotes, a colon and a value to fill in
  std::string missing;     // what the library leaves in the member when the key is left out
};

// Where the cursor is in a file, told from the text before and around it,
// so that it works in a file that is being typed and is no valid JSON.
struct CursorPlace {
  enum class At { Nothing, Key, Value };
  At at = At::Nothing;
  std::optional<Kind> kind;
  // Key: the keys the object's class takes that it has none of yet.
  // Value: the key whose value (or whose array's element) it is.
  std::vector<KeyInfo> keys;
  KeyInfo key; // Value (and Key, when the cursor is on a whole key): the key's information
  ValueRole role = ValueRole::None;
  // A port's end: the node id that the same link end names.
  std::string endNode;
  // The token under the cursor that a completion replaces (a text with its
  // quotes, or nothing: offset == endOffset at the cursor), and whether the
  // cursor is inside a text's quotes.
  std::size_t offset = 0;
  std::size_t endOffset = 0;
  bool inText = false;
};

// The place of byte offset in text (of kind when given, else told from the
// top-level keys seen).
MOX_EXPORT CursorPlace placeAt(const std::string& text, std::size_t offset,
                               std::optional<Kind> kind = std::nullopt);

// The names that go in a place of role that the library knows by itself
// (directions, formats, scene and mode names); empty for the roles whose
// names come from the set's files.
MOX_EXPORT std::vector<std::string> vocabularyOf(ValueRole role);

} // namespace mox::check
