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
#include <moxparser/check_sets.h>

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

// A set with stale findings, and the files of it that changed.
struct StaleSet {
  std::string key;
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
  // The workspace folders, divided into sets as moxcfg check divides
  // folders (their project files included). Without any, a file's set is
  // the configuration files beside it.
  void setFolders(std::vector<std::string> folders);
  // Forms the folders' sets anew when next asked: files came or went, or a
  // project file changed.
  void reformSets() { formed_ = false; }
  // Whether a file is one of the folders' sets, or under no folder at all.
  bool placed(const std::string& name);
  // Whether a file is a JSON file of no kind that the folders' sets leave
  // out (a package.json, say): it gets no findings.
  bool skipped(const std::string& name);

  // Marks the sets of a file stale: it changed in the editor or on the disk.
  void touch(const std::string& name);
  // Drops what was read of a file from the disk.
  void forgetDisk(const std::string& name);

  // The key of the set whose findings a file gets (the first that holds it),
  // and the files of a set.
  std::string primarySet(const std::string& name);
  std::vector<SetFile> filesOf(const std::string& key);
  // The sets made stale since the last call.
  std::vector<StaleSet> takeStale();

  const std::map<std::string, OpenDocument>& documents() const { return open_; }

private:
  // The keys of the sets that hold a file: of the folders' sets, "set:N";
  // else the file's folder, or the file itself when it has none.
  std::vector<std::string> setKeys(const std::string& name);
  std::string folderKey(const std::string& name) const;
  void form();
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
  std::vector<std::string> folders_;
  bool formed_ = false;
  mox::check::FormedSets sets_;
};

} // namespace moxlsp
