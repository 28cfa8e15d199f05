// moxcfg mode: switching one performance or test mode.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <moxparser/moxparser.h>

#include "mox_properties.h"
#include "propctrl/mode_table.h"

#include "command.h"

namespace moxcfg {
namespace {

// The help text, whose list of modes and values is the library's own table.
std::string modeFooter() {
  // Each name once, in the table's order, with the values its rows take.
  struct Mode {
    std::string name;
    bool anyValue = false;
    std::vector<int> values;
  };
  // The table has a row per accepted value, so rows of one name are merged here: a mode with rows
  // for 0 and 1 becomes one entry holding both.
  std::vector<Mode> modes;
  for (const mox::vocabulary::ModeRow& row : mox::vocabulary::kModes) {
    auto known = std::find_if(modes.begin(), modes.end(),
                              [&](const Mode& mode) { return mode.name == row.name; });
    // insert hands back an iterator to the new entry, which the two lines below write through; the
    // old one would dangle if the vector grew.
    if (known == modes.end())
      known = modes.insert(modes.end(), Mode{row.name, false, {}});
    // One row that takes any value is enough for the whole mode to be listed as N, and its listed
    // values are then not printed.
    known->anyValue = known->anyValue || row.anyValue;
    known->values.push_back(row.value);
  }
  std::string out = R"TXT(Switches one performance or test mode through the library's
mox::IPriority::Priority_performance and prints its writes as apply does.

Modes and values (N: any integer, written as its decimal text):
)TXT";
  for (Mode& mode : modes) {
    std::string line = "  " + mode.name;
    // Pads the name to column 26, but always leaves at least one space: a 20-character line grows
    // to 26, a 30-character one to 31.
    line.resize(std::max<std::size_t>(line.size() + 1, 26), ' ');
    std::sort(mode.values.begin(), mode.values.end());
    std::string values;
    for (int value : mode.values)
      values += (values.empty() ? "" : "|") + std::to_string(value);
    out += line + (mode.anyValue ? "N" : values) + "\n";
  }
  out += R"TXT(An unknown NAME or an unsupported VALUE writes nothing, says so and exits
with status 2.

Example:
  moxcfg mode Bypass_MultiCamera 0
prints:
  [persist.vendor.cam.isp.af.bypass]: [0]
  [persist.vendor.cam.id]: [NULL])TXT";
  return out;
}

struct ModeOptions {
  std::string name;
  int value = 0;
  std::string store;
};

// Judges success by the journal: the library call gives no result here, so an empty journal after
// it means the name or value was not taken. isModeName then only picks the message, and both cases
// end in a usage error.
int runMode(const ModeOptions& options) {
  const std::string& name = options.name;
  int value = options.value;
  std::string store = storeFromEnvironment(options.store);
  return withStore(store, [&] {
    mox::IPriority::Priority_performance(name, value);
    if (!moxprop::journal().empty())
      return kOk;
    if (mox::vocabulary::isModeName(name))
      std::fprintf(stderr, "moxcfg: mode %s does not take the value %d; nothing written\n",
                   name.c_str(), value);
    else
      std::fprintf(stderr,
                   "moxcfg: no mode is named \"%s\"; nothing written (moxcfg mode --help lists "
                   "them)\n",
                   name.c_str());
    return kUsageError;
  });
}

} // namespace

Command addModeCommand(CLI::App& tool) {
  // CLI11 keeps references to these fields and fills them when the command line is parsed, after
  // this function has returned. The copy of the pointer in the run callback keeps them alive until
  // then.
  auto options = std::make_shared<ModeOptions>();
  CLI::App* mode =
      tool.add_subcommand("mode", "Switch a performance or test mode and print its writes");
  mode->add_option("NAME", options->name, "Mode name")->required();
  mode->add_option("VALUE", options->value, "Integer setting")->required();
  mode->add_option("--store", options->store, kStoreHelp);
  mode->footer(modeFooter() + "\n\n" + kPropertyLineHelp);
  return {mode, [options] { return runMode(*options); }};
}

} // namespace moxcfg
