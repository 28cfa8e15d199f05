/*
 * Reads, applies and writes the list of accepted findings as JSON. read turns each entry into a
 * key of four strings and counts how often it occurs; filter then spends those counts on the
 * findings that match. stale adds up what is left, so it means something only after filter has
 * seen the findings. baselineText writes the form that read accepts, both taking the member names
 * from kFields.
 */
#include "baseline.h"

#include <algorithm>

#include "moxparser/json_helper.h"
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "input_file.h"

namespace moxcfg {
namespace {

constexpr const char kVersionKey[] = "moxcfg_baseline";
// The order matters: read fills Key from it by position, and baselineText lists its values in the
// same order.
constexpr const char* const kFields[] = {"rule", "file", "path", "message"};

} // namespace

bool Baseline::read(const std::string& path, std::string& problem) {
  std::string text;
  std::string reason;
  if (!readWholeFile(path, text, reason)) {
    problem = path + ": cannot read the baseline: " + reason;
    return false;
  }
  rapidjson::Document doc;
  const mox::JsonStatus status = mox::parseJsonText(doc, text);
  if (!status.ok()) {
    TextPosition at = positionOf(text, status.offset);
    problem = path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
              ": not valid JSON: " + status.message();
    return false;
  }
  auto notBaseline = [&] {
    problem = path + ": not a baseline written by moxcfg check --write-baseline";
    return false;
  };
  if (!doc.IsObject())
    return notBaseline();
  auto version = doc.FindMember(kVersionKey);
  auto list = doc.FindMember("findings");
  // The type tests come before GetInt and GetArray, which RapidJSON allows only on values of that
  // type.
  if (version == doc.MemberEnd() || !version->value.IsInt() || version->value.GetInt() != 1 ||
      list == doc.MemberEnd() || !list->value.IsArray())
    return notBaseline();
  for (const rapidjson::Value& entry : list->value.GetArray()) {
    if (!entry.IsObject())
      return notBaseline();
    std::string fields[4];
    for (int i = 0; i < 4; ++i) {
      auto found = entry.FindMember(kFields[i]);
      if (found == entry.MemberEnd() || !found->value.IsString())
        return notBaseline();
      // Taken with its length, so that a string holding a null character is kept whole.
      fields[i].assign(found->value.GetString(), found->value.GetStringLength());
    }
    // The same finding recorded twice counts 2 and so hides two findings.
    ++entries_[Key(fields[0], fields[1], fields[2], fields[3])];
  }
  return true;
}

std::vector<mox::check::Finding>
Baseline::filter(const std::vector<mox::check::Finding>& findings) {
  std::vector<mox::check::Finding> kept;
  for (const mox::check::Finding& finding : findings) {
    auto found = entries_.find(Key(finding.rule, finding.file, finding.path, finding.message));
    if (found != entries_.end() && found->second > 0) {
      // Each match uses up one count: with a count of 2 and three equal findings, the third is
      // kept.
      --found->second;
      ++suppressed_;
      continue;
    }
    kept.push_back(finding);
  }
  return kept;
}

std::size_t Baseline::stale() const {
  std::size_t count = 0;
  for (const auto& entry : entries_)
    count += entry.second;
  return count;
}

std::string baselineText(const std::vector<mox::check::Finding>& findings) {
  std::vector<const mox::check::Finding*> sorted;
  sorted.reserve(findings.size());
  for (const mox::check::Finding& finding : findings)
    sorted.push_back(&finding);
  // File comes first here, unlike in Key, so that a file's entries stand together in the output;
  // std::tie compares references without copying the strings.
  auto key = [](const mox::check::Finding* f) {
    return std::tie(f->file, f->rule, f->path, f->message);
  };
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const auto* a, const auto* b) { return key(a) < key(b); });
  std::string out = std::string("{\"") + kVersionKey + "\": 1, \"findings\": [";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const mox::check::Finding& finding = *sorted[i];
    const std::string* values[] = {&finding.rule, &finding.file, &finding.path, &finding.message};
    writer.StartObject();
    for (int f = 0; f < 4; ++f) {
      writer.Key(kFields[f]);
      writer.String(values[f]->data(), static_cast<rapidjson::SizeType>(values[f]->size()));
    }
    writer.EndObject();
    // The separator goes before each object, so no comma follows the last.
    out += i == 0 ? "\n  " : ",\n  ";
    out.append(buffer.GetString(), buffer.GetSize());
  }
  out += sorted.empty() ? "]}\n" : "\n]}\n";
  return out;
}

} // namespace moxcfg
