#pragma once

// Reading a configuration file before the library sees it, so that the user
// learns plainly what the library would only log: that the file cannot be
// read, or where its JSON goes wrong.

#include <cstddef>
#include <cstdint>
#include <string>

#include <moxparser/check.h>

#include <moxparser/json_helper.h>
#include <rapidjson/document.h>

namespace moxcfg {

// The most read from a file whose size is not known (a device, a pipe, a
// /proc file), unless --read-limit says otherwise. A regular file is read
// whole, whatever its size.
constexpr std::uint64_t kDefaultReadLimit = std::uint64_t{64} * 1024 * 1024;
void setReadLimit(std::uint64_t bytes);
std::uint64_t readLimit();

// Reads the whole file into text (up to the read limit, when its size is not
// known). On failure, reason holds the system's text for the error ("No such
// file or directory") or says that the file went past the limit.
bool readWholeFile(const std::string& path, std::string& text, std::string& reason);

// Positions in a text, counted as the checker counts them.
using mox::check::positionOf;
using mox::check::TextPosition;

// Checks that the file can be read and that its text, as the library will
// read it (up to a first NUL byte), is one valid JSON document. Prints
// "moxcfg: FILE: cannot read: REASON" or
// "moxcfg: FILE:LINE:COL: not valid JSON: MESSAGE" to standard error and
// returns false otherwise. The parsed document is left in doc, for a look at
// its top-level keys.
bool checkInputFile(const std::string& path, rapidjson::Document& doc);

// Prints "moxcfg: FILE:LINE:COL: not valid JSON: MESSAGE" and trailer, and
// when the slip behind it is a common one (a trailing comma, a comment, ...)
// a second line that names it at its own line and column.
void reportSyntaxError(const std::string& path, const std::string& text,
                       const mox::JsonStatus& status, const char* trailer);

// The kind of a parsed file, told from its top-level keys by the checker's
// rule; a top level that is no object has no kind.
mox::check::Recognition recogniseKind(const rapidjson::Value& root);

} // namespace moxcfg
