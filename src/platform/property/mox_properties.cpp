/*
 * Keeps an in-memory property store in one process-wide object, whose mutex each entry point holds
 * for its whole run. A write passes through one chain of checks, which yields either an empty text
 * or the reason for refusal; the values change only in the first case, while the journal records
 * the call in both. The same chain answers a dry-run query without storing anything, so the two
 * agree for the same store contents.
 */
#include "mox_properties.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kMaxValueLength = PROP_VALUE_MAX - 1;
constexpr const char kReadOnlyPrefix[] = "ro.";

struct Store {
  std::mutex mutex;
  std::map<std::string, std::string> values;
  std::vector<moxprop::Write> journal;
};

// Built on the first call, so code that runs during another unit's static initialisation can
// already use the store.
Store& store() {
  static Store instance;
  return instance;
}

bool isReadOnly(const std::string& key) {
  // The array's size counts its NUL, hence the - 1: three characters are compared. A key shorter
  // than that, such as "ro", simply compares unequal.
  return key.compare(0, sizeof(kReadOnlyPrefix) - 1, kReadOnlyPrefix) == 0;
}

bool isKeyCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '@' || c == ':' || c == '_';
}

const char* keyProblem(const std::string& key) {
  if (key.empty())
    return "empty key";
  for (unsigned char c : key)
    if (!isKeyCharacter(c))
      return "key holds a character other than letters, digits and . - @ : _";
  // front() and back() need a non-empty key, which the first check ensures.
  if (key.front() == '.' || key.back() == '.')
    return "key begins or ends with a dot";
  if (key.find("..") != std::string::npos)
    return "key holds two dots in a row";
  return nullptr;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    std::size_t length;
    unsigned lowest;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      lowest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      lowest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      lowest = 0x10000;
    } else {
      // A continuation byte (0x80 to 0xBF) with no lead byte ends here, as does 0xF8 and above.
      return false;
    }
    if (static_cast<std::size_t>(end - p) < length)
      return false;
    // Keeps the lead byte's payload bits. For E2 82 AC the length is 3, the mask 0x0F and the code
    // starts at 2; the two continuation bytes make it 0x82, then 0x20AC.
    unsigned code = c & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused as overlong.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    p += length;
  }
  return true;
}

// The caller must hold the store's mutex; locking it here would deadlock, as it is not recursive.
// The first problem found is the one reported.
std::string refusalLocked(const Store& s, const std::string& key, const std::string& value) {
  if (const char* problem = keyProblem(key))
    return problem;
  if (isReadOnly(key)) {
    if (s.values.count(key) != 0)
      return "read-only property already set";
  } else if (value.size() > kMaxValueLength) {
    return "value longer than " + std::to_string(kMaxValueLength) + " bytes";
  }
  if (!isValidUtf8(value))
    return "value is not valid UTF-8";
  return {};
}

} // namespace

extern "C" int property_set(const char* key, const char* value) {
  std::string k = key != nullptr ? key : "";
  std::string v = value != nullptr ? value : "";
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string reason = refusalLocked(s, k, v);
  bool accepted = reason.empty();
  if (accepted)
    s.values[k] = v;
  // The moves empty k, v and reason, so the store's copy and the accepted flag have to be taken
  // before this.
  s.journal.push_back({std::move(k), std::move(v), accepted, std::move(reason)});
  return accepted ? 0 : -1;
}

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  const char* source = default_value != nullptr ? default_value : "";
  // A null key must not reach find, which would build a std::string from it; it counts as unset.
  auto found = key != nullptr ? s.values.find(key) : s.values.end();
  if (found != s.values.end())
    source = found->second.c_str();
  // An "ro." value may be stored longer than this and is cut to 91 bytes here. source can point
  // into the map, so the lock must last until the copy is done.
  std::size_t length = std::min(std::strlen(source), kMaxValueLength);
  std::memcpy(value, source, length);
  value[length] = '\0';
  return static_cast<int>(length);
}

namespace moxprop {

std::string refusal(const std::string& key, const std::string& value) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return refusalLocked(s, key, value);
}

std::vector<Write> journal() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.journal;
}

void clearJournal() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.journal.clear();
}

std::map<std::string, std::string> snapshot() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.values;
}

// Takes the map as given, without the checks of property_set, so it can also replace or drop "ro."
// keys.
void load(const std::map<std::string, std::string>& properties) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values = properties;
  s.journal.clear();
}

} // namespace moxprop
