/*
 * Decides which files are checked together and supplies their texts, an open document's text
 * taking the place of the one on the disk. Sets are formed on first need and kept until setFolders
 * drops them; a file in none of them is grouped with its folder, or stands alone if its name is no
 * absolute path. Opening and closing go through touch, which gathers changes by set key; takeStale
 * hands these over, and filesOf turns a key back into files. Messages for the user wait in
 * notices_ until taken.
 */
#include "lsp/workspace.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

#include "input_file.h"
#include "lsp/protocol.h"

namespace moxlsp {
namespace {

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

// A URI that gives no path is itself the name, so documents that are not files can be kept in the
// same map.
std::string Workspace::nameOf(const std::string& uri) {
  std::string path = pathOfUri(uri);
  return path.empty() ? uri : path;
}

OpenDocument* Workspace::document(const std::string& name) {
  auto found = open_.find(name);
  return found == open_.end() ? nullptr : &found->second;
}

// The text is stored before touch, because touch may form the sets, and forming them reads open
// documents through document().
void Workspace::open(const std::string& uri, std::string text, std::int64_t version) {
  std::string name = nameOf(uri);
  open_[name] = OpenDocument{uri, Text(std::move(text)), version};
  touch(name);
}

bool Workspace::close(const std::string& name) {
  if (open_.erase(name) == 0)
    return false;
  touch(name);
  return true;
}

// Trailing slashes go because placed() appends one to each folder before comparing; "/" itself
// stays. Paths that are not absolute are dropped.
void Workspace::setFolders(std::vector<std::string> folders) {
  folders_.clear();
  for (std::string& folder : folders) {
    while (folder.size() > 1 && folder.back() == '/')
      folder.pop_back();
    if (!folder.empty() && folder[0] == '/')
      folders_.push_back(std::move(folder));
  }
  formed_ = false;
}

// True also when the walk ends on an error, since no bound was then seen to be passed. Exactly
// maxEntries entries still pass; one more fails.
bool Workspace::withinBounds(const std::string& folder) {
  // Walked as the sets are formed: folders whose name starts with '.' and
  // links to folders are passed over (so a link loop ends), only regular
  // files count. The walk stops at the bound, so a home folder costs no more
  // than the bound's entries.
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  std::size_t entries = 0;
  std::size_t jsonFiles = 0;
  std::string problem;
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (++entries > bounds_.maxEntries) {
      problem = "holds more than " + std::to_string(bounds_.maxEntries) + " files and folders";
      break;
    }
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      std::string name = entry.path().filename().string();
      // The hidden folder has already been counted as an entry; only what is inside it is left
      // out.
      if (!name.empty() && name[0] == '.')
        it.disable_recursion_pending();
      continue;
    }
    if (entry.path().extension() == ".json" && entry.is_regular_file(typeError) &&
        ++jsonFiles > bounds_.maxJsonFiles) {
      problem = "holds more than " + std::to_string(bounds_.maxJsonFiles) + " JSON files";
      break;
    }
  }
  if (problem.empty())
    return true; // a folder that cannot be listed is formSets' to report
  // filesOf uses the same record of noticed folders, so a folder is reported once, whichever of
  // the two finds it too large.
  if (noticedFolders_.insert(folder).second)
    notices_.push_back(
        {true, "moxcfg: the workspace folder " + folder + " " + problem +
                   ", too many to read as sets; its files are checked with the files beside "
                   "them. Open a narrower folder (the one with the configuration files or their "
                   "moxcfg.json)."});
  return false;
}

// Does its work once until formed_ is cleared, even when the result is no sets at all. Set keys
// hold an index into sets_, so a key means the same set only until the next forming.
void Workspace::form() {
  if (formed_)
    return;
  formed_ = true;
  sets_ = {};
  formedFolders_.clear();
  if (!readDisk_ || folders_.empty())
    return;
  for (const std::string& folder : folders_)
    if (withinBounds(folder))
      formedFolders_.push_back(folder);
  if (formedFolders_.empty())
    return;
  // The editor's text of open documents, the disk's of the others.
  sets_ = mox::check::formSets(formedFolders_, [this](const std::string& path, std::string& text) {
    if (OpenDocument* document = this->document(path)) {
      text = document->text.str();
      return true;
    }
    bool reread = false;
    const std::string* disk = diskText(path, reread);
    if (disk == nullptr)
      return false;
    text = *disk;
    return true;
  });
}

// False only for a file under a folder that did form sets when none of those sets lists it.
bool Workspace::placed(const std::string& name) {
  bool underFolder = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& folder) {
    // The slash is part of the comparison, so the folder "/a/conf" does not claim
    // "/a/config/x.json".
    return name.compare(0, folder.size() + 1, folder + "/") == 0;
  });
  if (!underFolder || !readDisk_)
    return true;
  form();
  // A folder past the bounds forms no sets: its files are placed beside
  // their neighbours.
  if (std::none_of(formedFolders_.begin(), formedFolders_.end(), [&](const std::string& folder) {
        return name.compare(0, folder.size() + 1, folder + "/") == 0;
      }))
    return true;
  return std::any_of(sets_.sets.begin(), sets_.sets.end(), [&](const mox::check::FileSet& set) {
    // The binary search needs each set's files in sorted order; setKeys relies on the same.
    return std::binary_search(set.files.begin(), set.files.end(), name);
  });
}

bool Workspace::skipped(const std::string& name) {
  form();
  return std::find(sets_.skipped.begin(), sets_.skipped.end(), name) != sets_.skipped.end();
}

// A file may belong to several sets and then gets a key for each, lowest index first. The result
// is never empty, so callers may take front().
std::vector<std::string> Workspace::setKeys(const std::string& name) {
  form();
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < sets_.sets.size(); ++i) {
    const std::vector<std::string>& files = sets_.sets[i].files;
    if (std::binary_search(files.begin(), files.end(), name))
      keys.push_back("set:" + std::to_string(i));
  }
  if (keys.empty())
    keys.push_back(folderKey(name));
  return keys;
}

std::string Workspace::primarySet(const std::string& name) { return setKeys(name).front(); }

// Marks each set holding the file, and repeated changes to one set gather in a single entry.
void Workspace::touch(const std::string& name) {
  for (const std::string& key : setKeys(name)) {
    StaleSet& stale = stale_[key];
    stale.key = key;
    stale.changed.insert(name);
  }
}

// Without its cached entry a file is read afresh, which matters when a change kept both size and
// time.
void Workspace::forgetDisk(const std::string& name) { disk_.erase(name); }

std::string Workspace::folderKey(const std::string& name) const {
  // Beside the folders' sets, a file's set is its folder's files.
  return !name.empty() && name[0] == '/' ? "folder:" + folderOf(name) : "file:" + name;
}

// Returns the cache's own text, which changes on a later reread and is gone once the entry is
// erased. Null means missing, not a regular file, too large or unreadable; reread is true only
// when this call read the contents.
const std::string* Workspace::diskText(const std::string& path, bool& reread) {
  reread = false;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    disk_.erase(path);
    return nullptr;
  }
  if (static_cast<std::uint64_t>(info.st_size) > bounds_.maxFileBytes) {
    disk_.erase(path);
    if (noticedFiles_.insert(path).second)
      notices_.push_back({false, "moxcfg: " + path + " is larger than " +
                                     std::to_string(bounds_.maxFileBytes) +
                                     " bytes: not read, and not checked with its set"});
    return nullptr;
  }
  // The mark also tells filesOf that a file is too large, so it goes once the file fits; if the
  // file grows again, the user is told again.
  noticedFiles_.erase(path);
  std::int64_t modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  DiskFile& file = disk_[path];
  // Size and time in nanoseconds together decide whether the cached text is current: 5 s and 20 ns
  // make 5000000020. They are stored only after a successful read.
  if (file.size != static_cast<std::int64_t>(info.st_size) || file.modified != modified) {
    std::string reason;
    if (!moxcfg::readWholeFile(path, file.text, reason)) {
      disk_.erase(path);
      return nullptr;
    }
    file.size = static_cast<std::int64_t>(info.st_size);
    file.modified = modified;
    reread = true;
  }
  return &file.text;
}

// The results point into the open documents and the disk cache rather than holding copies, so use
// them before either changes. A set index out of range gives no files.
std::vector<SetFile> Workspace::filesOf(const std::string& key) {
  std::vector<std::string> names;
  if (key.rfind("set:", 0) == 0) {
    form();
    std::size_t index = std::stoul(key.substr(4));
    if (index < sets_.sets.size())
      names = sets_.sets[index].files;
  } else if (key.rfind("folder:", 0) == 0) {
    std::string folder = key.substr(7);
    DIR* listing = readDisk_ ? ::opendir(folder.c_str()) : nullptr;
    if (listing != nullptr) {
      while (dirent* entry = ::readdir(listing))
        if (endsWith(entry->d_name, ".json"))
          names.emplace_back(joined(folder, entry->d_name));
      ::closedir(listing);
    }
    // Too many files beside it to read at each edit: the open ones alone.
    if (names.size() > bounds_.maxJsonFiles) {
      names.clear();
      if (noticedFolders_.insert(folder).second)
        notices_.push_back({true, "moxcfg: the folder " + folder + " holds more than " +
                                      std::to_string(bounds_.maxJsonFiles) +
                                      " JSON files; its open files are checked without the "
                                      "others"});
    }
    // Open documents of the folder that are not (yet) on the disk, and
    // none that belongs to the folders' sets.
    for (const auto& [path, document] : open_)
      if (folderKey(path) == key)
        names.push_back(path);
    // A file listed in a formed set has that set's key first, so it is dropped here and not
    // checked a second time with its folder.
    names.erase(
        std::remove_if(names.begin(), names.end(),
                       [&](const std::string& path) { return setKeys(path).front() != key; }),
        names.end());
    std::sort(names.begin(), names.end());
    // An open document that is also on the disk was added twice, by the listing and by the loop
    // over open_.
    names.erase(std::unique(names.begin(), names.end()), names.end());
  } else {
    names.push_back(key.substr(5));
  }
  std::vector<SetFile> files;
  for (const std::string& path : names) {
    bool reread = false;
    if (OpenDocument* document = this->document(path)) {
      files.push_back({path, document->uri, &document->text.str(), true, false, true, ""});
    } else if (const std::string* text = readDisk_ ? diskText(path, reread) : nullptr) {
      // Must come before the test of noticedFiles_, because diskText is what sets or clears that
      // mark. A name with no text and no mark is left out.
      files.push_back({path, uriOfPath(path), text, false, reread, true, ""});
    } else if (noticedFiles_.count(path) > 0) {
      // Static, because the pointer to it outlives this call.
      static const std::string kNoText;
      files.push_back({path, uriOfPath(path), &kNoText, false, false, false,
                       "larger than " + std::to_string(bounds_.maxFileBytes) +
                           " bytes, the most the language server reads"});
    }
  }
  return files;
}

std::vector<Notice> Workspace::takeNotices() {
  std::vector<Notice> notices;
  notices.swap(notices_);
  return notices;
}

// The moved-from entries are cleared at once, so the next touch starts a new record for its set.
std::vector<StaleSet> Workspace::takeStale() {
  std::vector<StaleSet> sets;
  for (auto& [key, stale] : stale_)
    sets.push_back(std::move(stale));
  stale_.clear();
  return sets;
}

} // namespace moxlsp
