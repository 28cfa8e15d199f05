// moxcfg getprop: the properties of a store file, as getprop prints them.

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <moxparser/check.h>

#include "command.h"
#include "property_store.h"

namespace moxcfg {
namespace {

const char kGetpropFooter[] =
    R"TXT(Prints the properties of a store file as getprop does: every one as
"[key]: [value]", sorted by key, or the value of KEY alone (an empty line
when it is not set). The value alone is printed exactly as stored, except
on a terminal, where it is escaped as the list is.

Example:
  moxcfg getprop --store props.json persist.vendor.cam.plog.off
prints:
  0)TXT";

struct GetpropOptions {
  std::string key;
  std::string store;
  CLI::Option* keyOption = nullptr;
};

int runGetprop(const GetpropOptions& options) {
  std::string store = storeFromEnvironment(options.store);
  if (store.empty()) {
    std::fprintf(stderr,
                 "moxcfg: getprop: no property store to read: give --store PATH or set %s\n",
                 kStoreVariable);
    return kUsageError;
  }
  // No lock: the store is only ever replaced whole, by rename, so a reader
  // sees either the old file or the new one.
  Properties properties;
  if (!readStoreFile(store, properties))
    return kFileError;
  if (options.keyOption->count() > 0) {
    // As getprop: the value alone, an empty line for a property not set;
    // exact for a script, escaped on a terminal, which a value could steer.
    auto found = properties.find(options.key);
    std::string value = found != properties.end() ? found->second : std::string();
    printOut((::isatty(STDOUT_FILENO) == 1 ? mox::check::printableText(value) : value) + "\n");
    return kOk;
  }
  for (const auto& [name, value] : properties)
    printOut(propertyLine(name, value) + "\n");
  return kOk;
}

} // namespace

Command addGetpropCommand(CLI::App& tool) {
  auto options = std::make_shared<GetpropOptions>();
  CLI::App* getprop = tool.add_subcommand("getprop", "Print the properties of a store file");
  options->keyOption = getprop->add_option("KEY", options->key, "Print this property only");
  getprop->add_option("--store", options->store, "Property store file (else MOX_PROPERTY_FILE)");
  getprop->footer(std::string(kGetpropFooter) + "\n\n" + kPropertyLineHelp);
  return {getprop, [options] { return runGetprop(*options); }};
}

} // namespace moxcfg
