#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "moxparser/dummy_parser.h"
#include "parser/read_file.h"
#include "platform/log.h"

// The most readfile takes from a file that is not a regular file (a block
// or character device, say), whose end position may be a disk's size: past
// it the file is unreadable, so that a camera process handed such a path
// logs a failure instead of exhausting its memory. A regular file is read
// whole, whatever its size. The build sets it (MOX_READFILE_LIMIT).
#ifndef MOX_READFILE_LIMIT
#define MOX_READFILE_LIMIT (64L * 1024 * 1024)
#endif

namespace mox {
namespace {

constexpr long kStreamLimit = MOX_READFILE_LIMIT;
static_assert(kStreamLimit >= 0, "MOX_READFILE_LIMIT is a size in bytes");

void logUnreadable(int error) {
  MOX_LOG_AS("readfile", log::kParserTag, 1,
             "can not find jsonfile no file readout,errno = %d reason = %s \n", error,
             std::strerror(error));
}

// The size of an open file, or -1 (errno set) when it has none that can be
// read whole: a directory opens, but its end position means nothing.
long fileSize(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (std::fseek(file, 0, SEEK_END) != 0)
    return -1;
  long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
    return -1;
  return size;
}

// The general road, for whatever is not a regular file with a size: a
// directory, a pipe, a device, a /proc file whose size reads as 0. A size
// past kStreamLimit is taken as unreadable (EFBIG). It takes over the
// descriptor.
void readStream(int fd, std::string& text) {
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    int error = errno;
    (void)close(fd);
    logUnreadable(error);
    return;
  }
  long size = fileSize(file);
  if (size > kStreamLimit) {
    errno = EFBIG;
    size = -1;
  }
  if (size < 0) {
    logUnreadable(errno);
  } else {
    text.resize(static_cast<std::size_t>(size));
    std::size_t read = std::fread(text.data(), 1, text.size(), file);
    if (read == text.size())
      text.resize(std::strlen(text.c_str())); // a NUL byte ends the text
    else
      text.clear(); // shorter than its size: nothing is logged
  }
  (void)std::fclose(file); // read-only: nothing is lost if closing fails
}

// Reads exactly size bytes, or fewer when the file ends (or fails) first.
std::size_t readAll(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

} // namespace

namespace detail {

void readfileInto(const char* path, std::string& text) {
  // Opened as fopen(path, "rb") opens it, so a failure gives the same errno.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    text.clear();
    logUnreadable(errno);
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    text.clear();
    readStream(fd, text);
    return;
  }
  // A 32-bit program can hold no text as long as a file of 4 GiB or more:
  // cutting the size to the width of size_t would read a part of the file
  // as if it were the whole.
  if (static_cast<uint64_t>(info.st_size) >= text.max_size()) {
    text.clear();
    (void)close(fd);
    logUnreadable(EFBIG);
    return;
  }
  // A regular file: one read into the text's own storage. The previous
  // text is not emptied first: resizing from it zero-fills only what the
  // new file adds, where emptying would have every parse of a file as long
  // as the last one write zeros over the whole text before the read
  // overwrites them.
  text.resize(static_cast<std::size_t>(info.st_size));
  if (readAll(fd, text.data(), text.size()) == text.size())
    text.resize(std::strlen(text.c_str())); // a NUL byte ends the text
  else
    text.clear(); // shorter than its size: nothing is logged
  (void)close(fd);
}

} // namespace detail

std::string readfile(const char* path) {
  std::string text;
  detail::readfileInto(path, text);
  return text;
}

} // namespace mox
