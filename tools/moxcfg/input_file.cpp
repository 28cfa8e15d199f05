#include "input_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <moxparser/json_helper.h>

namespace moxcfg {

namespace {

std::uint64_t gReadLimit = kDefaultReadLimit;

// "64 MiB", "1000 bytes": a limit as the user would give it back.
std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * kKiB;
  if (bytes != 0 && bytes % kMiB == 0)
    return std::to_string(bytes / kMiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0)
    return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

} // namespace

void setReadLimit(std::uint64_t bytes) { gReadLimit = bytes; }

std::uint64_t readLimit() { return gReadLimit; }

bool readWholeFile(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // A directory opens, and on some systems even reads; it is no file.
  struct stat info;
  bool known = false;
  if (::fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      ::close(fd);
      reason = std::strerror(EISDIR);
      return false;
    }
    // A regular file is read whole, whatever its size. A device, a pipe or a
    // /proc file may never end, or report a size that means nothing: those
    // are read up to the limit.
    known = S_ISREG(info.st_mode);
  }
  std::uint64_t limit = known ? UINT64_MAX : gReadLimit;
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
    if (static_cast<std::uint64_t>(got) > limit - text.size()) {
      ::close(fd);
      text.clear();
      text.shrink_to_fit();
      reason = "it is not a regular file and goes on past " + sizeText(limit) +
               ", the most read from a file of unknown size (--read-limit changes it)";
      return false;
    }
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
    reportSyntaxError(path, text, status, "");
    return false;
  }
  return true;
}

void reportSyntaxError(const std::string& path, const std::string& text,
                       const mox::JsonStatus& status, const char* trailer) {
  TextPosition at = positionOf(text, status.offset);
  std::fprintf(stderr, "moxcfg: %s:%zu:%zu: not valid JSON: %s%s\n", path.c_str(), at.line,
               at.column, status.message(), trailer);
  if (status.tooDeep)
    return;
  // The library reads up to a first NUL byte, and so does the reader here.
  std::optional<mox::check::SyntaxMistake> mistake =
      mox::check::syntaxMistake(text.substr(0, text.find('\0')), status.code, status.offset);
  if (mistake) {
    TextPosition slip = positionOf(text, mistake->offset);
    std::fprintf(stderr, "moxcfg: %s:%zu:%zu: %s\n", path.c_str(), slip.line, slip.column,
                 mistake->text.c_str());
  }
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
