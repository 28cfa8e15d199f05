#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "moxparser/dummy_parser.h"
#include "platform/log.h"

namespace mox {
namespace {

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

} // namespace

std::string readfile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    logUnreadable(errno);
    return {};
  }
  std::string text;
  long size = fileSize(file);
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
  return text;
}

} // namespace mox
