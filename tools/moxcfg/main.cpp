// moxcfg: what the library makes of a configuration file and every mistake
// in it, what a property-control file writes, and what a pipeline looks
// like, from a shell.
//
//   moxcfg parse [--kind KIND] FILE...
//   moxcfg check [--kind KIND] [--format text|json] [--strict] FILE...
//   moxcfg schema KIND
//   moxcfg apply FILE [--store PATH]
//   moxcfg mode NAME VALUE [--store PATH]
//   moxcfg getprop [KEY] --store PATH
//   moxcfg graph FILE [-o OUT]
//   moxcfg graph --diff OLD NEW [-o OUT]
//   moxcfg lsp
//   moxcfg diff [--format text|json] OLD NEW
//
// Every record shown comes from the library's own parse operations and
// every property write from mox::IPriority; the tool only checks the files
// first, so that it can say plainly what the library would only log. Each
// subcommand lives in a file of its own (NAME_command.cpp); this file wires
// them to the command line.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <moxparser/version.h>

#include "mox_log.h"

#include "command.h"
#include "input_file.h"

namespace {

using moxcfg::kFileError;
using moxcfg::kOk;
using moxcfg::kUsageError;

const char kToolFooter[] = R"TXT(Examples:
  moxcfg parse examples/nodes.json examples/pipeline_preview.json
  moxcfg check examples/*.json
  moxcfg check --fix my_pipeline.json
  moxcfg explain unknown-key
  moxcfg schema pipeline > pipeline.schema.json
  moxcfg apply examples/propctrl.json
  moxcfg mode Camera_Power_Test_Mode 1 --store props.json
  moxcfg getprop --store props.json
  moxcfg graph examples/pipeline_preview.json -o preview.svg
  moxcfg diff old/pipeline_preview.json examples/pipeline_preview.json

The library's log lines go to standard error, the tool's output to standard
output. MOX_LOG_LEVEL gives the log threshold a run starts from (1, failures
only, when unset); each -v raises it by one, -q silences the library.

A device, a pipe or a /proc file is read up to --read-limit (64 MiB unless
given) and is unreadable past it; a regular file is read whole.

Exit status: 0 when all went well; 1 when a file cannot be read or is not
valid JSON (or a store, an output file or dot fails, check finds an error,
or memory runs out); 2 for a usage error. diff exits 1 when the sides
differ, and 2 for every error.)TXT";

// "parse, check, ... or graph"
std::string commandNames(const std::vector<moxcfg::Command>& commands) {
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0)
      names += i + 1 == commands.size() ? " or " : ", ";
    names += commands[i].app->get_name();
  }
  return names;
}

int run(int argc, char** argv) {
  CLI::App app{"moxcfg shows what libmoxparser makes of camera configuration files and every "
               "mistake in them, what a property-control file writes, and what a pipeline looks "
               "like.",
               "moxcfg"};
  app.set_version_flag("--version", std::string("moxcfg ") + MOXPARSER_VERSION_STRING,
                       "Print the library's version and exit");
  // Checked after parsing rather than by CLI11, which would report a
  // mistyped subcommand as a missing one.
  app.require_subcommand(0, 1);
  // -v and -q are taken after the subcommand too.
  app.fallthrough();
  app.footer(kToolFooter);

  int verbose = 0;
  bool quiet = false;
  CLI::Option* verboseOption = app.add_flag(
      "-v,--verbose", verbose, "Raise the library's log threshold by one (repeatable)");
  app.add_flag("-q,--quiet", quiet, "Silence the library's log lines")->excludes(verboseOption);
  std::uint64_t readLimit = moxcfg::kDefaultReadLimit;
  app.add_option("--read-limit", readLimit,
                 "The most read from an input or store whose size is not known (a device, a "
                 "pipe, a /proc file), as 64MiB or 1024 (bytes); 64 MiB unless given. A "
                 "regular file is read whole")
      ->transform(CLI::AsSizeValue(false));

  // In the order --help lists them.
  const std::vector<moxcfg::Command> commands = {
      moxcfg::addParseCommand(app), moxcfg::addCheckCommand(app),   moxcfg::addSchemaCommand(app),
      moxcfg::addApplyCommand(app), moxcfg::addModeCommand(app),    moxcfg::addGetpropCommand(app),
      moxcfg::addGraphCommand(app), moxcfg::addLspCommand(app),     moxcfg::addDiffCommand(app),
      moxcfg::addRulesCommand(app), moxcfg::addExplainCommand(app),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version exit 0; every other CLI11 error is a usage error.
    return app.exit(error) == 0 ? kOk : kUsageError;
  }

  moxcfg::setReadLimit(readLimit);
  // The threshold starts where MOX_LOG_LEVEL or the stand-in's default put it.
  if (quiet)
    moxlog::setThreshold(0);
  else if (verbose > 0)
    moxlog::setThreshold(std::max(moxlog::threshold(), 0) + verbose);

  auto named = std::find_if(commands.begin(), commands.end(),
                            [](const moxcfg::Command& command) { return command.app->parsed(); });
  if (named == commands.end()) {
    std::fprintf(stderr,
                 "moxcfg: a subcommand is required: %s\nRun with --help for more information.\n",
                 commandNames(commands).c_str());
    return kUsageError;
  }
  int status = named->run();
  // Output that never arrived (a full disk, a closed pipe) is a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "moxcfg: cannot write to standard output: %s\n", std::strerror(errno));
    return std::max(status, named->failureStatus);
  }
  return status;
}

} // namespace

int main(int argc, char** argv) {
  // Nothing the tool does throws on bad input, but a file can be larger
  // than the memory there is: that is a message and status 1, never an
  // abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("moxcfg: out of memory (a file too large to hold?)\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "moxcfg: %s\n", error.what());
  } catch (...) {
    std::fputs("moxcfg: stopped by an unexpected failure\n", stderr);
  }
  return kFileError;
}
