// The six kinds of configuration file, and telling which one a file is from
// its top-level keys.

#include <algorithm>
#include <iterator>

#include "check/context.h"
#include "check/kind_table.h"
#include "moxparser/check.h"

namespace mox::check {
namespace {

bool hasKey(const KindInfo& info, const std::string& key) {
  const SchemaInfo& schema = info.schema();
  return std::any_of(schema.begin(), schema.end(),
                     [&](const FieldInfo& field) { return key == field.key; });
}

bool knowsAllKeysOf(const KindInfo& wider, const KindInfo& narrower) {
  const SchemaInfo& schema = narrower.schema();
  return std::all_of(schema.begin(), schema.end(),
                     [&](const FieldInfo& field) { return hasKey(wider, field.key); });
}

std::string joined(const std::vector<std::string>& texts, const char* last) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0)
      out += i + 1 == texts.size() ? last : ", ";
    out += texts[i];
  }
  return out;
}

} // namespace

const KindInfo& kindInfo(Kind kind) {
  for (const KindInfo& info : kKinds)
    if (info.kind == kind)
      return info;
  return kKinds[0];
}

const std::vector<std::string>& kindNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const KindInfo& info : kKinds)
      out.emplace_back(info.name);
    return out;
  }();
  return names;
}

const char* kindName(Kind kind) { return kindInfo(kind).name; }

const char* kindDescription(Kind kind) { return kindInfo(kind).description; }

std::optional<Kind> kindFromName(const std::string& name) {
  for (const KindInfo& info : kKinds)
    if (name == info.name)
      return info.kind;
  return std::nullopt;
}

namespace {

// The top-level keys of all kinds, each once.
const std::vector<std::string>& kindKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const KindInfo& info : kKinds)
      for (const FieldInfo& field : info.schema())
        if (std::find(out.begin(), out.end(), field.key) == out.end())
          out.emplace_back(field.key);
    return out;
  }();
  return keys;
}

} // namespace

bool showsConfiguration(const std::vector<std::string>& topLevelKeys) {
  // Other JSON files have these too: they tell nothing.
  static const std::vector<std::string> kCommon = {"name", "id"};
  const std::vector<std::string>& known = kindKeys();
  std::size_t slips = 0;
  std::size_t foreign = 0;
  for (const std::string& key : topLevelKeys) {
    if (std::find(kCommon.begin(), kCommon.end(), key) != kCommon.end())
      continue;
    if (std::find(known.begin(), known.end(), key) != known.end())
      return true;
    std::string meant = closestMatch(key, known);
    if (!meant.empty() && sameButCaseOrBlanks(key, meant))
      return true;
    if (!meant.empty() && std::find(kCommon.begin(), kCommon.end(), meant) == kCommon.end())
      ++slips;
    else
      ++foreign;
  }
  return slips >= 2 && slips > foreign;
}

// A kind is a candidate when every top-level key of the file that any kind
// knows is one of its own keys. One candidate is the kind. Of several, the one
// whose keys all the others also have is taken (a file with only "nodes" is a
// node catalogue, not a pipeline that lacks its links); otherwise the file
// could be more than one kind and is refused.
//
// A key that no kind knows but that is a slip for one that some kind does
// ("Session", "Linkages") counts as that key: the author meant it, and a
// file told by its other keys alone would be taken for the wrong kind, or
// for none.
Recognition recogniseKind(const std::vector<std::string>& topLevelKeys) {
  Recognition result;
  const std::vector<std::string>& kindKeys = check::kindKeys();
  std::vector<std::string> known;
  for (const std::string& given : topLevelKeys) {
    std::string key = given;
    bool anyKind = std::find(kindKeys.begin(), kindKeys.end(), key) != kindKeys.end();
    if (!anyKind) {
      key = closestMatch(given, kindKeys);
      anyKind = !key.empty();
      if (anyKind)
        result.slips.emplace_back(given, key);
    }
    if (anyKind && std::find(known.begin(), known.end(), key) == known.end())
      known.push_back(key);
  }
  if (known.empty()) {
    result.problem = "it has no top-level key of any kind of configuration file";
    return result;
  }

  std::vector<const KindInfo*> candidates;
  for (const KindInfo& info : kKinds)
    if (std::all_of(known.begin(), known.end(),
                    [&](const std::string& key) { return hasKey(info, key); }))
      candidates.push_back(&info);

  if (candidates.empty()) {
    // Its keys belong to different kinds: say which kind knows which.
    std::vector<std::string> owners;
    for (const std::string& key : known) {
      std::vector<std::string> kinds;
      for (const KindInfo& info : kKinds)
        if (hasKey(info, key))
          kinds.emplace_back(info.description);
      owners.push_back("\"" + key + "\" (" + joined(kinds, " or ") + ")");
    }
    result.problem = "its top-level keys belong to different kinds: " + joined(owners, " and ");
    return result;
  }
  for (const KindInfo* candidate : candidates) {
    bool narrowest = std::all_of(candidates.begin(), candidates.end(), [&](const KindInfo* other) {
      return knowsAllKeysOf(*other, *candidate);
    });
    if (narrowest) {
      result.kind = candidate->kind;
      return result;
    }
  }
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (const KindInfo* candidate : candidates)
    names.push_back(std::string("a ") + candidate->description);
  std::vector<std::string> quoted;
  quoted.reserve(known.size());
  for (const std::string& key : known)
    quoted.push_back("\"" + key + "\"");
  result.problem =
      "it could be " + joined(names, " or ") + " (top-level keys " + joined(quoted, ", ") + ")";
  return result;
}

const char* severityName(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

} // namespace mox::check
