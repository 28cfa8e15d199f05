#pragma once

// Stand-in for Android's system property store, for hosts other than the
// device. The library imports property_set from it; a program that defines
// its own property_set receives the library's writes instead.

#include <map>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define MOXPROP_API __attribute__((visibility("default")))
#else
#define MOXPROP_API
#endif

// Android's limits: a value holds at most PROP_VALUE_MAX - 1 bytes, except
// under "ro." keys, which may be longer but are written only once.
#define PROP_VALUE_MAX 92

// The declarations are libcutils' own, and may meet them in one unit.
extern "C" {
// NOLINTNEXTLINE(readability-redundant-declaration)
MOXPROP_API int property_set(const char* key, const char* value);
// Copies the value (at most PROP_VALUE_MAX - 1 bytes and a NUL) into value,
// which has room for PROP_VALUE_MAX bytes, or default_value when the key is
// unset; returns the length copied.
// NOLINTNEXTLINE(readability-redundant-declaration)
MOXPROP_API int property_get(const char* key, char* value, const char* default_value);
}

namespace moxprop {

// One call of property_set, refused or not.
struct Write {
  std::string key;
  std::string value;
  bool accepted;
  std::string reason; // why the store refused it; empty when accepted
};

// Why the store would refuse this write now, or an empty text.
MOXPROP_API std::string refusal(const std::string& key, const std::string& value);

// Every write since the last clearJournal(), in order.
MOXPROP_API std::vector<Write> journal();
MOXPROP_API void clearJournal();

// The stored properties, sorted by key.
MOXPROP_API std::map<std::string, std::string> snapshot();

// Replaces the store's contents (and empties the journal); for tests and for
// a tool that keeps the store in a file between runs.
MOXPROP_API void load(const std::map<std::string, std::string>& properties);

} // namespace moxprop
