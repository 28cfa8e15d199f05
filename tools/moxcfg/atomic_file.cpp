/*
 * Replaces a file by writing its new content to a temporary file in the same folder and renaming
 * that over the old one. The order is fixed: the mode is set and the content flushed before the
 * rename, and the folder is flushed after it. Up to the rename, a failure leaves the old file
 * untouched.
 */
#include "atomic_file.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moxcfg {
namespace {

// write may take fewer bytes than asked, so the loop goes on from done: of 10,000 bytes with 4,096
// taken, the next call asks for 5,904. On false, errno still holds write's error.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote < 0)
      return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// The mode the new file gets: what the old one had, else what the umask
// leaves of rw-rw-rw-. mkstemp alone would make it private to its owner.
mode_t modeFor(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0)
    return info.st_mode & 07777;
  // umask can only be read by setting it, so it is put back at once. With 022, a new file gets
  // 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

} // namespace

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool replaceFile(const std::string& path, const std::string& text, const char* tag,
                 ReplaceFailure& failure) {
  std::string folder = folderOf(path);
  // In the same folder, since rename cannot cross file systems.
  std::string temporary = folder + "/." + baseOf(path) + tag + "XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  auto fail = [&](const char* step, int error, bool created) {
    if (created)
      ::unlink(name.data());
    failure = {step, error};
    return false;
  };

  mode_t mode = modeFor(path);
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return fail("creating a temporary file", errno, false);
  if (!writeAll(fd, text) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    // Kept before close and unlink, which may change errno.
    int error = errno;
    ::close(fd);
    return fail("writing", error, true);
  }
  if (::close(fd) != 0)
    return fail("writing", errno, true);
  if (::rename(name.data(), path.c_str()) != 0)
    return fail("replacing the old file", errno, true);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  failure.flushError = dir < 0 ? errno : 0;
  if (dir >= 0) {
    if (::fsync(dir) != 0 && errno != EINVAL)
      failure.flushError = errno;
    ::close(dir);
  }
  return true;
}

} // namespace moxcfg
