#pragma once

// The unified diff of two texts, as diff -u and git print it, for
// check --diff.

#include <string>

namespace moxcfg {

// "--- NAME", "+++ NAME" (for patch -p0) and hunks with three lines of context; empty
// when the texts are equal. A last line without a line end is followed by
// "\ No newline at end of file", as diff marks it.
std::string unifiedDiff(const std::string& name, const std::string& before,
                        const std::string& after);

} // namespace moxcfg
