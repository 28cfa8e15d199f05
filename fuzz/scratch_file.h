#pragma once

// The one file the parse operations read in a fuzzer, rewritten for every
// input. It is unlinked at once and read through /proc/self/fd, so that no
// file is left behind however the process ends. Each fuzzing process has its
// own.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace moxfuzz {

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

  const std::string& write(const void* data, std::size_t size) {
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

inline ScratchFile& scratch() {
  static ScratchFile file;
  return file;
}

} // namespace moxfuzz
