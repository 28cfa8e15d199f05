#pragma once

// Sets of configuration files, formed from folders: which files are checked
// together so that the references between them resolve (a session's
// pipelines, a pipeline's catalogue nodes). moxcfg check DIR, the language
// server's workspace folders and moxcfg diff form their sets here, alike.
//
// A folder without a project file is one set: every configuration file
// under it (a JSON file whose top-level keys show one, by
// showsConfiguration, or one that is not valid JSON, whose syntax error is
// worth reporting). Other JSON files (package.json, say) are skipped and
// listed once; other files, and folders whose name starts with '.', are
// passed over.
//
// A project file, moxcfg.json at a folder's root, names the sets when one
// folder holds the configurations of several products, and files to leave
// out; its patterns are relative to its folder, with '*' for any run of
// characters but '/', '**' for any run of characters, '?' for one:
//
//   {
//     "sets": [
//       {"name": "phone_a", "files": ["phone_a/**.json", "common/nodes.json"]},
//       {"name": "phone_b", "files": ["phone_b/**.json", "common/nodes.json"]}
//     ],
//     "exclude": ["**/drafts/**"]
//   }
//
// A set without "files" takes every configuration file of the folder. A
// configuration file that no set names is listed as unassigned, so that a
// file added later is not silently left unchecked.

#include <functional>
#include <string>
#include <vector>

#include "moxparser/export.h"

namespace mox::check {

inline constexpr const char kProjectFileName[] = "moxcfg.json";

struct FileSet {
  std::string name;               // the project file's name for it, or the folder
  std::string folder;             // the folder it was formed from
  std::string project;            // its project file, or empty
  std::vector<std::string> files; // paths as folder/relative, sorted
};

struct FormedSets {
  std::vector<FileSet> sets;
  std::vector<std::string> skipped;    // JSON files of no kind, each once
  std::vector<std::string> unassigned; // configuration files no set names
  // Faults of project files, each "FILE:LINE:COL: MESSAGE" or
  // "FOLDER: MESSAGE" for a folder that cannot be listed; a folder whose
  // project file is faulty forms no set.
  std::vector<std::string> problems;
};

// Reads a file whole; false when it cannot. The language server passes one
// that gives the editor's text of open documents.
using FileReader = std::function<bool(const std::string& path, std::string& text)>;
// Reads from the file system.
MOX_EXPORT bool readFromDisk(const std::string& path, std::string& text);

// The sets of the folders. Folders without a project file form one set
// together (named after the first); each folder with one forms its sets.
MOX_EXPORT FormedSets formSets(const std::vector<std::string>& folders,
                               const FileReader& read = readFromDisk);

// Whether path (relative, '/'-separated) matches a project file's pattern.
MOX_EXPORT bool matchesPattern(const std::string& pattern, const std::string& path);

} // namespace mox::check
