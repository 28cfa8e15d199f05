#pragma once

// Rendering DOT text with Graphviz's dot program.

#include <string>

namespace moxcfg {

// Runs `dot -TFORMAT -o OUT` (found on PATH, started without a shell) with
// the DOT text on its standard input. Prints a message and returns false
// when dot is missing or fails.
bool renderDot(const std::string& dot, const std::string& format, const std::string& out);

} // namespace moxcfg
