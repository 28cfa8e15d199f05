#pragma once

// What the fuzz targets share: how a broken invariant ends the run, and the
// scratch file through which an input reaches code that reads files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace moxfuzz {

// Aborts, as a crash would, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

inline void expect(bool condition, const char* what, const std::string& detail = {}) {
  if (!condition)
    fail(what, detail);
}

// A file rewritten for every input. It is unlinked at once and read through
// /proc/self/fd, so that no file is left behind however the process ends.
// Each fuzzing process has its own.
class ScratchFile {
public:
  ScratchFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/moxparser-fuzz-XXXXXX";
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
      std::perror("mkstemp");
      std::exit(1);
    }
    unlink(name.c_str());
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~ScratchFile() { close(fd_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes the bytes the file's whole content; returns the path to read it by.
  const std::string& write(const void* data, size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) {
      std::perror("scratch file");
      std::exit(1);
    }
    return path_;
  }

private:
  std::string path_;
  int fd_ = -1;
};

// The one scratch file of this process.
inline ScratchFile& scratch() {
  static ScratchFile file;
  return file;
}

} // namespace moxfuzz
