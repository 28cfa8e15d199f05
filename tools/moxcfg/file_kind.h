#pragma once

// The six kinds of configuration file, and telling which one a file is from
// its top-level keys.

#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace moxcfg {

enum class Kind { Nodes, Pipeline, Session, Plugin, Target, Propctrl };

// The names --kind takes, in the order above.
const std::vector<std::string>& kindNames();
const char* kindName(Kind kind);
std::optional<Kind> kindFromName(const std::string& name);
// "node catalogue", "property-control file", ...: for messages.
const char* kindDescription(Kind kind);

struct Recognition {
  std::optional<Kind> kind;
  std::string problem; // why no kind was taken, when kind is empty
};

// A kind is a candidate when every top-level key of the file that any kind
// knows is one of its own keys; keys that no kind knows are ignored, as the
// library ignores them. One candidate is the kind. Of several, the one whose
// keys all the others also have is taken (a file with only "nodes" is a node
// catalogue, not a pipeline that lacks its links); otherwise the file could
// be more than one kind and is refused.
Recognition recogniseKind(const rapidjson::Value& root);

} // namespace moxcfg
