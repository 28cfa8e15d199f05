#pragma once

// What moxcfg's subcommands share: exit statuses, standard output, the
// property store that apply and mode write through, and the form of a
// subcommand as main wires it.

#include <functional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace moxcfg {

constexpr int kOk = 0;
constexpr int kFileError = 1;
constexpr int kUsageError = 2;

// The environment variable that names a store file when --store does not.
constexpr const char kStoreVariable[] = "MOX_PROPERTY_FILE";

// The --store option's help text, for apply and mode.
extern const char kStoreHelp[];

// Writes text to standard output as it is.
void printOut(const std::string& text);

// "[key]: [value]", as getprop lists a property, without a line end: one
// line whatever the texts hold, with nothing that could steer a terminal
// (escaped as mox::check::printableText does). kPropertyLineHelp says so
// for the --help of apply, mode and getprop.
std::string propertyLine(const std::string& key, const std::string& value);
extern const char kPropertyLineHelp[];

// The store file to use: the option's, else MOX_PROPERTY_FILE's, else none.
std::string storeFromEnvironment(const std::string& option);

// Runs the writes of one command against the store: loaded from its file and
// saved back when there is one, all under its lock; in memory otherwise. The
// command returns its exit status; its writes are printed as they happened.
int withStore(const std::string& storePath, const std::function<int()>& command);

// One subcommand: its add function puts it on the tool's command line with
// its options and help text; run is called once the command line named it.
// A failure that run cannot see (standard output that cannot be written)
// exits with at least failureStatus.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
  int failureStatus = kFileError;
};

Command addParseCommand(CLI::App& tool);
Command addCheckCommand(CLI::App& tool);
Command addSchemaCommand(CLI::App& tool);
Command addApplyCommand(CLI::App& tool);
Command addModeCommand(CLI::App& tool);
Command addGetpropCommand(CLI::App& tool);
Command addGraphCommand(CLI::App& tool);
Command addLspCommand(CLI::App& tool);
Command addDiffCommand(CLI::App& tool);
Command addRulesCommand(CLI::App& tool);
Command addExplainCommand(CLI::App& tool);

} // namespace moxcfg
