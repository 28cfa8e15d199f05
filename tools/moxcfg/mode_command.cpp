// moxcfg mode: switching one performance or test mode.

#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include <moxparser/moxparser.h>

#include "mox_log.h"
#include "mox_properties.h"

#include "command.h"
#include "property_store.h"

namespace moxcfg {
namespace {

const char kModeFooter[] = R"TXT(Switches one performance or test mode through the library's
mox::IPriority::Priority_performance and prints its writes as apply does.

Modes and values:
  Camera_Power_Test_Mode 0|1   Bypass_MultiCamera 0|1
  Bypass_AF_Alg N   Bypass_AWB_Alg N   Bypass_FD_Alg N   Bypass_FDAF_Alg N
  Camera_idle_sleep N          (N: any integer, written as its decimal text)
An unknown NAME or an unsupported VALUE writes nothing, says so and exits
with status 2.

Example:
  moxcfg mode Bypass_MultiCamera 0
prints:
  [persist.vendor.cam.isp.af.bypass]: [0]
  [persist.vendor.cam.id]: [NULL])TXT";

struct ModeOptions {
  std::string name;
  int value = 0;
  std::string store;
};

// Whether the library knows the mode at all: every mode writes something for
// the value 0 or 1. Asked of an empty store, which is put back afterwards,
// with the library's log silenced, since this call is not the user's.
bool modeIsKnown(const std::string& name) {
  Properties saved = moxprop::snapshot();
  int threshold = moxlog::threshold();
  moxlog::setThreshold(0);
  moxprop::load({});
  mox::IPriority::Priority_performance(name, 0);
  mox::IPriority::Priority_performance(name, 1);
  bool known = !moxprop::journal().empty();
  moxprop::load(saved);
  moxlog::setThreshold(threshold);
  return known;
}

int runMode(const ModeOptions& options) {
  const std::string& name = options.name;
  int value = options.value;
  std::string store = storeFromEnvironment(options.store);
  return withStore(store, [&] {
    mox::IPriority::Priority_performance(name, value);
    if (!moxprop::journal().empty())
      return kOk;
    if (modeIsKnown(name))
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
  auto options = std::make_shared<ModeOptions>();
  CLI::App* mode =
      tool.add_subcommand("mode", "Switch a performance or test mode and print its writes");
  mode->add_option("NAME", options->name, "Mode name")->required();
  mode->add_option("VALUE", options->value, "Integer setting")->required();
  mode->add_option("--store", options->store, kStoreHelp);
  mode->footer(kModeFooter);
  return {mode, [options] { return runMode(*options); }};
}

} // namespace moxcfg
