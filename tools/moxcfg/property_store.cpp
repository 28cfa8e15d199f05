#include "property_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <moxparser/json_helper.h>

#include "atomic_file.h"
#include "input_file.h"

namespace moxcfg {
namespace {

// A save writes the new content to ".<store>.save-XXXXXX" beside the store
// and renames it over the store. The name is distinctive enough that no file
// of the user's takes it, so that leftovers can be found and removed.
constexpr const char kTemporaryTag[] = ".save-";
constexpr std::size_t kTemporaryRandom = 6; // mkstemp's XXXXXX

std::string temporaryPrefix(const std::string& path) { return "." + baseOf(path) + kTemporaryTag; }

bool isTemporaryName(const char* name, const std::string& prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
    return false;
  const char* random = name + prefix.size();
  std::size_t length = std::strlen(random);
  if (length != kTemporaryRandom)
    return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = random[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

// Removes what saves that died before their rename left beside the store.
// Saves are made only under the store's lock, and the caller holds it: no
// live run is writing any of these files. A folder that cannot be listed is
// said so, never taken for a folder without leftovers; the run goes on, since
// the store itself is not at stake (the save says what else is wrong).
void removeLeftoverTemporaries(const std::string& path) {
  std::string folder = folderOf(path);
  std::string prefix = temporaryPrefix(path);
  auto cannotList = [&](int error) {
    std::fprintf(stderr,
                 "moxcfg: %s: cannot list %s for files left by a run that stopped while saving: "
                 "%s\n",
                 path.c_str(), folder.c_str(), std::strerror(error));
  };
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    cannotList(errno);
    return;
  }
  for (;;) {
    // readdir gives NULL both at the end and on a failure; only errno tells
    // them apart (EOVERFLOW, say, where an entry does not fit its record).
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0)
        cannotList(errno);
      break;
    }
    if (!isTemporaryName(entry->d_name, prefix))
      continue;
    std::string leftover = folder + "/" + entry->d_name;
    struct stat info;
    if (::lstat(leftover.c_str(), &info) != 0) {
      if (errno != ENOENT)
        std::fprintf(stderr, "moxcfg: %s: cannot look at %s, left by an earlier run: %s\n",
                     path.c_str(), leftover.c_str(), std::strerror(errno));
      continue;
    }
    if (!S_ISREG(info.st_mode))
      continue;
    if (::unlink(leftover.c_str()) == 0)
      std::fprintf(stderr, "moxcfg: %s: removed %s, left by a run that stopped while saving\n",
                   path.c_str(), leftover.c_str());
    else if (errno != ENOENT)
      std::fprintf(stderr, "moxcfg: %s: cannot remove %s, left by an earlier run: %s\n",
                   path.c_str(), leftover.c_str(), std::strerror(errno));
  }
  (void)::closedir(dir); // read only: nothing is lost if closing fails
}

} // namespace

bool readStoreFile(const std::string& path, Properties& properties) {
  properties.clear();
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
    return true; // no store yet: the first run that writes makes it
  std::string text;
  std::string reason;
  if (!readWholeFile(path, text, reason)) {
    std::fprintf(stderr, "moxcfg: %s: cannot read the property store: %s\n", path.c_str(),
                 reason.c_str());
    return false;
  }
  if (text.empty()) {
    // moxcfg never writes an empty store (an empty one is "{}"), so something
    // else truncated it: the properties it held are gone.
    std::fprintf(stderr,
                 "moxcfg: %s: the property store is an empty file (0 bytes), not written by "
                 "moxcfg; taken as a store without properties\n",
                 path.c_str());
    return true;
  }
  rapidjson::Document doc;
  mox::JsonStatus status = mox::parseJsonText(doc, text);
  if (!status.ok()) {
    reportSyntaxError(path, text, status, " (the property store is left as it is)");
    return false;
  }
  if (!doc.IsObject()) {
    std::fprintf(stderr,
                 "moxcfg: %s: not a property store: it must be a JSON object of key to value "
                 "(the property store is left as it is)\n",
                 path.c_str());
    return false;
  }
  // All or nothing: a store refused half-way leaves no properties behind.
  Properties read;
  for (const auto& member : doc.GetObject()) {
    std::string key(member.name.GetString(), member.name.GetStringLength());
    if (!member.value.IsString()) {
      std::fprintf(stderr,
                   "moxcfg: %s: not a property store: the value of \"%s\" is not a JSON string "
                   "(the property store is left as it is)\n",
                   path.c_str(), mox::check::printableText(key, true).c_str());
      return false;
    }
    read[key].assign(member.value.GetString(), member.value.GetStringLength());
  }
  properties.swap(read);
  return true;
}

std::string storeText(const Properties& properties) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> out(buffer);
  out.SetIndent(' ', 2);
  out.StartObject();
  // A std::map is sorted by key already; lengths keep every byte of a value,
  // a NUL included.
  for (const auto& [key, value] : properties) {
    out.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    out.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  out.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

bool writeStoreFile(const std::string& path, const Properties& properties) {
  ReplaceFailure failure;
  if (!replaceFile(path, storeText(properties), kTemporaryTag, failure)) {
    std::fprintf(stderr, "moxcfg: %s: cannot save the property store (%s): %s\n", path.c_str(),
                 failure.step, std::strerror(failure.error));
    return false;
  }
  if (failure.flushError != 0)
    std::fprintf(stderr,
                 "moxcfg: %s: saved, but the folder could not be flushed, so the save may not "
                 "survive a power cut: %s\n",
                 path.c_str(), std::strerror(failure.flushError));
  return true;
}

StoreLock::~StoreLock() {
  if (fd_ >= 0)
    ::close(fd_); // closing releases the lock
}

bool StoreLock::acquire(const std::string& storePath) {
  std::string lockPath = storePath + ".lock";
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    std::fprintf(stderr, "moxcfg: %s: cannot lock the property store: %s\n", lockPath.c_str(),
                 std::strerror(errno));
    return false;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR)
      continue;
    std::fprintf(stderr, "moxcfg: %s: cannot lock the property store: %s\n", lockPath.c_str(),
                 std::strerror(errno));
    return false;
  }
  removeLeftoverTemporaries(storePath);
  return true;
}

} // namespace moxcfg
