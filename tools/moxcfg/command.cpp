/*
 * Runs one command's property writes against a store and prints them, beside the small text
 * helpers that go with it. withStore takes the lock, loads the properties, lets the command write
 * through moxprop, then reads the journal both to print the writes and to decide whether to save.
 * An empty path skips the file steps and leaves the run in memory.
 */
#include "command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <moxparser/check.h>

#include "mox_properties.h"

#include "property_store.h"

namespace moxcfg {

const char kStoreHelp[] =
    "Property store file to load, apply to and save (a JSON object of key to value). Without "
    "it, and without MOX_PROPERTY_FILE, the store lives in memory for this run only";

void printOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string propertyLine(const std::string& key, const std::string& value) {
  return "[" + mox::check::printableText(key) + "]: [" + mox::check::printableText(value) + "]";
}

const char kPropertyLineHelp[] =
    R"TXT(Every property shows on one line as "[key]: [value]"; a backslash in a key
or value shows as \\, a line end, carriage return or tab as \n, \r or \t,
any other control character and any byte that is not UTF-8 as \xHH.)TXT";

std::string storeFromEnvironment(const std::string& option) {
  if (!option.empty())
    return option;
  const char* variable = std::getenv(kStoreVariable);
  // An unset variable and one set to nothing both give an empty path, which withStore takes as no
  // file.
  return variable != nullptr ? variable : "";
}

namespace {

void printWrites(const std::vector<moxprop::Write>& writes) {
  for (const moxprop::Write& write : writes) {
    std::string line = propertyLine(write.key, write.value);
    if (!write.accepted)
      line += " (refused: " + write.reason + ")";
    printOut(line + "\n");
  }
}

} // namespace

int withStore(const std::string& storePath, const std::function<int()>& command) {
  StoreLock lock;
  Properties properties;
  if (!storePath.empty()) {
    if (!lock.acquire(storePath) || !readStoreFile(storePath, properties))
      return kFileError;
  }
  moxprop::load(properties); // also empties the journal
  int status = command();
  std::vector<moxprop::Write> writes = moxprop::journal();
  printWrites(writes);
  // Refused writes leave nothing to save, so a run with only those does not rewrite the file.
  bool changed = std::any_of(writes.begin(), writes.end(),
                             [](const moxprop::Write& write) { return write.accepted; });
  // The command's status plays no part here: writes accepted before it failed are still saved.
  if (!storePath.empty() && changed && !writeStoreFile(storePath, moxprop::snapshot()))
    return kFileError;
  return status;
}

} // namespace moxcfg
