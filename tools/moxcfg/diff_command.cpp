// moxcfg diff: what a change to configuration files changes in what the
// library hands the framework, and in the device's properties.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <moxparser/check_sets.h>

#include "command.h"
#include "pipeline_graph.h"
#include "record_diff.h"

namespace moxcfg {
namespace {

using mox::check::Kind;

// The version of the JSON form. It changes when a member changes its
// meaning or goes away; new members may appear without a new version.
constexpr int kDiffFormatVersion = 1;

// The "version": 1 in this text repeats kDiffFormatVersion by hand, and the exit statuses repeat
// kSame, kDiffer and kUsageError, so a change to one of those constants needs a change here too.
const char kDiffFooter[] =
    R"TXT(Compares what the library reads from OLD with what it reads from NEW:
the records of its parse operations, exactly as the framework receives
them, not the text. Entries are matched by identity, not by place: nodes by
"id", links by both of their ends, root nodes and a session's pipelines by
name, streams by direction and size, plugin cases and target entries by
"name", a node's "priv" tree by key path. So a re-indented file, a node
moved within its list, a key given twice whose last value stays or a key
that the library ignores show no change, while 1.0 against 1 in a "priv"
tree, a duplicate key whose winning value changes or a key put in the wrong
letter case (the library no longer reads it) do show one. --order also
reports entries that changed their place.

A property-control file is compared by what it leaves in the device's
property store: each side is applied to an empty store, and the properties
are compared, as added, removed and changed values. --writes also shows
each side's property writes in the order they happen (and counts a changed
sequence as a difference). --with-propctrl OLD NEW adds a pair of
property-control files to any comparison.

OLD and NEW may be two folders: their files form sets as moxcfg check DIR
forms them (one set per folder, or the sets that a moxcfg.json project
file names, matched by name), and within a set files are matched by kind
and name (a pipeline's "name", a session's, a plugin's, a target's "id"),
then by their path within the folder. A node changed in a catalogue lists the pipelines that have a node
of its id. Either side may be /dev/null, as git gives it for a file that is
added or deleted.

A file that a side cannot read or that is not one JSON document of a kind
that can be told is shown with the checker's finding; nothing of it counts
as removed or added.

Text form: a summary line first ("2 nodes added, 1 changed, 3 links
removed, 1 property changed"), then the changes by file and entry, each
field with its old and new value and its line on each side; "+" added, "-"
removed, "~" changed, ">" moved. Colour with --color always, or auto (the
default) on a terminal unless NO_COLOR is set.

JSON form (--format json): one object with "format": "moxcfg-diff",
"version": 1, "same", "summary" and "files"; README.md describes it.

Exit status: 0 when the sides are the same, 1 when they differ (with
--exit-zero, 0 in both cases), 2 for a usage error, a project file that
cannot be read, or output that cannot be written. A file that cannot be read is a difference (shown with
its finding), not an error.

Example:
  moxcfg diff old/pipeline_preview.json pipeline_preview.json
  moxcfg diff --format json release-1/ release-2/
  moxcfg diff /dev/null examples/nodes.json)TXT";

constexpr int kSame = 0;
// This is the same number as kFileError, so the errors of this command end in kUsageError instead;
// a script can then tell "the sides differ" from "the comparison failed".
constexpr int kDiffer = 1;

struct DiffOptions {
  std::string oldPath;
  std::string newPath;
  std::string kind;
  std::string format = "text";
  std::string color = "auto";
  // Holds nothing, or the old property-control file followed by the new one.
  std::vector<std::string> withPropctrl;
  bool order = false;
  bool writes = false;
  bool exitZero = false;
};

// ---- comparing

struct FileDiff {
  std::string set; // the project file's name of its set, if any
  DiffSide before;
  DiffSide after;
  // Stays empty when either side is broken, since compareSides then compares nothing.
  std::vector<EntryChange> changes;
  // Set only under --writes. It can make a pair count as changed although the resulting properties
  // are equal, for example when one side writes a key twice and ends on the same value.
  bool writesDiffer = false;

  // An absent side has no kind to compare, so an added or removed file does not count as one of
  // another kind.
  bool kindChanged() const {
    return !before.absent && !after.absent && !before.broken() && !after.broken() &&
           before.kind != after.kind;
  }
  // "same", "changed", "added", "removed" or "broken".
  std::string status() const {
    // Broken is decided before absence: a new file that cannot be read and has no old partner is
    // "broken", not "added", because nothing is known of its content.
    if (before.broken() || after.broken())
      return sameFindings() ? "same" : "broken";
    if (before.absent && !after.absent)
      return "added";
    if (after.absent && !before.absent)
      return "removed";
    // The three conditions are joined before the ?: applies. A change of kind alone is enough for
    // "changed", even when neither side has entries to list.
    return changes.empty() && !writesDiffer && !kindChanged() ? "same" : "changed";
  }
  bool same() const { return status() == "same"; }
  // The new side's kind wins; the old one serves for a removed file, or when the new side's kind
  // could not be told.
  std::optional<Kind> kind() const { return after.kind ? after.kind : before.kind; }

private:
  // Both sides broken alike: the same findings at the same places.
  bool sameFindings() const {
    // The sizes must be equal before the loop below indexes both lists with one counter.
    if (!before.broken() || !after.broken() || before.findings.size() != after.findings.size())
      return false;
    for (std::size_t i = 0; i < before.findings.size(); ++i) {
      const auto& a = before.findings[i];
      const auto& b = after.findings[i];
      if (a.rule != b.rule || a.message != b.message || a.line != b.line || a.column != b.column)
        return false;
    }
    return true;
  }
};

bool sameWrites(const std::vector<moxprop::Write>& a, const std::vector<moxprop::Write>& b) {
  // The form of std::equal with both ends also compares the lengths, so a sequence that is only
  // the beginning of the other is not equal to it. The reason of a refusal is left out of the
  // comparison.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.key == y.key && x.value == y.value && x.accepted == y.accepted;
  });
}

// Takes both sides by value so that callers can move large readings in. An absent side goes
// through the same path with no entries, which makes the entries of the other side come out as
// added or removed.
FileDiff compareSides(DiffSide before, DiffSide after, const DiffOptions& options) {
  FileDiff diff;
  diff.before = std::move(before);
  diff.after = std::move(after);
  // Without this test a side that could not be read would look empty, and the entries of the other
  // side would be reported as added or removed.
  if (!diff.before.broken() && !diff.after.broken()) {
    diff.changes = compareEntries(diff.before.entries, diff.after.entries, options.order);
    diff.writesDiffer = options.writes && !sameWrites(diff.before.writes, diff.after.writes);
  }
  return diff;
}

// ---- sets of files

std::string relativeTo(const std::filesystem::path& root, const std::filesystem::path& file) {
  // Works on the text of the paths without asking the file system, and gives forward slashes:
  // "release-1/a/nodes.json" under "release-1" becomes "a/nodes.json", the form in which two
  // folders' files can be compared.
  return file.lexically_relative(root).generic_string();
}

// One set of one side: its files by path within their folder, each as the
// library reads it.
struct SetSide {
  std::string name;
  bool named = false; // named by a project file
  // Runs parallel to sides: paths[i] is the path of sides[i], and compareSetPair relies on equal
  // lengths.
  std::vector<std::string> paths;
  std::vector<DiffSide> sides;
};

// What forming the sets of both sides said besides the sets.
struct SetNotes {
  std::vector<std::string> skipped;    // JSON files of no kind
  std::vector<std::string> unassigned; // configuration files no set of a project file names
  std::vector<std::string> problems;   // faults of project files and folders
};

// The sets of a folder, formed as moxcfg check forms them.
std::vector<SetSide> readSets(const std::string& folder, std::optional<Kind> kind,
                              SetNotes& notes) {
  // Called once per folder, so the two sides form their sets independently and are matched up
  // later by compareSets.
  mox::check::FormedSets formed = mox::check::formSets({folder});
  auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  // The notes are appended, not replaced, because both folders report into the same SetNotes; the
  // old folder's come first, as compareSets reads it first.
  append(notes.skipped, formed.skipped);
  append(notes.unassigned, formed.unassigned);
  append(notes.problems, formed.problems);
  std::vector<SetSide> sets;
  for (const mox::check::FileSet& set : formed.sets) {
    SetSide side;
    side.name = set.name;
    // Only sets that come from a project file carry a name worth showing and matching; compareSets
    // pairs two plain folders without looking at theirs.
    side.named = !set.project.empty();
    for (const std::string& file : set.files) {
      side.paths.push_back(relativeTo(set.folder, file));
      side.sides.push_back(readSide(file, kind));
    }
    sets.push_back(std::move(side));
  }
  return sets;
}

// The key a file of a set is matched by first: its kind and name, when no
// other file of that side has both.
std::string nameKey(const DiffSide& side) {
  // The empty key means "cannot be matched by name": matchable refuses it, and the file is then
  // looked up by path. A broken file takes this way, since its name cannot be relied on.
  if (side.broken() || side.name.empty() || !side.kind)
    return {};
  // The separator keeps kind and name apart, so that a pipeline and a session that are both called
  // "preview" get different keys.
  return std::string(mox::check::kindName(*side.kind)) + '\x1e' + side.name;
}

// Stands in for the partner that a file lacks. Its kind stays unset and its entries empty, so
// compareSides needs no special case and FileDiff::status reads the absent flag.
DiffSide absentSide() {
  DiffSide side;
  side.file = "/dev/null";
  side.absent = true;
  return side;
}

// The pipelines of a set that have a node of each id.
std::map<std::string, std::set<std::string>> pipelinesByNode(const std::vector<DiffSide>& sides) {
  std::map<std::string, std::set<std::string>> users;
  for (const DiffSide& side : sides) {
    // An unset kind also differs from Kind::Pipeline, so files whose kind could not be told are
    // passed over here as well.
    if (side.kind != Kind::Pipeline)
      continue;
    for (const DiffEntry& entry : side.entries)
      if (entry.what == "node")
        users[entry.label].insert(side.name.empty() ? side.file : side.name);
  }
  return users;
}

// The files of two sets, matched by kind and name, then by path. Each
// side's files are looked up by key, so that a set of thousands of files
// costs no comparison of every file with every other.
std::vector<FileDiff> compareSetPair(SetSide before, SetSide after, const DiffOptions& options) {
  // The keys come out in the order of the sides, so the key at an index belongs to the side at
  // that index.
  auto keysOf = [](const SetSide& set) {
    std::vector<std::string> keys;
    keys.reserve(set.sides.size());
    for (const DiffSide& side : set.sides)
      keys.push_back(nameKey(side));
    return keys;
  };
  std::vector<std::string> beforeKeys = keysOf(before);
  std::vector<std::string> afterKeys = keysOf(after);
  std::unordered_map<std::string, std::size_t> beforeNames;
  for (const std::string& key : beforeKeys)
    ++beforeNames[key];
  // Each key of the new side: how many files have it, and the last of them
  // (the one, when it is matchable).
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> afterNames;
  for (std::size_t j = 0; j < afterKeys.size(); ++j) {
    // A key seen for the first time starts from a pair of zeros, so the count needs no separate
    // insertion.
    auto& [count, index] = afterNames[afterKeys[j]];
    ++count;
    index = j;
  }
  // A name decides only when exactly one file on each side has it. If two new files are both
  // pipelines called "preview", the count is 2 and none of the files with that key is matched by
  // name; they go on to the match by path.
  auto matchable = [&](const std::string& key) {
    if (key.empty())
      return false;
    auto b = beforeNames.find(key);
    auto a = afterNames.find(key);
    return b != beforeNames.end() && b->second == 1 && a != afterNames.end() &&
           a->second.first == 1;
  };

  // Marks the new files that already have a partner. Each may be given out once, because its
  // reading is moved away when the pair is compared.
  std::vector<bool> usedAfter(after.sides.size(), false);
  // For each old file, the index of its new partner; an entry left empty ends as a removed file.
  std::vector<std::optional<std::size_t>> partner(before.sides.size());
  for (std::size_t i = 0; i < before.sides.size(); ++i) {
    if (!matchable(beforeKeys[i]))
      continue;
    // The index is the last file that had this key, which is the only one here, as matchable has
    // checked that the count is 1.
    std::size_t j = afterNames[beforeKeys[i]].second;
    partner[i] = j;
    usedAfter[j] = true;
  }
  // Then by path, among the new side's files that no name matches.
  std::unordered_map<std::string, std::vector<std::size_t>> afterByPath;
  for (std::size_t j = 0; j < after.sides.size(); ++j)
    if (!matchable(afterKeys[j]))
      afterByPath[after.paths[j]].push_back(j);
  for (std::size_t i = 0; i < before.sides.size(); ++i) {
    // A match by name stands even if another new file has the old path. When "a.json" was renamed
    // to "b.json" and kept its name, the pair is a.json and b.json, and a different file now at
    // "a.json" counts as added.
    if (partner[i])
      continue;
    auto found = afterByPath.find(before.paths[i]);
    if (found == afterByPath.end())
      continue;
    // Takes the first free file at this path and marks it at once, so two old files cannot end up
    // with the same partner.
    for (std::size_t j : found->second)
      if (!usedAfter[j]) {
        partner[i] = j;
        usedAfter[j] = true;
        break;
      }
  }

  // Both maps must be built before the loops below, which move the sides out and leave nothing to
  // read the nodes from.
  std::map<std::string, std::set<std::string>> beforeUsers = pipelinesByNode(before.sides);
  std::map<std::string, std::set<std::string>> afterUsers = pipelinesByNode(after.sides);
  std::vector<FileDiff> diffs;
  // Each side's reading goes into its comparison: nothing needs it after.
  for (std::size_t i = 0; i < before.sides.size(); ++i)
    diffs.push_back(compareSides(std::move(before.sides[i]),
                                 partner[i] ? std::move(after.sides[*partner[i]]) : absentSide(),
                                 options));
  // What no old file claimed is new in this set. The old files come first in the result in their
  // own order, then these.
  for (std::size_t j = 0; j < after.sides.size(); ++j)
    if (!usedAfter[j])
      diffs.push_back(compareSides(absentSide(), std::move(after.sides[j]), options));

  for (FileDiff& diff : diffs) {
    // Only a node catalogue is looked up. For other kinds a label could equal a node's id by
    // chance and would name unrelated pipelines.
    if (diff.kind() != Kind::Nodes)
      continue;
    for (EntryChange& change : diff.changes) {
      // Both sides count: a pipeline that had the node before and dropped it in the same change is
      // listed too. The set merges the two lists, so a pipeline on both sides appears once and the
      // names are sorted.
      std::set<std::string> users = beforeUsers[change.label];
      users.insert(afterUsers[change.label].begin(), afterUsers[change.label].end());
      change.usedBy.assign(users.begin(), users.end());
    }
  }
  // Sets of plain folders leave the field empty, and both output forms then omit the set's name.
  if (before.named || after.named)
    for (FileDiff& diff : diffs)
      diff.set = after.named ? after.name : before.name;
  return diffs;
}

// The sets of two folders: one each, or those of their project files,
// matched by name (a set only one side has is compared with none).
std::vector<FileDiff> compareSets(const std::string& oldFolder, const std::string& newFolder,
                                  const DiffOptions& options, std::optional<Kind> kind,
                                  SetNotes& notes) {
  std::vector<SetSide> before = readSets(oldFolder, kind, notes);
  std::vector<SetSide> after = readSets(newFolder, kind, notes);
  std::vector<FileDiff> diffs;
  // Takes the sets by value: the caller moves them in when it is done with them, and passes copies
  // in the loops below, where the sets of the new side are still searched by name.
  auto add = [&](SetSide a, SetSide b) {
    for (FileDiff& diff : compareSetPair(std::move(a), std::move(b), options))
      diffs.push_back(std::move(diff));
  };
  // Two plain folders are one pair whatever they are called. Matched by name, "release-1" and
  // "release-2" would have no partner, and their files would come out as removed and added.
  if (before.size() == 1 && after.size() == 1 && !before[0].named && !after[0].named) {
    add(std::move(before[0]), std::move(after[0]));
    return diffs;
  }
  std::vector<bool> usedAfter(after.size(), false);
  for (const SetSide& set : before) {
    auto found = std::find_if(after.begin(), after.end(),
                              [&](const SetSide& other) { return other.name == set.name; });
    // An empty set with the same name takes the place of the missing one. Being marked as named,
    // it lets compareSetPair label the results, and having no files, it turns the files of the
    // other side into removed or added ones.
    SetSide none;
    none.name = set.name;
    none.named = true;
    if (found == after.end()) {
      add(set, none);
      continue;
    }
    usedAfter[static_cast<std::size_t>(found - after.begin())] = true;
    add(set, *found);
  }
  // The sets that only the new side has follow those of the old side.
  for (std::size_t j = 0; j < after.size(); ++j)
    if (!usedAfter[j]) {
      SetSide none;
      none.name = after[j].name;
      none.named = true;
      add(none, after[j]);
    }
  return diffs;
}

// ---- the summary

struct Counts {
  std::size_t added = 0;
  std::size_t changed = 0;
  std::size_t removed = 0;
  std::size_t moved = 0;
};

struct Summary {
  // A vector of pairs rather than a map, so that the summary names things in the order in which
  // the comparison met them and not by alphabet.
  std::vector<std::pair<std::string, Counts>> byWhat; // in order of first appearance
  std::size_t filesAdded = 0;
  std::size_t filesRemoved = 0;
  std::size_t filesBroken = 0;
  std::size_t kindsChanged = 0;
  std::size_t writesChanged = 0;

  // Finds the counts of a sort of entry or adds them at zero. The reference points into the
  // vector, so the next call with a new name may invalidate it; use it before calling again.
  Counts& of(const std::string& what) {
    for (auto& [name, counts] : byWhat)
      if (name == what)
        return counts;
    byWhat.emplace_back(what, Counts{});
    return byWhat.back().second;
  }
};

Summary summarise(const std::vector<FileDiff>& diffs) {
  Summary summary;
  for (const FileDiff& diff : diffs) {
    std::string status = diff.status();
    // Each comparison adds 0 or 1. A file has one status, so it is counted in at most one of these
    // three, while a change of kind or of writes is counted besides.
    summary.filesAdded += status == "added";
    summary.filesRemoved += status == "removed";
    summary.filesBroken += status == "broken";
    summary.kindsChanged += diff.kindChanged();
    summary.writesChanged += diff.writesDiffer;
    for (const EntryChange& change : diff.changes) {
      Counts& counts = summary.of(change.what);
      counts.added += change.type == ChangeType::Added;
      counts.removed += change.type == ChangeType::Removed;
      counts.changed += change.type == ChangeType::Changed;
      // moved is a flag beside the type, so an entry that changed and also moved is counted in
      // both columns.
      counts.moved += change.moved;
    }
  }
  return summary;
}

// Only 1 takes the singular: 1 gives "1 node" and 3 gives "3 nodes".
std::string counted(std::size_t n, const std::string& what) {
  return std::to_string(n) + " " + (n == 1 ? what : plural(what));
}

// "2 nodes added, 1 changed, 3 links removed, 1 property changed"
std::string summaryText(const Summary& summary) {
  std::vector<std::string> parts;
  auto files = [&](std::size_t n, const char* what) {
    if (n > 0)
      parts.push_back(counted(n, "file") + " " + what);
  };
  files(summary.filesBroken, "the library cannot read");
  files(summary.filesAdded, "added");
  files(summary.filesRemoved, "removed");
  if (summary.kindsChanged > 0)
    parts.push_back(counted(summary.kindsChanged, "file") + " of another kind");
  for (const auto& entry : summary.byWhat) {
    // Not a structured binding: a lambda cannot capture one in C++17.
    const std::string& what = entry.first;
    const Counts& counts = entry.second;
    // The first count that is not zero carries the noun and later ones only their number: with 2
    // added and 1 changed, the parts are "2 nodes added" and "1 changed". It starts afresh for
    // each sort of entry, so the noun returns when the sort changes.
    bool named = false;
    auto part = [&](std::size_t n, const char* how) {
      if (n == 0)
        return;
      parts.push_back((named ? std::to_string(n) : counted(n, what)) + " " + how);
      named = true;
    };
    part(counts.added, "added");
    part(counts.changed, "changed");
    part(counts.removed, "removed");
    part(counts.moved, "moved");
  }
  if (summary.writesChanged > 0)
    parts.push_back(counted(summary.writesChanged, "write sequence") + " changed");
  // Files that are broken alike on both sides have the status "same" and are not counted, so a
  // comparison of such files can end here too.
  if (parts.empty())
    return "no change";
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : ", ") + part;
  return text;
}

// ---- the text form

// A line as a terminal may show it: control characters and bytes that are
// not UTF-8 as visible \xNN, C1 controls as \u00NN, so that no text of a file
// can move the cursor or change colours.
std::string terminalSafe(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = utf8Length(text, i);
    char buffer[8];
    // A length of 0 marks a byte that is not part of valid UTF-8; it is shown alone and the scan
    // goes on at the next byte. Line ends and tabs fall under the control characters, which keeps
    // a text on one line: a line feed shows as \x0A.
    if (length == 0 || c < 0x20 || c == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
      ++i;
      continue;
    }
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
      out += buffer;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

// Gathers the whole text form in memory; textForm returns it and runDiff prints it in one go.
// Lines go through line(), which is what keeps texts from files from reaching a terminal raw.
class TextOut {
public:
  explicit TextOut(bool colour) : colour_(colour) {}

  // One line, made safe, in a colour: "1" bold, "31" red, "32" green, "33"
  // yellow, "36" cyan, or none.
  void line(const std::string& text, const char* colour = nullptr) {
    // The text is escaped before the colour codes are put around it; the other way round, the
    // codes themselves would show as \x1B.
    std::string safe = terminalSafe(text);
    if (colour_ && colour != nullptr)
      text_ += std::string("\x1b[") + colour + "m" + safe + "\x1b[0m\n";
    else
      text_ += safe + "\n";
  }
  const std::string& text() const { return text_; }

private:
  bool colour_;
  std::string text_;
};

std::string linesText(std::size_t oldLine, std::size_t newLine) {
  if (oldLine != 0 && newLine != 0)
    return " (line " + std::to_string(oldLine) + " -> " + std::to_string(newLine) + ")";
  if (oldLine != 0)
    return " (old line " + std::to_string(oldLine) + ")";
  if (newLine != 0)
    return " (new line " + std::to_string(newLine) + ")";
  return {};
}

std::string entryName(const EntryChange& change) {
  std::string name = change.what;
  // For an entry whose label only repeats what it is, the word is shown once.
  if (change.label != change.what)
    name += " " + change.label;
  // occurrence counts from 0, so the second entry with the same identity shows as "entry 2" and
  // the first one has no remark.
  if (change.occurrence > 0)
    name += " (entry " + std::to_string(change.occurrence + 1) + " with this identity)";
  return name;
}

void writeFindings(TextOut& out, const char* side, const DiffSide& file) {
  if (!file.broken())
    return;
  out.line(std::string("  ! the library cannot read the ") + side + " side:", "31");
  for (const mox::check::Finding& finding : file.findings)
    out.line("    " + mox::check::formatText(finding), "31");
}

// The keys and values go in as they are, because TextOut::line escapes them; escaping them with
// propertyLine as well would double its backslashes' meaning with the \x forms used here.
void writeWrites(TextOut& out, const char* side, const DiffSide& file) {
  out.line(std::string("  writes of the ") + side + " side, in order:");
  if (file.writes.empty())
    out.line("    (none)");
  for (const moxprop::Write& write : file.writes)
    out.line("    [" + write.key + "]: [" + write.value + "]" +
             (write.accepted ? "" : " (refused: " + write.reason + ")"));
}

void writeChange(TextOut& out, const EntryChange& change) {
  switch (change.type) {
  case ChangeType::Added:
    out.line("  + " + entryName(change) + linesText(0, change.newLine), "32");
    break;
  case ChangeType::Removed:
    out.line("  - " + entryName(change) + linesText(change.oldLine, 0), "31");
    break;
  case ChangeType::Changed:
    out.line("  ~ " + entryName(change) + linesText(change.oldLine, change.newLine), "33");
    break;
  // A pure move has no line of its own here. It is shown by the test of the moved flag below, so a
  // change of this type needs that flag set to appear.
  case ChangeType::Moved:
    break;
  }
  // Comes after the switch because a changed entry can have moved too and then gets both lines.
  // Positions count from 0 and are shown from 1: 0 and 2 read "moved from place 1 to 3".
  if (change.moved)
    out.line("  > " + entryName(change) + " moved from place " +
                 std::to_string(change.oldPosition + 1) + " to " +
                 std::to_string(change.newPosition + 1) + linesText(change.oldLine, change.newLine),
             "36");
  // The fields of an added entry must have a new value and those of a removed one an old value, as
  // they are dereferenced without a test. In a changed entry either may be missing, and "(none)"
  // then stands for it.
  for (const FieldChange& field : change.fields) {
    if (change.type == ChangeType::Added)
      out.line("      " + field.name + ": " + *field.newValue, "32");
    else if (change.type == ChangeType::Removed)
      out.line("      " + field.name + ": " + *field.oldValue, "31");
    else
      out.line("      " + field.name + ": " + field.oldValue.value_or("(none)") + " -> " +
                   field.newValue.value_or("(none)") + linesText(field.oldLine, field.newLine),
               "33");
  }
  if (!change.usedBy.empty()) {
    std::string users;
    for (const std::string& name : change.usedBy)
      users += (users.empty() ? "" : ", ") + name;
    out.line("      concerns " +
             std::string(change.usedBy.size() == 1 ? "pipeline " : "pipelines ") + users);
  }
}

std::string textForm(const std::vector<FileDiff>& diffs, const Summary& summary,
                     const SetNotes& notes, const DiffOptions& options, bool colour) {
  TextOut out(colour);
  out.line(summaryText(summary), "1");
  for (const std::string& file : notes.skipped)
    out.line("skipped " + file + ": a JSON file of no configuration kind");
  for (const std::string& file : notes.unassigned)
    out.line("not compared " + file + ": no set of the project file names it");
  for (const FileDiff& diff : diffs) {
    // Under --writes equal pairs are kept, so that the write sequences can be read even when
    // nothing differs; each such pair at least gets its header line.
    if (diff.same() && !options.writes)
      continue;
    std::optional<Kind> kind = diff.kind();
    std::string header = (diff.set.empty() ? "" : "set " + diff.set + ": ") +
                         (kind ? std::string(mox::check::kindName(*kind)) + " " : "") +
                         diff.before.file + " -> " + diff.after.file;
    // Both kinds are dereferenced here, which relies on readSide giving a kind to a side that is
    // present and not broken.
    if (diff.kindChanged())
      header += " (" + std::string(mox::check::kindName(*diff.before.kind)) + " -> " +
                mox::check::kindName(*diff.after.kind) + ")";
    out.line(header, "1");
    writeFindings(out, "old", diff.before);
    writeFindings(out, "new", diff.after);
    for (const EntryChange& change : diff.changes)
      writeChange(out, change);
    // A side that is absent has no writes and shows "(none)".
    if (options.writes && kind == Kind::Propctrl) {
      writeWrites(out, "old", diff.before);
      writeWrites(out, "new", diff.after);
    }
  }
  return out.text();
}

// ---- the JSON form

using JsonOut = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length along, so that a text with a zero byte in it is written whole.
void jsonText(JsonOut& out, const std::string& text) {
  out.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Puts in text that is already JSON, without parsing it, so it must be one complete value.
// rapidjson uses the type only to check that a key is not due at this place, which is why one
// constant serves for arrays, numbers and strings alike.
void jsonRaw(JsonOut& out, const std::string& json) {
  out.RawValue(json.data(), json.size(), rapidjson::kObjectType);
}

// Leaves the member out when there is no line, so a reader has to take a missing member, not 0, as
// "not known".
void jsonLine(JsonOut& out, const char* key, std::size_t line) {
  if (line == 0)
    return;
  out.Key(key);
  out.Uint64(line);
}

void jsonSide(JsonOut& out, const char* key, const DiffSide& side, const DiffOptions& options) {
  out.Key(key);
  out.StartObject();
  out.Key("file");
  jsonText(out, side.file);
  out.Key("absent");
  out.Bool(side.absent);
  if (side.kind) {
    out.Key("kind");
    out.String(mox::check::kindName(*side.kind));
  }
  if (!side.name.empty()) {
    out.Key("name");
    jsonText(out, side.name);
  }
  out.Key("findings");
  jsonRaw(out, mox::check::formatJson(side.findings));
  // The member depends on the option and the kind, so a reader cannot tell from its absence that a
  // side writes nothing; for that, the array is there and empty.
  if (options.writes && side.kind == Kind::Propctrl) {
    out.Key("writes");
    out.StartArray();
    for (const moxprop::Write& write : side.writes) {
      out.StartObject();
      out.Key("key");
      jsonText(out, write.key);
      out.Key("value");
      jsonText(out, write.value);
      out.Key("accepted");
      out.Bool(write.accepted);
      if (!write.accepted) {
        out.Key("reason");
        jsonText(out, write.reason);
      }
      out.EndObject();
    }
    out.EndArray();
  }
  out.EndObject();
}

void jsonChange(JsonOut& out, const EntryChange& change) {
  out.StartObject();
  out.Key("change");
  out.String(changeName(change.type));
  out.Key("moved");
  out.Bool(change.moved);
  out.Key("what");
  jsonText(out, change.what);
  out.Key("identity");
  jsonRaw(out, change.identityJson);
  out.Key("label");
  jsonText(out, change.label);
  // Occurrences and positions are written as counted, from 0, unlike in the text form, which adds
  // 1 to them.
  out.Key("occurrence");
  out.Uint64(change.occurrence);
  jsonLine(out, "old_line", change.oldLine);
  jsonLine(out, "new_line", change.newLine);
  // An added entry had no place on the old side, nor has a removed one a place on the new side;
  // leaving the member out keeps a meaningless 0 from being read as the first place.
  if (change.type != ChangeType::Added) {
    out.Key("old_position");
    out.Uint64(change.oldPosition);
  }
  if (change.type != ChangeType::Removed) {
    out.Key("new_position");
    out.Uint64(change.newPosition);
  }
  out.Key("fields");
  out.StartArray();
  for (const FieldChange& field : change.fields) {
    out.StartObject();
    out.Key("name");
    jsonText(out, field.name);
    // A missing "old" or "new" says that the field did not exist on that side, which differs from
    // a field whose value is the JSON null.
    if (field.oldValue) {
      out.Key("old");
      jsonRaw(out, *field.oldValue);
    }
    if (field.newValue) {
      out.Key("new");
      jsonRaw(out, *field.newValue);
    }
    jsonLine(out, "old_line", field.oldLine);
    jsonLine(out, "new_line", field.newLine);
    out.EndObject();
  }
  out.EndArray();
  if (!change.usedBy.empty()) {
    out.Key("used_by");
    out.StartArray();
    for (const std::string& name : change.usedBy)
      jsonText(out, name);
    out.EndArray();
  }
  out.EndObject();
}

// Texts of a file may hold bytes that are not UTF-8, which a JSON reader
// refuses; each becomes U+FFFD. Only texts can hold them, so the structure
// stays as it is.
std::string validUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8Length(text, i);
    if (length == 0) {
      // These three bytes are U+FFFD in UTF-8. One is written for each bad byte, so a run of three
      // bad bytes gives three of them, and the scan resumes right after each.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string jsonForm(const std::vector<FileDiff>& diffs, const Summary& summary,
                     const SetNotes& notes, const DiffOptions& options) {
  rapidjson::StringBuffer buffer;
  JsonOut out(buffer);
  out.StartObject();
  out.Key("format");
  out.String("moxcfg-diff");
  out.Key("version");
  out.Int(kDiffFormatVersion);
  out.Key("same");
  // Tells whether the sides are equal regardless of --exit-zero, which changes the exit status and
  // not the report.
  out.Bool(std::all_of(diffs.begin(), diffs.end(), [](const FileDiff& d) { return d.same(); }));
  out.Key("summary");
  out.StartObject();
  out.Key("text");
  jsonText(out, summaryText(summary));
  // Writes a key with its number, so it may be called only while an object is open; it serves both
  // the summary and the objects in "entries".
  auto count = [&](const char* key, std::size_t n) {
    out.Key(key);
    out.Uint64(n);
  };
  count("files_added", summary.filesAdded);
  count("files_removed", summary.filesRemoved);
  count("files_unreadable", summary.filesBroken);
  count("files_of_another_kind", summary.kindsChanged);
  count("write_sequences_changed", summary.writesChanged);
  out.Key("entries");
  out.StartArray();
  for (const auto& [what, counts] : summary.byWhat) {
    out.StartObject();
    out.Key("what");
    jsonText(out, what);
    count("added", counts.added);
    count("changed", counts.changed);
    count("removed", counts.removed);
    count("moved", counts.moved);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
  auto texts = [&](const char* key, const std::vector<std::string>& list) {
    out.Key(key);
    out.StartArray();
    for (const std::string& text : list)
      jsonText(out, text);
    out.EndArray();
  };
  texts("skipped", notes.skipped);
  texts("unassigned", notes.unassigned);
  out.Key("files");
  out.StartArray();
  for (const FileDiff& diff : diffs) {
    out.StartObject();
    if (!diff.set.empty()) {
      out.Key("set");
      jsonText(out, diff.set);
    }
    out.Key("status");
    jsonText(out, diff.status());
    jsonSide(out, "old", diff.before, options);
    jsonSide(out, "new", diff.after, options);
    out.Key("changes");
    out.StartArray();
    for (const EntryChange& change : diff.changes)
      jsonChange(out, change);
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
  // The repair runs over the finished document, so it covers the texts written by jsonText and the
  // ready-made JSON from jsonRaw in one place.
  return validUtf8(std::string(buffer.GetString(), buffer.GetSize())) + "\n";
}

// ---- the command

bool isFolder(const std::string& path) {
  std::error_code error;
  // The form with an error code does not throw. A path that does not exist gives false and goes on
  // to readSide as a file.
  return std::filesystem::is_directory(path, error);
}

bool colourWanted(const std::string& option) {
  // An explicit choice is settled first, so --color always gives colour even into a pipe or with
  // NO_COLOR set.
  if (option == "always")
    return true;
  if (option == "never")
    return false;
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // All three conditions must hold for auto: standard output is a terminal, NO_COLOR is unset or
  // empty, and TERM is not "dumb". An unset TERM does not prevent colour.
  return ::isatty(STDOUT_FILENO) == 1 && (noColour == nullptr || *noColour == '\0') &&
         !(term != nullptr && std::string(term) == "dumb");
}

int runDiff(const DiffOptions& options) {
  std::optional<Kind> kind = mox::check::kindFromName(options.kind);
  bool oldFolder = isFolder(options.oldPath);
  bool newFolder = isFolder(options.newPath);
  // A folder is a group of sets and a file a single side, so there is no pairing between the two.
  // The message puts the folder first whichever side it was given on.
  if (oldFolder != newFolder) {
    std::fprintf(stderr,
                 "moxcfg: diff: %s is a folder and %s is not; compare two files or two "
                 "folders\n",
                 oldFolder ? options.oldPath.c_str() : options.newPath.c_str(),
                 oldFolder ? options.newPath.c_str() : options.oldPath.c_str());
    return kUsageError;
  }
  std::vector<FileDiff> diffs;
  SetNotes notes;
  if (oldFolder)
    diffs = compareSets(options.oldPath, options.newPath, options, kind, notes);
  else
    diffs.push_back(
        compareSides(readSide(options.oldPath, kind), readSide(options.newPath, kind), options));
  // Joins the same list as the other results, so it counts in the summary and the exit status. Its
  // kind is fixed, whatever --kind says about OLD and NEW.
  if (options.withPropctrl.size() == 2)
    diffs.push_back(compareSides(readSide(options.withPropctrl[0], Kind::Propctrl),
                                 readSide(options.withPropctrl[1], Kind::Propctrl), options));

  Summary summary = summarise(diffs);
  if (options.format == "json")
    printOut(jsonForm(diffs, summary, notes, options));
  else
    printOut(textForm(diffs, summary, notes, options, colourWanted(options.color)));
  // A project file that cannot be read forms no set: what it would have
  // named is not compared, which is an error, not a difference.
  for (const std::string& problem : notes.problems)
    std::fprintf(stderr, "moxcfg: %s\n", problem.c_str());
  // The report is already printed by now, so what could be compared is still shown. --exit-zero
  // has no effect on this status.
  if (!notes.problems.empty())
    return kUsageError;
  bool same = std::all_of(diffs.begin(), diffs.end(), [](const FileDiff& d) { return d.same(); });
  // The || is taken before the ?:, so either equal sides or --exit-zero gives kSame.
  return same || options.exitZero ? kSame : kDiffer;
}

} // namespace

Command addDiffCommand(CLI::App& tool) {
  // CLI11 keeps references to these fields and fills them when the command line is parsed, after
  // this function has returned. The lambda in the returned Command shares ownership, so the
  // Command has to be kept until parsing and running are done.
  auto options = std::make_shared<DiffOptions>();
  CLI::App* diff = tool.add_subcommand(
      "diff", "Show what a change to configuration files changes in what the library reads");
  diff->add_option("OLD", options->oldPath, "The old file or folder")->required();
  diff->add_option("NEW", options->newPath, "The new file or folder")->required();
  diff->add_option("--kind", options->kind, "The kind of every file")
      ->check(CLI::IsMember(mox::check::kindNames()));
  diff->add_option("--format", options->format, "Output form: text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  diff->add_option("--color", options->color,
                   "Colour the text form: auto (the default), always "
                   "or never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  diff->add_flag("--order", options->order, "Also report entries that changed their place");
  diff->add_flag("--writes", options->writes,
                 "Show each property-control file's writes in order, and compare them");
  // The demand for two values makes a single path a usage error, so runDiff needs to tell only a
  // full pair from none.
  diff->add_option("--with-propctrl", options->withPropctrl,
                   "Also compare the device's properties after these two property-control "
                   "files (old, then new)")
      ->expected(2);
  diff->add_flag("--exit-zero", options->exitZero, "Exit with status 0 when the sides differ too");
  diff->footer(kDiffFooter);
  // An error never exits 1, which means "the sides differ".
  return {diff, [options] { return runDiff(*options); }, kUsageError};
}

} // namespace moxcfg
