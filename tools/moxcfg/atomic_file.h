#pragma once

// Replacing a file whole, so that a reader sees the old content or the new,
// never a part: the property store's saves and check --fix.

#include <string>

namespace moxcfg {

// The folder of a path ("." for a bare name) and its last part.
std::string folderOf(const std::string& path);
std::string baseOf(const std::string& path);

// Why a replacement failed: the step ("writing", ...) and errno. flushError
// is set when the file was replaced but its folder could not be flushed, so
// that the rename may not survive a power cut.
struct ReplaceFailure {
  const char* step = "";
  int error = 0;
  int flushError = 0;
};

// Writes text to a new file "<folder>/.<base><tag>XXXXXX" beside path, gives
// it the permissions of the file it replaces (or, for a new file, what the
// umask leaves of rw-rw-rw-), flushes it and renames it over path; then
// flushes the folder, so that the rename survives a power cut (a folder that
// cannot be flushed is said in failure.flushError, and the file stays
// replaced; a file system that cannot flush folders, EINVAL, has nothing to
// say). On failure
// the temporary file is removed, path is as it was, and failure says why.
bool replaceFile(const std::string& path, const std::string& text, const char* tag,
                 ReplaceFailure& failure);

} // namespace moxcfg
