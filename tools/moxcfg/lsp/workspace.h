#pragma once

// What the server knows of the files: the documents the editor holds open
// (their text wins over the disk), the files of each one's set read from
// the disk, and the findings of each set, kept until an edit makes them
// stale.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <moxparser/check.h>

#include "lsp/text.h"

namespace moxlsp {

struct OpenDocument {
  std::string uri; // as the client spelt it, for what the server sends back
  Text text;
  std::int64_t version = 0;
};

// A file of a set, as it was checked.
struct SetFile {
  std::string name; // the file's path (its URI when it has none)
  std::string uri;
  const std::string* text = nullptr; // the open document's or the disk's
  bool open = false;
  bool reread = false; // read from the disk anew for this call: it may have changed
};

// A set with stale findings: one of its files, and the files that changed.
struct StaleSet {
  std::string member;
  std::set<std::string> changed;
};

class Workspace {
public:
  // Without disk, a set is its open documents alone (for the fuzzer).
  explicit Workspace(bool readDisk) : readDisk_(readDisk) {}

  // The name findings carry for a URI: its path, or the URI itself when it
  // names no file.
  static std::string nameOf(const std::string& uri);

  OpenDocument* document(const std::string& name);
  void open(const std::string& uri, std::string text, std::int64_t version);
  // Forgets an open document; false when it was not open.
  bool close(const std::string& name);
  // Marks the set of a file stale: it changed in the editor or on the disk.
  void touch(const std::string& name);
  // Drops what was read of a file from the disk.
  void forgetDisk(const std::string& name);

  // The files of name's set: the open documents and the configuration
  // files beside it on the disk.
  std::vector<SetFile> setOf(const std::string& name);
  // The sets made stale since the last call.
  std::vector<StaleSet> takeStale();

  const std::map<std::string, OpenDocument>& documents() const { return open_; }

private:
  std::string setKey(const std::string& name) const;
  const std::string* diskText(const std::string& path, bool& reread);

  struct DiskFile {
    std::string text;
    std::int64_t modified = 0;
    std::int64_t size = -1;
  };

  bool readDisk_;
  std::map<std::string, OpenDocument> open_; // by name
  std::map<std::string, DiskFile> disk_;     // by path
  std::map<std::string, StaleSet> stale_;    // by set key
};

} // namespace moxlsp
