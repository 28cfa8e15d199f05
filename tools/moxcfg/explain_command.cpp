// moxcfg explain: one rule of the checker, with its help and examples.

#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include <moxparser/check.h>

#include "command.h"

namespace moxcfg {
namespace {

// Asks the library for a rule by its id and prints what it knows of it. CLI11 fills the options
// struct while parsing, and the callback returned with the command reads it afterwards. An id that
// is not found is reported on standard error and ends in kUsageError.
struct ExplainOptions {
  std::string rule;
};

int runExplain(const ExplainOptions& options) {
  const mox::check::RuleInfo* rule = mox::check::findRule(options.rule);
  if (rule == nullptr) {
    const mox::check::RuleInfo* closest = mox::check::closestRule(options.rule);
    // Ends in a space so that the hint runs into the rest of the message. With no close rule it is
    // empty, and the message goes straight from "no rule" to the pointer to moxcfg rules.
    std::string meant =
        closest == nullptr ? "" : std::string("did you mean \"") + closest->id + "\"? ";
    std::fprintf(stderr, "moxcfg: explain: no rule \"%s\"; %smoxcfg rules lists them\n",
                 options.rule.c_str(), meant.c_str());
    return kUsageError;
  }
  printOut(std::string(rule->id) + " (" + mox::check::severityName(rule->severity) +
           "): " + rule->summary + "\n\n" + rule->help +
           "\n\nWhat the library does: " + rule->library + "\n");
  return kOk;
}

} // namespace

Command addExplainCommand(CLI::App& tool) {
  // Shared because CLI11 writes to options->rule during parsing, after this function has returned;
  // the copy held by the callback keeps the struct alive until then.
  auto options = std::make_shared<ExplainOptions>();
  CLI::App* explain =
      tool.add_subcommand("explain", "Explain one rule of check, with an example and its fix");
  explain->add_option("RULE", options->rule, "A rule id, as check prints it in brackets")
      ->required();
  explain->footer("Prints the rule's severity, what it finds, an example of the mistake\n"
                  "(\"Wrong:\") and of its mending (\"Right:\"), and what the library does\n"
                  "with such a file. moxcfg rules lists every rule.\n\n"
                  "Example:\n"
                  "  moxcfg explain unknown-key");
  return {explain, [options] { return runExplain(*options); }};
}

} // namespace moxcfg
