#include "record_diff.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <rapidjson/reader.h>

#include <moxparser/json_helper.h>
#include <moxparser/moxparser.h>

#include "input_file.h"
#include "record_json.h"
#include "value_lines.h"

namespace moxcfg {
namespace {

using mox::check::Kind;

// Appends a member name to a shown path: plain names as they are
// (priv.gain), any other as a quoted JSON text (priv["a.b"]), so that no key
// can pass for a path of two.
void appendPathPart(std::string& path, std::string_view key) {
  bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  if (plain) {
    path += '.';
    path += key;
    return;
  }
  rapidjson::Value text(rapidjson::StringRef(key.data(), key.size()));
  path += '[';
  path += compactJson(text);
  path += ']';
}

// Where a kind's entries sit, in the record and in the file.
struct ListSpec {
  const char* member;   // in the record's JSON; empty for a record that is the list itself
  const char* filePath; // of the array in the file
  const char* what;
  std::vector<const char*> identity; // the members that identify an entry; none for texts
  bool pairable = false;             // see DiffEntry::pairable
};

struct KindSpec {
  // The record's own members that are no list, with their paths in the file.
  std::vector<std::pair<const char*, const char*>> fields;
  std::vector<ListSpec> lists;
};

const KindSpec& specOf(Kind kind) {
  static const KindSpec nodes{{}, {{"", "nodes", "node", {"id"}}}};
  static const KindSpec pipeline{
      {{"name", "name"}, {"stream", "stream"}},
      {{"rootNodes", "rootNodes", "root node", {}},
       {"nodes", "nodes", "node", {"id"}},
       {"linkages", "linkages", "link", {"from_name", "from_port", "to_name", "to_port"}}}};
  static const KindSpec session{{{"name", "session.name"}, {"facing", "session.usecase.facing"}},
                                {{"stream_list",
                                  "session.usecase.stream_list",
                                  "stream",
                                  {"dir", "max_width", "max_height"},
                                  true},
                                 {"pipeline", "session.pipeline", "session pipeline", {}}}};
  static const KindSpec plugin{
      {{"id", "Plugin.id"}},
      {{"Plugin_list", "Plugin.usecase.Plugin_list", "plugin case", {"name"}}}};
  static const KindSpec target{{{"id", "id"}},
                               {{"TargetList", "usecase.TargetList", "target entry", {"name"}}}};
  static const KindSpec none{{}, {}};
  switch (kind) {
  case Kind::Nodes:
    return nodes;
  case Kind::Pipeline:
    return pipeline;
  case Kind::Session:
    return session;
  case Kind::Plugin:
    return plugin;
  case Kind::Target:
    return target;
  case Kind::Propctrl:
    return none;
  }
  return none;
}

// A text as a label shows it: plain texts as they are, others quoted.
std::string labelText(const rapidjson::Value& value) {
  if (value.IsString()) {
    std::string text(value.GetString(), value.GetStringLength());
    bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
      unsigned char u = static_cast<unsigned char>(c);
      return u > 0x20 && u < 0x7F && c != '"' && c != ':' && c != '\\';
    });
    if (plain)
      return text;
  }
  return compactJson(value);
}

std::string labelOf(const ListSpec& list, const rapidjson::Value& entry) {
  std::string what = list.what;
  if (list.identity.empty())
    return labelText(entry);
  auto part = [&](const char* member) {
    auto found = entry.FindMember(member);
    return found == entry.MemberEnd() ? std::string("?") : labelText(found->value);
  };
  if (what == "link")
    return part("from_name") + ":" + part("from_port") + " -> " + part("to_name") + ":" +
           part("to_port");
  if (what == "stream")
    return "dir " + part("dir") + ", " + part("max_width") + "x" + part("max_height");
  return part(list.identity[0]);
}

// What entries are made with: the lines of the file's values, and one
// writer of compact JSON for the many small values.
struct Making {
  const ValueLines& lines;
  CompactWriter json;
};

// How many fields addTree makes of a tree.
std::size_t leafCount(const rapidjson::Value& value) {
  std::size_t count = 0;
  if (value.IsObject() && value.MemberCount() > 0) {
    for (const auto& member : value.GetObject())
      count += leafCount(member.value);
    return count;
  }
  if (value.IsArray() && !value.Empty()) {
    for (const rapidjson::Value& element : value.GetArray())
      count += leafCount(element);
    return count;
  }
  return 1;
}

// Adds a priv tree's leaves as fields: objects and arrays by key path, each
// leaf as the value the library would write back. at is the tree's place in
// the file; name is the path so far, put back as it was on return.
void addTree(DiffEntry& entry, Making& making, ValueLines::Place at, std::string& name,
             const rapidjson::Value& value) {
  std::size_t end = name.size();
  if (value.IsObject() && value.MemberCount() > 0) {
    for (const auto& member : value.GetObject()) {
      std::string_view key(member.name.GetString(), member.name.GetStringLength());
      appendPathPart(name, key);
      addTree(entry, making, making.lines.member(at, key), name, member.value);
      name.resize(end);
    }
    return;
  }
  if (value.IsArray() && !value.Empty()) {
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
      name += '[';
      name += std::to_string(i);
      name += ']';
      addTree(entry, making, making.lines.element(at, i), name, value[i]);
      name.resize(end);
    }
    return;
  }
  // The library keeps a priv member given twice as its first value.
  entry.fields.push_back({name, making.json(value), making.lines.line(at, true)});
}

void addEntries(DiffSide& side, const ListSpec& list, const rapidjson::Value& values,
                Making& making) {
  if (!values.IsArray())
    return;
  const ValueLines& lines = making.lines;
  ValueLines::Place listAt = lines.path(lines.top(), list.filePath);
  std::unordered_map<std::string, std::size_t> seen;
  for (rapidjson::SizeType i = 0; i < values.Size(); ++i) {
    const rapidjson::Value& value = values[i];
    ValueLines::Place at = lines.element(listAt, i);
    DiffEntry entry;
    entry.what = list.what;
    entry.position = i;
    entry.line = lines.line(at);
    entry.label = labelOf(list, value);
    if (list.identity.empty()) {
      entry.identity = making.json(value);
      entry.identityJson = "{\"name\":" + entry.identity + "}";
    } else {
      // The identity's member names are plain words: written as they are.
      entry.identityJson = "{";
      for (const char* member : list.identity) {
        auto found = value.FindMember(member);
        std::string part =
            found != value.MemberEnd() ? making.json(found->value) : std::string("null");
        entry.identity += part + "\x1f";
        if (entry.identityJson.size() > 1)
          entry.identityJson += ",";
        entry.identityJson += std::string("\"") + member + "\":" + part;
      }
      entry.identityJson += "}";
      std::size_t fields = value.MemberCount();
      auto priv = value.FindMember("priv");
      if (priv != value.MemberEnd())
        fields += leafCount(priv->value);
      entry.fields.reserve(fields);
      for (const auto& member : value.GetObject()) {
        std::string name(member.name.GetString(), member.name.GetStringLength());
        if (!list.pairable &&
            std::find(list.identity.begin(), list.identity.end(), name) != list.identity.end())
          continue;
        ValueLines::Place fieldAt = lines.member(at, name);
        if (name == "priv")
          addTree(entry, making, fieldAt, name, member.value);
        else
          entry.fields.push_back({name, making.json(member.value), lines.line(fieldAt)});
      }
    }
    entry.occurrence = seen[entry.identity]++;
    entry.pairable = list.pairable;
    side.entries.push_back(std::move(entry));
  }
}

// The record as entries: the record's own fields, then each list's entries.
void addRecord(DiffSide& side, Kind kind, const rapidjson::Value& record, const ValueLines& lines) {
  Making making{lines, {}};
  const KindSpec& layout = specOf(kind);
  if (!layout.fields.empty() && record.IsObject()) {
    DiffEntry entry;
    entry.what = mox::check::kindName(kind);
    entry.label = entry.what;
    entry.identityJson = "{}";
    for (const auto& [member, filePath] : layout.fields) {
      auto found = record.FindMember(member);
      if (found == record.MemberEnd())
        continue;
      entry.fields.push_back(
          {member, making.json(found->value), lines.line(lines.path(lines.top(), filePath))});
      if (found->value.IsString() && side.name.empty())
        side.name.assign(found->value.GetString(), found->value.GetStringLength());
    }
    side.entries.push_back(std::move(entry));
  }
  for (const ListSpec& list : layout.lists) {
    if (*list.member == '\0') {
      addEntries(side, list, record, making);
      continue;
    }
    auto found = record.FindMember(list.member);
    if (found != record.MemberEnd())
      addEntries(side, list, found->value, making);
  }
}

// What the library makes of a file of this kind, as moxcfg parse shows it,
// as entries.
void readRecord(Kind kind, const std::string& path, const ValueLines& lines, DiffSide& side) {
  // A parser of its own for each file: a document keeps some texts from the
  // previous file of its kind, which must not leak from one side into the other.
  mox::DummyParser parser;
  if (kind != Kind::Propctrl) {
    rapidjson::Document record;
    parsedRecord(parser, kind, path, record);
    addRecord(side, kind, record, lines);
    return;
  }
  // The device's state is what the file leaves in an empty store; every
  // side starts from one, so that nothing of the other side shows through.
  moxprop::load({});
  mox::priority_info_t info;
  parser.parsePriorityFromFile(path, info);
  side.writes = moxprop::journal();
  std::size_t position = 0;
  for (const auto& [key, value] : moxprop::snapshot()) {
    DiffEntry entry;
    entry.what = "property";
    rapidjson::Value keyText(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    rapidjson::Value valueText(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    entry.identity = compactJson(keyText);
    entry.label = key;
    entry.identityJson = "{\"key\":" + entry.identity + "}";
    entry.position = position++;
    entry.fields.push_back({"value", compactJson(valueText), 0});
    side.entries.push_back(std::move(entry));
  }
  moxprop::load({});
}

} // namespace

DiffSide readSide(const std::string& path, std::optional<Kind> kind) {
  DiffSide side;
  side.file = path;
  side.kind = kind;
  if (path == "/dev/null") {
    side.absent = true;
    return side;
  }
  mox::check::Input input;
  input.file = path;
  input.kind = kind;
  input.readable = readWholeFile(path, input.text, input.readError);

  // One reading tells whether the library can read the text (up to a first
  // NUL, as the library reads it), its kind and the line of each value.
  std::optional<ValueLines> lines;
  if (input.readable)
    lines.emplace(input.text);
  bool readable = lines && lines->status().ok();
  if (readable && !side.kind && lines->topLevelIsObject())
    side.kind = mox::check::recogniseKind(lines->topLevelKeys()).kind;
  if (!readable || !side.kind) {
    lines.reset();
    for (mox::check::Finding& finding : mox::check::checkFiles({input}))
      if (finding.severity == mox::check::Severity::Error)
        side.findings.push_back(std::move(finding));
    if (side.findings.empty()) {
      mox::check::Finding finding;
      finding.file = path;
      finding.rule = "unknown-kind";
      finding.message = "cannot tell the kind of this file";
      side.findings.push_back(finding);
    }
    return side;
  }
  // The library reads the file again itself; the text is not needed here.
  std::string().swap(input.text);
  readRecord(*side.kind, path, *lines, side);
  return side;
}

const char* changeName(ChangeType type) {
  switch (type) {
  case ChangeType::Added:
    return "added";
  case ChangeType::Removed:
    return "removed";
  case ChangeType::Changed:
    return "changed";
  case ChangeType::Moved:
    return "moved";
  }
  return "";
}

std::string plural(const std::string& what) {
  if (!what.empty() && what.back() == 'y')
    return what.substr(0, what.size() - 1) + "ies";
  return what + "s";
}

namespace {

std::string entryKey(const DiffEntry& entry) {
  return entry.what + '\x1e' + entry.identity + '\x1e' + std::to_string(entry.occurrence);
}

EntryChange changeOf(ChangeType type, const DiffEntry& entry) {
  EntryChange change;
  change.type = type;
  change.what = entry.what;
  change.label = entry.label;
  change.identityJson = entry.identityJson;
  change.occurrence = entry.occurrence;
  for (const DiffField& field : entry.fields) {
    FieldChange f;
    f.name = field.name;
    if (type == ChangeType::Added) {
      f.newValue = field.value;
      f.newLine = field.line;
    } else {
      f.oldValue = field.value;
      f.oldLine = field.line;
    }
    change.fields.push_back(std::move(f));
  }
  return change;
}

std::vector<FieldChange> fieldChanges(const DiffEntry& before, const DiffEntry& after) {
  std::vector<FieldChange> changes;
  // Most matched entries are alike, field for field in the same order: that
  // needs no lookup of each field by name.
  if (std::equal(before.fields.begin(), before.fields.end(), after.fields.begin(),
                 after.fields.end(), [](const DiffField& a, const DiffField& b) {
                   return a.name == b.name && a.value == b.value;
                 }))
    return changes;
  std::map<std::string, const DiffField*> afterFields;
  for (const DiffField& field : after.fields)
    afterFields.emplace(field.name, &field);
  std::map<std::string, bool> beforeNames;
  for (const DiffField& field : before.fields) {
    beforeNames.emplace(field.name, true);
    auto found = afterFields.find(field.name);
    if (found != afterFields.end() && found->second->value == field.value)
      continue;
    FieldChange change;
    change.name = field.name;
    change.oldValue = field.value;
    change.oldLine = field.line;
    if (found != afterFields.end()) {
      change.newValue = found->second->value;
      change.newLine = found->second->line;
    }
    changes.push_back(std::move(change));
  }
  for (const DiffField& field : after.fields) {
    if (beforeNames.count(field.name) != 0)
      continue;
    FieldChange change;
    change.name = field.name;
    change.newValue = field.value;
    change.newLine = field.line;
    changes.push_back(std::move(change));
  }
  return changes;
}

// Marks which of the matched pairs (old position, new position), sorted by
// old position, are outside one longest run whose new positions ascend.
std::vector<bool> outOfOrder(const std::vector<std::size_t>& newPositions) {
  std::size_t n = newPositions.size();
  std::vector<std::size_t> tailIndex; // index of the smallest tail of each run length
  std::vector<std::size_t> previous(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    auto at = std::lower_bound(
        tailIndex.begin(), tailIndex.end(), newPositions[i],
        [&](std::size_t index, std::size_t position) { return newPositions[index] < position; });
    std::size_t length = static_cast<std::size_t>(at - tailIndex.begin());
    previous[i] = length > 0 ? tailIndex[length - 1] : n;
    if (at == tailIndex.end())
      tailIndex.push_back(i);
    else
      *at = i;
  }
  std::vector<bool> moved(n, true);
  for (std::size_t i = tailIndex.empty() ? n : tailIndex.back(); i < n; i = previous[i])
    moved[i] = false;
  return moved;
}

} // namespace

std::vector<EntryChange> compareEntries(const std::vector<DiffEntry>& oldEntries,
                                        const std::vector<DiffEntry>& newEntries, bool order) {
  std::unordered_map<std::string, const DiffEntry*> newByKey;
  for (const DiffEntry& entry : newEntries)
    newByKey.emplace(entryKey(entry), &entry);
  std::unordered_map<std::string, bool> oldKeys;

  // The whats in the order they first appear.
  std::vector<std::string> whats;
  auto whatIndex = [&](const std::string& what) {
    auto found = std::find(whats.begin(), whats.end(), what);
    if (found != whats.end())
      return static_cast<std::size_t>(found - whats.begin());
    whats.push_back(what);
    return whats.size() - 1;
  };

  std::vector<EntryChange> changes;
  // Matched pairs of each what, in old order, for the order check.
  std::map<std::size_t, std::vector<std::pair<const DiffEntry*, const DiffEntry*>>> matched;
  // Pairable entries without a partner of their identity, by what, in order.
  std::map<std::size_t, std::vector<const DiffEntry*>> oldLeft;
  std::map<std::size_t, std::vector<const DiffEntry*>> newLeft;
  for (const DiffEntry& entry : oldEntries) {
    std::string key = entryKey(entry);
    oldKeys.emplace(key, true);
    std::size_t what = whatIndex(entry.what);
    auto found = newByKey.find(key);
    if (found != newByKey.end())
      matched[what].emplace_back(&entry, found->second);
    else
      oldLeft[what].push_back(&entry);
  }
  for (const DiffEntry& entry : newEntries) {
    std::size_t what = whatIndex(entry.what);
    if (oldKeys.count(entryKey(entry)) == 0)
      newLeft[what].push_back(&entry);
  }
  for (auto& [what, left] : oldLeft) {
    std::vector<const DiffEntry*>& others = newLeft[what];
    std::size_t paired = 0;
    for (const DiffEntry* entry : left) {
      if (entry->pairable && paired < others.size() && others[paired]->pairable) {
        matched[what].emplace_back(entry, others[paired++]);
        continue;
      }
      EntryChange change = changeOf(ChangeType::Removed, *entry);
      change.oldLine = entry->line;
      change.oldPosition = entry->position;
      changes.push_back(std::move(change));
    }
    others.erase(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(paired));
  }
  for (auto& [what, left] : newLeft)
    for (const DiffEntry* entry : left) {
      EntryChange change = changeOf(ChangeType::Added, *entry);
      change.newLine = entry->line;
      change.newPosition = entry->position;
      changes.push_back(std::move(change));
    }
  // The order check wants the pairs in old order.
  for (auto& [what, pairs] : matched)
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first->position < b.first->position; });
  for (auto& [what, pairs] : matched) {
    std::vector<bool> moved(pairs.size(), false);
    if (order) {
      std::vector<std::size_t> positions;
      positions.reserve(pairs.size());
      for (const auto& pair : pairs)
        positions.push_back(pair.second->position);
      moved = outOfOrder(positions);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const DiffEntry& before = *pairs[i].first;
      const DiffEntry& after = *pairs[i].second;
      std::vector<FieldChange> fields = fieldChanges(before, after);
      if (fields.empty() && !moved[i])
        continue;
      EntryChange change;
      change.type = fields.empty() ? ChangeType::Moved : ChangeType::Changed;
      change.moved = moved[i];
      change.what = after.what;
      change.label = after.label;
      change.identityJson = after.identityJson;
      change.occurrence = after.occurrence;
      change.oldLine = before.line;
      change.newLine = after.line;
      change.oldPosition = before.position;
      change.newPosition = after.position;
      change.fields = std::move(fields);
      changes.push_back(std::move(change));
    }
  }

  // Grouped by what, then in the order of the new side (the old one for a
  // removed entry).
  auto placeOf = [](const EntryChange& change) {
    return change.type == ChangeType::Removed ? change.oldPosition : change.newPosition;
  };
  std::stable_sort(changes.begin(), changes.end(), [&](const EntryChange& a, const EntryChange& b) {
    std::size_t whatA = whatIndex(a.what);
    std::size_t whatB = whatIndex(b.what);
    if (whatA != whatB)
      return whatA < whatB;
    return placeOf(a) < placeOf(b);
  });
  return changes;
}

} // namespace moxcfg
