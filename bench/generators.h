#pragma once

// Deterministic inputs of every file kind at any size, indented as people
// write them or minified. The same kind, size and layout always gives the
// same bytes.

#include <cstddef>
#include <string>

namespace moxbench {

enum class Kind { Nodes, Pipeline, Session, Plugin, Target, Propctrl };

inline constexpr Kind kKinds[] = {Kind::Nodes,  Kind::Pipeline, Kind::Session,
                                  Kind::Plugin, Kind::Target,   Kind::Propctrl};

const char* kindName(Kind kind);

// A file of the kind holding count entries in its growing list.
std::string generate(Kind kind, int count, bool indented);

// A file of the kind of about bytes bytes (the first count of entries that
// reaches the size).
std::string generateSized(Kind kind, std::size_t bytes, bool indented);

} // namespace moxbench
