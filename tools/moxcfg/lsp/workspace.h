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

#include "lsp/protocol.h"
#include "lsp/text.h"

namespace moxlsp {

// How much of the disk the server reads for the sets, so that an editor
// whose root is a home folder gets a message instead of a server that reads
// every JSON file under it. A workspace folder past them forms no sets: its
// files are checked with the files beside them, as files outside every
// folder are.
struct WorkspaceBounds {
  std::size_t maxEntries = 20000;  // entries walked under one workspace folder
  std::size_t maxJsonFiles = 2000; // JSON files under one workspace folder, or beside a file
  std::uint64_t maxFileBytes = kMaxContentLength; // a larger file is not read
};

// Something the user should hear of: shown (a window message) when it
// changes what is checked, else logged.
struct Notice {
  bool show = false;
  std::string text;
};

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
  // A file too large to read is checked as unreadable (with an empty text),
  // so that the names it might hold are not called missing.
  bool readable = true;
  std::string readError;
};

// A set with stale findings, and the files of it that changed.
struct StaleSet {
  std::string key;
  std::set<std::string> changed;
};

class Workspace {
public:
  // Without disk, a set is its open documents alone (for the fuzzer).
  explicit Workspace(bool readDisk, WorkspaceBounds bounds = {})
      : readDisk_(readDisk), bounds_(bounds) {}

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

  // What the user should hear of since the last call: a folder past the
  // bounds (once a folder), a file too large to read (once until it can be
  // read again).
  std::vector<Notice> takeNotices();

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

  // Whether folder is within the bounds; else a notice says why not.
  bool withinBounds(const std::string& folder);

  bool readDisk_;
  WorkspaceBounds bounds_;
  std::vector<std::string> formedFolders_; // the folders within the bounds
  std::set<std::string> noticedFolders_;
  std::set<std::string> noticedFiles_;
  std::vector<Notice> notices_;
  std::map<std::string, OpenDocument> open_; // by name
  std::map<std::string, DiskFile> disk_;     // by path
  std::map<std::string, StaleSet> stale_;    // by set key
  std::vector<std::string> folders_;
  bool formed_ = false;
  mox::check::FormedSets sets_;
};

} // namespace moxlsp
