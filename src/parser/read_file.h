#pragma once

#include <string>

namespace mox::detail {

// readfile into text, reusing its storage: the parse operations read every
// file into the parser's own text buffer, so a new file of about the same
// size allocates nothing. What text held before is lost whatever the
// outcome; the result, errno and log lines are those of readfile.
void readfileInto(const char* path, std::string& text);

} // namespace mox::detail
