// moxcfg apply: the property writes of a property-control file.

#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include <moxparser/moxparser.h>

#include "mox_properties.h"

#include "command.h"
#include "input_file.h"

namespace moxcfg {
namespace {

using mox::check::Kind;
using mox::check::kindDescription;
using mox::check::Recognition;

// The raw string ends only at )TXT", so the quotes and brackets in the text need no escapes. It
// has no line break at its end; addApplyCommand adds the blank line before the next part.
const char kApplyFooter[] = R"TXT(Applies FILE through the library's parsePriorityFromFile: its node
bypass and log-level entries become property writes, printed in the order
they happened as "[key]: [value]", with "(refused: REASON)" after a write
that the store refused. The store refuses what Android refuses: a value over
91 bytes outside "ro." keys, a malformed key, a second write of a "ro." key,
a value that is not UTF-8.

With a store file (--store, or MOX_PROPERTY_FILE), the run loads it, applies
the writes and saves it, holding a lock on PATH.lock throughout, so that runs
at once lose none of each other's writes.

Example:
  moxcfg apply examples/propctrl.json --store props.json
prints, among others:
  [persist.vendor.cam.mlog.loglevel]: [433241]
  [persist.vendor.cam.plog.off]: [0])TXT";

struct ApplyOptions {
  std::string file;
  std::string store;
};

// Checks the file first, so that a bad one returns kFileError before withStore runs. The parse
// then leaves its property writes in moxprop's journal.
int runApply(const ApplyOptions& options) {
  const std::string& path = options.file;
  rapidjson::Document doc;
  if (!checkInputFile(path, doc))
    return kFileError;
  std::string store = storeFromEnvironment(options.store);
  return withStore(store, [&] {
    mox::DummyParser parser;
    mox::priority_info_t info;
    parser.parsePriorityFromFile(path, info);
    // The journal tells whether the file did anything. Only when it is empty is the kind worked
    // out from doc, to add a hint when the file looks like another kind; the result is kOk either
    // way.
    if (moxprop::journal().empty()) {
      Recognition recognition = recogniseKind(doc);
      if (recognition.kind && *recognition.kind != Kind::Propctrl)
        std::fprintf(stderr, "moxcfg: %s: no property written (it looks like a %s)\n", path.c_str(),
                     kindDescription(*recognition.kind));
      else
        std::fprintf(stderr, "moxcfg: %s: no property written\n", path.c_str());
    }
    return kOk;
  });
}

} // namespace

Command addApplyCommand(CLI::App& tool) {
  // CLI11 writes the parsed values into these fields after this function has returned, so the
  // options are shared: the returned callback holds a copy of the pointer and keeps them alive.
  auto options = std::make_shared<ApplyOptions>();
  CLI::App* apply =
      tool.add_subcommand("apply", "Apply a property-control file and print its writes");
  apply->add_option("FILE", options->file, "Property-control file")->required();
  apply->add_option("--store", options->store, kStoreHelp);
  apply->footer(std::string(kApplyFooter) + "\n\n" + kPropertyLineHelp);
  return {apply, [options] { return runApply(*options); }};
}

} // namespace moxcfg
