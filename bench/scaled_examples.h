#pragma once

// The second family of inputs: the bundled example files scaled up. Each list
// of entries grows by copies of the example's own entries, each made a little
// different (texts of varied lengths, one to four ports, now and then a
// "priv" block nested once more), so that the figures do not rest on the one
// regular shape of the generated files. The same kind, size, layout and seed
// always give the same bytes; another seed gives another file of the kind
// (and, for pipelines and sessions, another example to start from).

#include <cstddef>
#include <cstdint>
#include <string>

#include "generators.h"

namespace moxbench {

// A file of the kind of at least bytes bytes.
std::string scaleExample(Kind kind, std::size_t bytes, bool indented, uint64_t seed);

} // namespace moxbench
