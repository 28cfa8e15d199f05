// Findings as a SARIF 2.1.0 log, the form code review tools (GitHub code
// scanning among them) show beside a change.

#include <cstdint>
#include <filesystem>
#include <map>
#include <tuple>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "moxparser/check.h"
#include "moxparser/version.h"

namespace mox::check {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Written both as the key in originalUriBaseIds and as each uriBaseId, so the two always match.
// artifactOf sets underRoot only when options.root is set, so no location names a base that the
// log leaves undefined.
constexpr const char kRootId[] = "%SRCROOT%";

void text(JsonWriter& writer, const char* key, const std::string& value) {
  writer.Key(key);
  // A file name or a fix's replacement may hold bytes that are not UTF-8;
  // SARIF readers must still decode the whole log.
  std::string valid = wellFormedUtf8(value);
  // The length is passed along, so a NUL byte inside the value does not cut it short.
  writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

void number(JsonWriter& writer, const char* key, std::size_t value) {
  writer.Key(key);
  writer.Uint64(value);
}

// {"text": value}: SARIF's message and description objects.
void message(JsonWriter& writer, const char* key, const std::string& value) {
  writer.Key(key);
  writer.StartObject();
  text(writer, "text", value);
  writer.EndObject();
}

// Where a file's URI is taken from: relative to the root when the file is
// under it, else an absolute file: URI.
struct Artifact {
  std::string uri;
  bool underRoot = false;
};

// With root "/src/app" and current folder "/src/app/cfg", the file "../a b.cfg" becomes
// "/src/app/a b.cfg" and is returned as "a%20b.cfg" under the root.
Artifact artifactOf(const std::string& file, const SarifOptions& options) {
  namespace fs = std::filesystem;
  fs::path path(file);
  if (path.is_relative() && !options.currentFolder.empty())
    path = fs::path(options.currentFolder) / path;
  // Purely textual: the disk is not consulted, so the file need not exist and symbolic links are
  // not resolved.
  path = path.lexically_normal();
  if (!options.root.empty() && path.is_absolute()) {
    fs::path relative = path.lexically_relative(fs::path(options.root).lexically_normal());
    // An empty result means no relative form exists, and a leading ".." means the file lies
    // outside the root. Whole path components are compared, so a file named "..x" directly in the
    // root still counts as inside.
    if (!relative.empty() && *relative.begin() != "..")
      return {uriPathEncoded(relative.generic_string()), true};
  }
  if (path.is_absolute())
    return {"file://" + uriPathEncoded(path.generic_string()), false};
  // Reached only when the path is still relative, for instance when no current folder was given.
  // The URI then goes out without a base.
  return {uriPathEncoded(path.generic_string()), false};
}

void artifactLocation(JsonWriter& writer, const Artifact& artifact) {
  writer.Key("artifactLocation");
  writer.StartObject();
  text(writer, "uri", artifact.uri);
  if (artifact.underRoot)
    text(writer, "uriBaseId", kRootId);
  writer.EndObject();
}

void region(JsonWriter& writer, const char* key, const TextRange& range) {
  writer.Key(key);
  writer.StartObject();
  number(writer, "startLine", range.line);
  number(writer, "startColumn", range.column);
  number(writer, "endLine", range.endLine);
  number(writer, "endColumn", range.endColumn);
  writer.EndObject();
}

void physicalLocation(JsonWriter& writer, const Artifact& artifact, const TextRange& range) {
  writer.Key("physicalLocation");
  writer.StartObject();
  artifactLocation(writer, artifact);
  region(writer, "region", range);
  writer.EndObject();
}

// FNV-1a, 64 bits: enough to tell findings apart, and the same on every
// machine.
uint64_t hashOf(const std::string& data) {
  // Fingerprints from separate runs can be compared only while this start value, the multiplier
  // and the xor-then-multiply order stay as they are. The multiplication wraps modulo 2^64, which
  // is well defined for unsigned types.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : data) {
    // Where char is signed, a byte above 0x7F would otherwise sign-extend and flip the upper 56
    // bits, giving a hash that differs between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Fills from the last digit backwards and keeps leading zeros, so the width is always 16: 0x2f
// gives "000000000000002f".
std::string hex(uint64_t value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = kHex[value & 0xF];
  return out;
}

void driver(JsonWriter& writer) {
  writer.Key("driver");
  writer.StartObject();
  text(writer, "name", "moxcfg");
  text(writer, "version", MOXPARSER_VERSION_STRING);
  text(writer, "semanticVersion", MOXPARSER_VERSION_STRING);
  writer.Key("rules");
  writer.StartArray();
  // The order matters: a result's ruleIndex is its ruleId as a number, which readers use as a
  // position in this array. rules() must therefore list the rules in the order of those ids.
  for (const RuleInfo& rule : rules()) {
    std::string help = rule.help;
    writer.StartObject();
    text(writer, "id", rule.id);
    message(writer, "shortDescription", std::string(rule.summary) + ".");
    // Only the first line of the help. Without a newline, find returns npos and substr takes the
    // whole text.
    message(writer, "fullDescription", help.substr(0, help.find('\n')));
    message(writer, "help", help + "\n\nWhat the library does: " + rule.library);
    writer.Key("defaultConfiguration");
    writer.StartObject();
    text(writer, "level", severityName(rule.severity));
    writer.EndObject();
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
}

} // namespace

// The writer emits each token as it is called, with no tree in between, so every Start call needs
// its End call in the right order, and findings keep the order they came in.
std::string formatSarif(const std::vector<Finding>& findings, const SarifOptions& options) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  text(writer, "$schema", "https://json.schemastore.org/sarif-2.1.0.json");
  text(writer, "version", "2.1.0");
  writer.Key("runs");
  writer.StartArray();
  writer.StartObject();
  writer.Key("tool");
  writer.StartObject();
  driver(writer);
  writer.EndObject();
  if (!options.root.empty()) {
    writer.Key("originalUriBaseIds");
    writer.StartObject();
    writer.Key(kRootId);
    writer.StartObject();
    std::string root = options.root;
    if (root.empty() || root.back() != '/')
      root += '/';
    text(writer, "uri", "file://" + uriPathEncoded(root));
    writer.EndObject();
    writer.EndObject();
  }
  // Applies to every region in the run, so the columns in each TextRange have to be counted in
  // code points, not bytes.
  text(writer, "columnKind", "unicodeCodePoints");
  writer.Key("results");
  writer.StartArray();
  // Findings alike in all that the fingerprint takes are told apart by
  // their order in the file.
  std::map<std::tuple<std::string, std::string, std::string, std::string>, std::size_t> seen;
  for (const Finding& finding : findings) {
    Artifact artifact = artifactOf(finding.file, options);
    writer.StartObject();
    text(writer, "ruleId", finding.rule);
    number(writer, "ruleIndex", static_cast<std::size_t>(finding.ruleId));
    text(writer, "level", severityName(finding.severity));
    message(writer, "message", finding.message);
    writer.Key("locations");
    writer.StartArray();
    writer.StartObject();
    physicalLocation(writer, artifact, finding.range());
    writer.EndObject();
    writer.EndArray();
    if (!finding.related.empty()) {
      writer.Key("relatedLocations");
      writer.StartArray();
      for (std::size_t i = 0; i < finding.related.size(); ++i) {
        const Related& related = finding.related[i];
        writer.StartObject();
        number(writer, "id", i + 1);
        // A related place may be in another file than the finding, so its location is worked out
        // separately.
        physicalLocation(writer, artifactOf(related.file, options), related.range);
        message(writer, "message", related.message);
        writer.EndObject();
      }
      writer.EndArray();
    }
    if (!finding.fixes.empty()) {
      writer.Key("fixes");
      writer.StartArray();
      for (const Fix& fix : finding.fixes) {
        writer.StartObject();
        // The suffix is the only sign of a fix's safety in the log.
        message(writer, "description",
                fix.title + (fix.safety == FixSafety::Unsafe ? " (unsafe)" : ""));
        writer.Key("artifactChanges");
        writer.StartArray();
        writer.StartObject();
        // All edits of a fix are reported against the finding's own file, hence a single artifact
        // change.
        artifactLocation(writer, artifact);
        writer.Key("replacements");
        writer.StartArray();
        for (const TextEdit& edit : fix.edits) {
          writer.StartObject();
          region(writer, "deletedRegion", edit.range);
          writer.Key("insertedContent");
          writer.StartObject();
          text(writer, "text", edit.replacement);
          writer.EndObject();
          writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
        writer.EndArray();
        writer.EndObject();
      }
      writer.EndArray();
    }
    // The post-increment yields 0 for the first finding with this key, 1 for the next. Line
    // numbers take no part, so text inserted above a finding leaves its fingerprint alone, but
    // reordering identical findings swaps theirs.
    std::size_t occurrence =
        seen[std::make_tuple(finding.file, finding.rule, finding.path, finding.message)]++;
    writer.Key("partialFingerprints");
    writer.StartObject();
    // The NUL separators keep path "ab" with message "c" from hashing like path "a" with message
    // "bc".
    text(writer, "moxcfg/v1",
         hex(hashOf(finding.rule + '\0' + finding.path + '\0' + finding.message + '\0' +
                    std::to_string(occurrence))));
    writer.EndObject();
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two escapes, "é" giving "%C3%A9". Slashes
// stay as separators, and "%" itself becomes "%25", which lets uriPathDecoded restore the exact
// input.
std::string uriPathEncoded(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Malformed input is not an error: a "%" without two hex digits after it, as in "%4" or "%zz", is
// copied unchanged.
std::string uriPathDecoded(const std::string& uriPath) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  out.reserve(uriPath.size());
  for (std::size_t i = 0; i < uriPath.size(); ++i) {
    if (uriPath[i] == '%' && i + 2 < uriPath.size() && hex(uriPath[i + 1]) >= 0 &&
        hex(uriPath[i + 2]) >= 0) {
      out += static_cast<char>(hex(uriPath[i + 1]) * 16 + hex(uriPath[i + 2]));
      // Together with the loop's own increment this passes the whole escape, so decoded output is
      // not decoded again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += uriPath[i];
    }
  }
  return out;
}

} // namespace mox::check
