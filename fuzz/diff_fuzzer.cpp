// Takes any bytes as a configuration file and compares what the library
// reads from it, as moxcfg diff does, with what it reads from the same file
// and from a re-indented copy.
//
// What must hold whatever the bytes are:
//   - nothing crashes, leaks or trips a sanitizer;
//   - a file against itself gives no change: the reading is deterministic
//     and every entry finds its partner;
//   - a file that is valid JSON against a copy with other blanks between
//     its tokens gives no change either, and is read (or refused) alike:
//     layout never reaches what the library hands over.
// The kind is told from the keys, and tried once more as the kind the input's
// size picks, so that every kind's entries are formed from any bytes.

#include <cstdint>
#include <optional>
#include <string>

#include <moxparser/check.h>
#include <moxparser/json_helper.h>

#include "fuzz_support.h"
#include "mox_log.h"
#include "record_diff.h"

namespace {

using moxfuzz::expect;
using moxfuzz::ScratchFile;

ScratchFile& copyFile() {
  static ScratchFile file;
  return file;
}

// The text with its blanks between tokens replaced: none at all, then a line
// break and an indent after every opening bracket and comma and before every
// closing bracket. Texts (and their escapes) are kept byte for byte.
std::string reindented(const std::string& text) {
  std::string out;
  std::size_t depth = 0;
  bool inText = false;
  auto newLine = [&] {
    out += "\r\n";
    out.append(depth, '\t');
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inText) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        inText = false;
      continue;
    }
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      break;
    case '"':
      inText = true;
      out += c;
      break;
    case '{':
    case '[':
      out += c;
      ++depth;
      newLine();
      break;
    case '}':
    case ']':
      depth = depth > 0 ? depth - 1 : 0;
      newLine();
      out += c;
      break;
    case ',':
      out += c;
      newLine();
      break;
    case ':':
      out += " : ";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string describe(const std::vector<moxcfg::EntryChange>& changes) {
  std::string text;
  for (const moxcfg::EntryChange& change : changes) {
    text += std::string(moxcfg::changeName(change.type)) + " " + change.what + " " + change.label;
    for (const moxcfg::FieldChange& field : change.fields)
      text += " " + field.name + ": " + field.oldValue.value_or("-") + " -> " +
              field.newValue.value_or("-");
    text += "\n";
  }
  return text;
}

void compareAlike(const moxcfg::DiffSide& a, const moxcfg::DiffSide& b, const char* what) {
  expect(a.broken() == b.broken(), what, "one side is read, the other refused");
  expect(a.kind == b.kind, what, "the kinds differ");
  std::vector<moxcfg::EntryChange> changes = moxcfg::compareEntries(a.entries, b.entries, true);
  expect(changes.empty(), what, describe(changes));
  expect(a.writes.size() == b.writes.size(), what, "the write sequences differ");
}

void check(const std::string& text, std::optional<mox::check::Kind> kind) {
  const std::string& path = moxfuzz::scratch().write(text.data(), text.size());
  moxcfg::DiffSide first = moxcfg::readSide(path, kind);
  moxcfg::DiffSide second = moxcfg::readSide(path, kind);
  compareAlike(first, second, "a file against itself changes");

  // The library reads up to a first NUL byte; the copy holds that much.
  std::string read = text.substr(0, text.find('\0'));
  if (!mox::checkJsonText(read).ok())
    return;
  std::string copy = reindented(read);
  const std::string& copyPath = copyFile().write(copy.data(), copy.size());
  compareAlike(first, moxcfg::readSide(copyPath, kind), "a re-indented copy changes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library logs every file it refuses; that is not what is tested here.
  moxlog::setThreshold(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  check(text, std::nullopt);
  check(text, static_cast<mox::check::Kind>(size % mox::check::kindNames().size()));
  return 0;
}
