#pragma once

// The library's view of the system property store: it writes properties and
// never reads one, and it ignores the status of every write.

// Android's own declaration (libcutils), which a unit may also include.
// NOLINTNEXTLINE(readability-redundant-declaration)
extern "C" int property_set(const char* key, const char* value);

namespace mox {
inline void setProperty(const char* key, const char* value) { (void)property_set(key, value); }
} // namespace mox
