#pragma once

// The property store between runs: a JSON object of key to value in a file,
// sorted by key. A run that writes holds an exclusive lock for the whole
// load-apply-save, so that runs at once lose none of each other's writes,
// and replaces the file atomically, so that a crash leaves either the old
// file or the new one.

#include <map>
#include <string>

namespace moxcfg {

using Properties = std::map<std::string, std::string>;

// Reads a store file. A file that does not exist is an empty store; so is
// an empty file, with a warning on standard error, since moxcfg never writes
// one. On failure, prints "moxcfg: ..." to standard error and returns false;
// the file is left as it is.
bool readStoreFile(const std::string& path, Properties& properties);

// Writes the properties as the file's new content: a temporary file in the
// same folder, flushed to disk, then renamed over the old one. Call it only
// with the store's lock held (StoreLock), which tells its temporary file
// from a dead run's.
bool writeStoreFile(const std::string& path, const Properties& properties);

// The text of a store file holding these properties.
std::string storeText(const Properties& properties);

// An exclusive lock on a store, held while the object lives. It locks
// PATH.lock, not the store itself: the store is replaced by rename, and a
// lock on the old file would not keep a second run from reading it.
class StoreLock {
public:
  StoreLock() = default;
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Waits for the lock, then removes the temporary files that saves of runs
  // which died before their rename left beside the store (each removal is
  // reported on standard error). Prints a message and returns false on
  // failure.
  bool acquire(const std::string& storePath);

private:
  int fd_ = -1;
};

} // namespace moxcfg
