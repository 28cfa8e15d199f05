// Sets of configuration files formed from folders and their project files.

#include "moxparser/check_sets.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include <rapidjson/document.h>

#include "check/json_tree.h"
#include "moxparser/check.h"
#include "moxparser/json_helper.h"

namespace mox::check {
namespace {

namespace fs = std::filesystem;

// A file larger than this is not read to tell its kind: it is taken for a
// configuration file, and the reader that checks it says what it makes of it.
constexpr std::uintmax_t kLargestToTell = 64u << 20;

// Configuration also stands for a file that could not be judged; OfNoKind is given only once a
// file has been read and parsed.
enum class Sort { Configuration, OfNoKind };

// Tells whether a file belongs in a set. Doubt goes to Configuration, so that a file which is too
// large, unreadable or broken still reaches the check and gets its finding there instead of
// vanishing among the skipped.
Sort sortOf(const std::string& path, const FileReader& read) {
  std::error_code error;
  std::uintmax_t size = fs::file_size(path, error);
  std::string text;
  // The size is tested first, so a file over the limit is never loaded; one of exactly 64 MiB
  // still is. When the size cannot be had it is ignored, and read alone decides.
  if ((!error && size > kLargestToTell) || !read(path, text))
    return Sort::Configuration; // the check reports what is wrong with it
  JsonTree tree = readJsonTree(text);
  if (!tree.ok)
    return Sort::Configuration; // broken JSON: its syntax error is worth a finding
  if (tree.root.type != JsonNode::Type::Object)
    return Sort::OfNoKind;
  std::vector<std::string> keys;
  keys.reserve(tree.root.members.size());
  for (const JsonMember& member : tree.root.members)
    keys.push_back(member.key);
  return showsConfiguration(keys) ? Sort::Configuration : Sort::OfNoKind;
}

// The JSON files under folder, relative to it and sorted; folders whose name
// starts with '.' and links to folders are passed over.
bool listJsonFiles(const std::string& folder, std::vector<std::string>& files,
                   std::string& problem) {
  // On failure files may already hold entries, so a caller must drop the list when this returns
  // false. Subfolders that may not be opened are passed over without a problem.
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) {
    problem = folder + ": cannot list the folder: " + error.message();
    return false;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) {
      problem = folder + ": cannot list the folder: " + error.message();
      return false;
    }
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    // Kept apart from error, which belongs to the walk itself. An entry whose type cannot be told
    // answers false to both questions below and is passed over.
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      if (!name.empty() && name[0] == '.')
        it.disable_recursion_pending();
      continue;
    }
    // The extension is compared exactly: "a.json" is taken, "a.JSON" is not.
    if (!entry.is_regular_file(typeError) || entry.path().extension() != ".json")
      continue;
    // For the folder "conf", "conf/sub/a.json" becomes "sub/a.json". The generic form has '/' on
    // every platform, which matchesPattern relies on to tell folders apart.
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    // The whole relative path is compared, so only the project file at the top of the folder is
    // left out; one of the same name in a subfolder stays in the list.
    if (relative != kProjectFileName)
      files.push_back(relative);
  }
  // A directory walk has no defined order; sorting gives the same sets and reports on every run.
  std::sort(files.begin(), files.end());
  return true;
}

// For "." the relative path is kept bare, so that names come out as "a.json" and not "./a.json".
std::string joined(const std::string& folder, const std::string& relative) {
  return folder == "." ? relative : (fs::path(folder) / relative).generic_string();
}

// The sets a project file names, or a problem at its line and column.
struct Project {
  struct Set {
    std::string name;
    std::vector<std::string> patterns; // empty: every file
  };
  std::vector<Set> sets;
  // Patterns for the whole folder, applied before any set chooses its files.
  std::vector<std::string> exclude;
};

// Stops at the first fault and returns false with problem filled in. By then project may be partly
// filled, so it must not be used after a failure.
bool readProject(const std::string& path, const std::string& text, Project& project,
                 std::string& problem) {
  rapidjson::Document doc;
  const JsonStatus status = parseJsonText(doc, text);
  // Returns false in every case, so that a caller can report and leave in one statement.
  auto fail = [&](std::size_t offset, const std::string& message) {
    TextPosition at = positionOf(text, offset);
    problem =
        path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message;
    return false;
  };
  if (!status.ok())
    return fail(status.offset, std::string("not valid JSON: ") + status.message());
  // rapidjson's DOM keeps no offsets: faults of form are said at the start.
  auto texts = [&](const rapidjson::Value& value, std::vector<std::string>& out, const char* what) {
    if (!value.IsArray())
      return fail(0, std::string(what) + " must be an array of texts");
    for (const rapidjson::Value& entry : value.GetArray()) {
      if (!entry.IsString())
        return fail(0, std::string(what) + " must be an array of texts");
      // Appends, so a key that occurs twice adds the entries of both. The length is passed because
      // a JSON text may contain a NUL.
      out.emplace_back(entry.GetString(), entry.GetStringLength());
    }
    return true;
  };
  if (!doc.IsObject())
    return fail(0, "a project file is an object with \"sets\" and \"exclude\"");
  for (const auto& member : doc.GetObject()) {
    std::string key(member.name.GetString(), member.name.GetStringLength());
    if (key == "exclude") {
      if (!texts(member.value, project.exclude, "\"exclude\""))
        return false;
    } else if (key == "sets") {
      if (!member.value.IsArray())
        return fail(0, "\"sets\" must be an array of objects");
      for (const rapidjson::Value& entry : member.value.GetArray()) {
        auto name = entry.IsObject() ? entry.FindMember("name") : entry.MemberEnd();
        if (!entry.IsObject() || name == entry.MemberEnd() || !name->value.IsString())
          return fail(0, "each of \"sets\" must be an object with a \"name\" text");
        Project::Set set;
        set.name.assign(name->value.GetString(), name->value.GetStringLength());
        for (const auto& field : entry.GetObject()) {
          std::string name(field.name.GetString(), field.name.GetStringLength());
          if (name == "files") {
            // An empty array leaves patterns empty, just as a missing "files" does: the set then
            // takes every configuration file.
            if (!texts(field.value, set.patterns, "\"files\""))
              return false;
          } else if (name != "name") {
            // Refusing unknown keys matters here: a misspelt "files" would otherwise leave the set
            // without patterns, and it would take every file.
            return fail(0, "unknown key \"" + name + "\" in set \"" + set.name +
                               "\" (a set has \"name\" and \"files\")");
          }
        }
        project.sets.push_back(std::move(set));
      }
    } else {
      return fail(0, "unknown key \"" + key + "\" (a project file has \"sets\" and \"exclude\")");
    }
  }
  if (project.sets.empty())
    return fail(0, "the project file names no set");
  return true;
}

// False for an empty list, which suits "exclude"; a set without patterns means every file, so
// formSets tests for that separately.
bool matchesAny(const std::vector<std::string>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return matchesPattern(pattern, path); });
}

} // namespace

bool readFromDisk(const std::string& path, std::string& text) {
  // Binary mode keeps line endings as they are on disk, so that byte offsets into the text are
  // offsets into the file.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool matchesPattern(const std::string& pattern, const std::string& path) {
  // matched[p][s]: whether pattern from p matches path from s; filled from
  // the ends, so that no pattern costs more than its length times the
  // path's.
  const std::size_t np = pattern.size();
  const std::size_t ns = path.size();
  std::vector<std::vector<char>> matched(np + 1, std::vector<char>(ns + 1, 0));
  // A used-up pattern matches only a used-up path; the rest of this row stays 0.
  matched[np][ns] = 1;
  // A cell reads later rows and the next cell of its own row, so both loops must run downwards.
  for (std::size_t p = np; p-- > 0;) {
    bool doubleStar = pattern[p] == '*' && p + 1 < np && pattern[p + 1] == '*';
    for (std::size_t s = ns + 1; s-- > 0;) {
      char c = pattern[p];
      bool result = false;
      if (doubleStar) {
        // "**/" may stand for no folder at all.
        std::size_t after = p + 2;
        if (after < np && pattern[after] == '/' && matched[after + 1][s])
          result = true;
        else
          result = matched[after][s] || (s < ns && matched[p][s + 1]);
      } else if (c == '*') {
        // The star either ends here or takes one more character and stays. For "a*" against "ab",
        // [1][2] holds through [2][2], then [1][1] through [1][2], and so [0][0] through [1][1].
        result = matched[p + 1][s] || (s < ns && path[s] != '/' && matched[p][s + 1]);
      } else if (s < ns && (c == '?' ? path[s] != '/' : c == path[s])) {
        result = matched[p + 1][s + 1];
      }
      matched[p][s] = result ? 1 : 0;
    }
  }
  return matched[0][0] != 0;
}

// A folder with a project yields the sets it names; the folders without one are pooled into a
// single set. A folder that fails adds its problem and nothing else, and the others go on.
FormedSets formSets(const std::vector<std::string>& folders, const FileReader& read) {
  FormedSets out;
  // Shared by all folders, so that a path met again through a repeated folder is reported once.
  std::set<std::string> skipped;
  FileSet plain;
  for (const std::string& folder : folders) {
    std::vector<std::string> files;
    std::string problem;
    if (!listJsonFiles(folder, files, problem)) {
      out.problems.push_back(problem);
      continue;
    }
    std::string projectPath = joined(folder, kProjectFileName);
    std::string projectText;
    std::error_code error;
    bool hasProject = fs::is_regular_file(projectPath, error) && read(projectPath, projectText);
    // Fresh for each folder, so no exclusions carry over; without a project file it stays empty
    // and excludes nothing.
    Project project;
    if (hasProject && !readProject(projectPath, projectText, project, problem)) {
      out.problems.push_back(problem);
      continue;
    }
    // The configuration files of the folder, relative to it.
    std::vector<std::string> configuration;
    for (const std::string& file : files) {
      // Comes before sortOf, so an excluded file is neither read nor listed as skipped.
      if (matchesAny(project.exclude, file))
        continue;
      std::string path = joined(folder, file);
      if (sortOf(path, read) == Sort::Configuration)
        configuration.push_back(file);
      else if (skipped.insert(path).second)
        out.skipped.push_back(path);
    }
    if (!hasProject) {
      // The first folder without a project names the pooled set, even if it holds no configuration
      // files.
      if (plain.files.empty() && plain.name.empty()) {
        plain.name = folder;
        plain.folder = folder;
      }
      for (const std::string& file : configuration)
        plain.files.push_back(joined(folder, file));
      continue;
    }
    // Files that at least one set took. Sets may overlap, so a file can be in several of them.
    std::set<std::string> named;
    for (const Project::Set& entry : project.sets) {
      FileSet set;
      set.name = entry.name;
      set.folder = folder;
      set.project = projectPath;
      for (const std::string& file : configuration)
        if (entry.patterns.empty() || matchesAny(entry.patterns, file)) {
          set.files.push_back(joined(folder, file));
          named.insert(file);
        }
      out.sets.push_back(std::move(set));
    }
    for (const std::string& file : configuration)
      if (named.count(file) == 0)
        out.unassigned.push_back(joined(folder, file));
  }
  // The name is still empty when no folder went into the pooled set; otherwise that set goes ahead
  // of the project sets, wherever its folders stood in the input.
  if (!plain.name.empty())
    out.sets.insert(out.sets.begin(), std::move(plain));
  return out;
}

} // namespace mox::check
