#pragma once

// The entries of a bound document's object array, for fuzz targets that
// walk documents by their tables: a table names an array's element class by
// its schema only, so the element classes of every kind's arrays are listed
// here.

#include <vector>

#include "fuzz_support.h"
#include "moxparser/moxparser.h"

namespace moxfuzz {

// The entries of array, an object array whose entries have the table element.
inline std::vector<JsonHelper*> entriesOf(JsonHelper& array, const mox::SchemaInfo& element) {
  std::vector<JsonHelper*> entries;
#define MOX_ENTRIES_IF(T)                                                                          \
  if (&element == &T::schema()) {                                                                  \
    for (T & entry : static_cast<JsonArray<T>&>(array).items)                                      \
      entries.push_back(&entry);                                                                   \
    return entries;                                                                                \
  }
  MOX_ENTRIES_IF(Nodes)
  MOX_ENTRIES_IF(Linkage)
  MOX_ENTRIES_IF(stream_list)
  MOX_ENTRIES_IF(Plugin_list)
  MOX_ENTRIES_IF(TargetList)
  MOX_ENTRIES_IF(support_list)
  MOX_ENTRIES_IF(bypass_list)
  MOX_ENTRIES_IF(log_list)
  MOX_ENTRIES_IF(moxlog_list)
  MOX_ENTRIES_IF(test_list)
#undef MOX_ENTRIES_IF
  fail("an object array of an unknown class", element.name);
}

} // namespace moxfuzz
