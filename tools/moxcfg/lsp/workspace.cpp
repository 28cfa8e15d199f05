#include "lsp/workspace.h"

#include <algorithm>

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

std::string Workspace::nameOf(const std::string& uri) {
  std::string path = pathOfUri(uri);
  return path.empty() ? uri : path;
}

OpenDocument* Workspace::document(const std::string& name) {
  auto found = open_.find(name);
  return found == open_.end() ? nullptr : &found->second;
}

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

void Workspace::touch(const std::string& name) {
  StaleSet& stale = stale_[setKey(name)];
  stale.member = name;
  stale.changed.insert(name);
}

void Workspace::forgetDisk(const std::string& name) { disk_.erase(name); }

std::string Workspace::setKey(const std::string& name) const {
  // Until the files of a folder are divided further, a folder is one set.
  return !name.empty() && name[0] == '/' ? folderOf(name) : name;
}

const std::string* Workspace::diskText(const std::string& path, bool& reread) {
  reread = false;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxContentLength) {
    disk_.erase(path);
    return nullptr;
  }
  std::int64_t modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  DiskFile& file = disk_[path];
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

std::vector<SetFile> Workspace::setOf(const std::string& name) {
  std::string key = setKey(name);
  std::vector<SetFile> files;
  std::set<std::string> seen;
  if (key != name) {
    // The folder's JSON files, in name order so that findings come in a
    // stable order.
    std::vector<std::string> names;
    DIR* folder = readDisk_ ? ::opendir(key.c_str()) : nullptr;
    if (folder != nullptr) {
      while (dirent* entry = ::readdir(folder))
        if (endsWith(entry->d_name, ".json"))
          names.emplace_back(joined(key, entry->d_name));
      ::closedir(folder);
    }
    for (const auto& [path, document] : open_)
      if (setKey(path) == key)
        names.push_back(path);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& path : names) {
      bool reread = false;
      if (OpenDocument* document = this->document(path)) {
        files.push_back({path, document->uri, &document->text.str(), true, false});
      } else if (const std::string* text = readDisk_ ? diskText(path, reread) : nullptr) {
        files.push_back({path, uriOfPath(path), text, false, reread});
      }
    }
    return files;
  }
  if (OpenDocument* document = this->document(name))
    files.push_back({name, document->uri, &document->text.str(), true, false});
  return files;
}

std::vector<StaleSet> Workspace::takeStale() {
  std::vector<StaleSet> sets;
  for (auto& [key, stale] : stale_)
    sets.push_back(std::move(stale));
  stale_.clear();
  return sets;
}

} // namespace moxlsp
