#include "input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <moxparser/json_helper.h>

namespace moxcfg {

bool readWholeFile(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // A directory opens, and on some systems even reads; it is no file.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    reason = std::strerror(EISDIR);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      reason = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

bool checkInputFile(const std::string& path, rapidjson::Document& doc) {
  std::string text;
  std::string reason;
  if (!readWholeFile(path, text, reason)) {
    std::fprintf(stderr, "moxcfg: %s: cannot read: %s\n", path.c_str(), reason.c_str());
    return false;
  }
  mox::JsonStatus status = mox::parseJsonText(doc, text);
  if (!status.ok()) {
    TextPosition at = positionOf(text, status.offset);
    std::fprintf(stderr, "moxcfg: %s:%zu:%zu: not valid JSON: %s\n", path.c_str(), at.line,
                 at.column, status.message());
    return false;
  }
  return true;
}

mox::check::Recognition recogniseKind(const rapidjson::Value& root) {
  if (!root.IsObject()) {
    mox::check::Recognition result;
    result.problem = "its top level is not a JSON object, so its kind cannot be told";
    return result;
  }
  std::vector<std::string> keys;
  keys.reserve(root.MemberCount());
  for (const auto& member : root.GetObject())
    keys.emplace_back(member.name.GetString(), member.name.GetStringLength());
  return mox::check::recogniseKind(keys);
}

} // namespace moxcfg
