// moxcfg: what the library makes of a configuration file, what a
// property-control file writes, and what a pipeline looks like, from a shell.
//
//   moxcfg parse [--kind KIND] FILE...
//   moxcfg apply FILE [--store PATH]
//   moxcfg mode NAME VALUE [--store PATH]
//   moxcfg getprop [KEY] --store PATH
//   moxcfg graph FILE [-o OUT]
//
// Every record shown comes from the library's own parse operations and
// every property write from mox::IPriority; the tool only checks the files
// first, so that it can say plainly what the library would only log.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <moxparser/moxparser.h>

#include "mox_log.h"
#include "mox_properties.h"

#include "file_kind.h"
#include "graphviz.h"
#include "input_file.h"
#include "pipeline_graph.h"
#include "property_store.h"
#include "record_json.h"

namespace {

constexpr int kOk = 0;
constexpr int kFileError = 1;
constexpr int kUsageError = 2;

constexpr const char kStoreVariable[] = "MOX_PROPERTY_FILE";

void printOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The extension of an output file that graph takes: "dot", "svg", "png", or
// empty.
std::string outputFormat(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {};
  std::string extension = lowerCase(path.substr(dot + 1));
  if (extension == "dot" || extension == "svg" || extension == "png")
    return extension;
  return {};
}

// ---- parse

std::string recordOf(mox::DummyParser& parser, moxcfg::Kind kind, const std::string& path) {
  switch (kind) {
  case moxcfg::Kind::Nodes: {
    std::vector<mox::node_info_t> nodes;
    parser.parseDefaultNodesFromFile(path, nodes);
    return moxcfg::toJson(nodes);
  }
  case moxcfg::Kind::Pipeline: {
    mox::pipeline_info_t info;
    parser.parsePipelineFromFile(path, info);
    return moxcfg::toJson(info);
  }
  case moxcfg::Kind::Session: {
    mox::session_info_t info;
    parser.parseSessionFromFile(path, info);
    return moxcfg::toJson(info);
  }
  case moxcfg::Kind::Plugin: {
    mox::plugin_info_t info;
    parser.parsePluginFromFile(path, info);
    return moxcfg::toJson(info);
  }
  case moxcfg::Kind::Target: {
    mox::target_info_t info;
    parser.parseTargetFromFile(path, info);
    return moxcfg::toJson(info);
  }
  case moxcfg::Kind::Propctrl: {
    // No record: what the library bound is the document itself.
    mox::priority_info_t info;
    parser.parsePriorityFromFile(path, info);
    return moxcfg::indented(parser.priorityDoc.ToJson());
  }
  }
  return {};
}

int parseFile(const std::string& path, const std::string& kindOption) {
  rapidjson::Document doc;
  if (!moxcfg::checkInputFile(path, doc))
    return kFileError;
  std::optional<moxcfg::Kind> kind = moxcfg::kindFromName(kindOption);
  if (!kind) {
    moxcfg::Recognition recognition = moxcfg::recogniseKind(doc);
    if (!recognition.kind) {
      std::string names;
      for (const std::string& name : moxcfg::kindNames())
        names += (names.empty() ? "" : ", ") + name;
      std::fprintf(stderr, "moxcfg: %s: %s; say which kind it is with --kind (one of %s)\n",
                   path.c_str(), recognition.problem.c_str(), names.c_str());
      return kUsageError;
    }
    kind = recognition.kind;
  }
  // A parser of its own for each file: a document keeps some texts from the
  // previous file of its kind, which must not leak from one file into the next.
  mox::DummyParser parser;
  printOut(recordOf(parser, *kind, path) + "\n");
  return kOk;
}

int runParse(const std::vector<std::string>& files, const std::string& kindOption) {
  int status = kOk;
  for (const std::string& path : files)
    status = std::max(status, parseFile(path, kindOption));
  return status;
}

// ---- the property store for apply and mode

std::string storeFromEnvironment(const std::string& option) {
  if (!option.empty())
    return option;
  const char* variable = std::getenv(kStoreVariable);
  return variable != nullptr ? variable : "";
}

void printWrites(const std::vector<moxprop::Write>& writes) {
  for (const moxprop::Write& write : writes) {
    std::string line = "[" + write.key + "]: [" + write.value + "]";
    if (!write.accepted)
      line += " (refused: " + write.reason + ")";
    printOut(line + "\n");
  }
}

// Runs the writes of one command against the store: loaded from its file and
// saved back when there is one, all under its lock; in memory otherwise. The
// command returns its exit status; its writes are printed as they happened.
int withStore(const std::string& storePath, const std::function<int()>& command) {
  moxcfg::StoreLock lock;
  moxcfg::Properties properties;
  if (!storePath.empty()) {
    if (!lock.acquire(storePath) || !moxcfg::readStoreFile(storePath, properties))
      return kFileError;
  }
  moxprop::load(properties); // also empties the journal
  int status = command();
  std::vector<moxprop::Write> writes = moxprop::journal();
  printWrites(writes);
  bool changed = std::any_of(writes.begin(), writes.end(),
                             [](const moxprop::Write& write) { return write.accepted; });
  if (!storePath.empty() && changed && !moxcfg::writeStoreFile(storePath, moxprop::snapshot()))
    return kFileError;
  return status;
}

// ---- apply

int runApply(const std::string& path, const std::string& storeOption) {
  rapidjson::Document doc;
  if (!moxcfg::checkInputFile(path, doc))
    return kFileError;
  std::string store = storeFromEnvironment(storeOption);
  return withStore(store, [&] {
    mox::DummyParser parser;
    mox::priority_info_t info;
    parser.parsePriorityFromFile(path, info);
    if (moxprop::journal().empty()) {
      moxcfg::Recognition recognition = moxcfg::recogniseKind(doc);
      if (recognition.kind && *recognition.kind != moxcfg::Kind::Propctrl)
        std::fprintf(stderr, "moxcfg: %s: no property written (it looks like a %s)\n", path.c_str(),
                     moxcfg::kindDescription(*recognition.kind));
      else
        std::fprintf(stderr, "moxcfg: %s: no property written\n", path.c_str());
    }
    return kOk;
  });
}

// ---- mode

// Whether the library knows the mode at all: every mode writes something for
// the value 0 or 1. Asked of an empty store, which is put back afterwards,
// with the library's log silenced, since this call is not the user's.
bool modeIsKnown(const std::string& name) {
  moxcfg::Properties saved = moxprop::snapshot();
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

int runMode(const std::string& name, int value, const std::string& storeOption) {
  std::string store = storeFromEnvironment(storeOption);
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

// ---- getprop

int runGetprop(const std::string& key, bool oneKey, const std::string& storeOption) {
  std::string store = storeFromEnvironment(storeOption);
  if (store.empty()) {
    std::fprintf(stderr,
                 "moxcfg: getprop: no property store to read: give --store PATH or set %s\n",
                 kStoreVariable);
    return kUsageError;
  }
  // No lock: the store is only ever replaced whole, by rename, so a reader
  // sees either the old file or the new one.
  moxcfg::Properties properties;
  if (!moxcfg::readStoreFile(store, properties))
    return kFileError;
  if (oneKey) {
    // As getprop: the value alone, an empty line for a property not set.
    auto found = properties.find(key);
    printOut((found != properties.end() ? found->second : std::string()) + "\n");
    return kOk;
  }
  for (const auto& [name, value] : properties) {
    std::string line = "[" + name;
    line += "]: [";
    line += value;
    line += "]\n";
    printOut(line);
  }
  return kOk;
}

// ---- graph

int runGraph(const std::string& path, const std::string& out) {
  rapidjson::Document doc;
  if (!moxcfg::checkInputFile(path, doc))
    return kFileError;
  mox::DummyParser parser;
  mox::pipeline_info_t pipeline;
  parser.parsePipelineFromFile(path, pipeline);
  if (pipeline.nodes.empty())
    std::fprintf(stderr, "moxcfg: %s: the pipeline has no nodes\n", path.c_str());
  std::string dot = moxcfg::pipelineToDot(pipeline);

  if (out.empty()) {
    printOut(dot);
    return kOk;
  }
  std::string format = outputFormat(out);
  if (format != "dot")
    return moxcfg::renderDot(dot, format, out) ? kOk : kFileError;
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "moxcfg: %s: cannot write: %s\n", out.c_str(), std::strerror(errno));
    return kFileError;
  }
  bool written = std::fwrite(dot.data(), 1, dot.size(), file) == dot.size();
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "moxcfg: %s: cannot write: %s\n", out.c_str(), std::strerror(errno));
    return kFileError;
  }
  return kOk;
}

// ---- the command line

const char kToolFooter[] = R"TXT(Examples:
  moxcfg parse examples/nodes.json examples/pipeline_preview.json
  moxcfg apply examples/propctrl.json
  moxcfg mode Camera_Power_Test_Mode 1 --store props.json
  moxcfg getprop --store props.json
  moxcfg graph examples/pipeline_preview.json -o preview.svg

The library's log lines go to standard error, the tool's output to standard
output. MOX_LOG_LEVEL gives the log threshold a run starts from (1, failures
only, when unset); each -v raises it by one, -q silences the library.

Exit status: 0 when all went well; 1 when a file cannot be read or is not
valid JSON (or a store, an output file or dot fails); 2 for a usage error.)TXT";

const char kParseFooter[] =
    R"TXT(Each FILE is parsed by the library's operation for its kind and the
resulting record is printed as JSON, one document per file, with the record's
field names; a node's "priv" block is shown as the JSON value it was bound
from. KIND is one of nodes, pipeline, session, plugin, target, propctrl.

Without --kind, the kind is told from the file's top-level keys: the kind
whose keys cover all of them (keys no kind knows are ignored, as the library
ignores them); of several, the one whose keys all the others also have (a
file with only "DataLicense" and "nodes" is a node catalogue). A file that
could still be more than one kind is refused and asks for --kind.

A property-control file yields no record: its bound document is printed.
Careful: parsing it also applies it, so the library writes its properties,
into this run's in-memory store only; nothing is kept after the run. Use
apply to see those writes, or to keep them in a store file.

Example:
  moxcfg parse examples/session_preview.json
  moxcfg parse --kind pipeline my_pipeline.json)TXT";

const char kStoreHelp[] =
    "Property store file to load, apply to and save (a JSON object of key to value). Without "
    "it, and without MOX_PROPERTY_FILE, the store lives in memory for this run only";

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

const char kGetpropFooter[] =
    R"TXT(Prints the properties of a store file as getprop does: every one as
"[key]: [value]", sorted by key, or the value of KEY alone (an empty line
when it is not set).

Example:
  moxcfg getprop --store props.json persist.vendor.cam.plog.off
prints:
  0)TXT";

const char kGraphFooter[] =
    R"TXT(Draws the pipeline that the library's parsePipelineFromFile reads from
FILE as a Graphviz DOT graph: each node a box with its input ports on the
left and its output ports on the right, each link an edge from port to
port, root nodes framed thick and shaded. A link end that names no node of
the file is drawn as a red dashed edge to a red dashed placeholder; a port
that the node does not declare is added to its box in red.

OUT ending in .dot receives the DOT text; .svg or .png renders it with
Graphviz's dot program, which must be on PATH. Without -o, DOT goes to
standard output.

Example:
  moxcfg graph examples/pipeline_preview.json -o preview.svg
  moxcfg graph examples/pipeline_preview.json | dot -Tpdf -o preview.pdf)TXT";

int run(int argc, char** argv) {
  CLI::App app{"moxcfg shows what libmoxparser makes of camera configuration files, what a "
               "property-control file writes, and what a pipeline looks like.",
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

  std::vector<std::string> parseFiles;
  std::string kindOption;
  CLI::App* parse = app.add_subcommand("parse", "Parse files and print their records as JSON");
  parse->add_option("--kind", kindOption, "The kind of every FILE")
      ->check(CLI::IsMember(moxcfg::kindNames()));
  parse->add_option("FILE", parseFiles, "Configuration files")->required();
  parse->footer(kParseFooter);

  std::string applyFile;
  std::string applyStore;
  CLI::App* apply =
      app.add_subcommand("apply", "Apply a property-control file and print its writes");
  apply->add_option("FILE", applyFile, "Property-control file")->required();
  apply->add_option("--store", applyStore, kStoreHelp);
  apply->footer(kApplyFooter);

  std::string modeName;
  int modeValue = 0;
  std::string modeStore;
  CLI::App* mode =
      app.add_subcommand("mode", "Switch a performance or test mode and print its writes");
  mode->add_option("NAME", modeName, "Mode name")->required();
  mode->add_option("VALUE", modeValue, "Integer setting")->required();
  mode->add_option("--store", modeStore, kStoreHelp);
  mode->footer(kModeFooter);

  std::string getpropKey;
  std::string getpropStore;
  CLI::App* getprop = app.add_subcommand("getprop", "Print the properties of a store file");
  CLI::Option* keyOption = getprop->add_option("KEY", getpropKey, "Print this property only");
  getprop->add_option("--store", getpropStore, "Property store file (else MOX_PROPERTY_FILE)");
  getprop->footer(kGetpropFooter);

  std::string graphFile;
  std::string graphOut;
  CLI::App* graph = app.add_subcommand("graph", "Draw a pipeline as a Graphviz graph");
  graph->add_option("FILE", graphFile, "Pipeline file")->required();
  graph->add_option("-o,--output", graphOut, "Output file: OUT.dot, OUT.svg or OUT.png")
      ->check(CLI::Validator(
          [](std::string& path) {
            return outputFormat(path).empty() ? "must end in .dot, .svg or .png" : "";
          },
          "OUT"));
  graph->footer(kGraphFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version exit 0; every other CLI11 error is a usage error.
    return app.exit(error) == 0 ? kOk : kUsageError;
  }

  // The threshold starts where MOX_LOG_LEVEL or the stand-in's default put it.
  if (quiet)
    moxlog::setThreshold(0);
  else if (verbose > 0)
    moxlog::setThreshold(std::max(moxlog::threshold(), 0) + verbose);

  int status = kUsageError;
  if (parse->parsed()) {
    status = runParse(parseFiles, kindOption);
  } else if (apply->parsed()) {
    status = runApply(applyFile, applyStore);
  } else if (mode->parsed()) {
    status = runMode(modeName, modeValue, modeStore);
  } else if (getprop->parsed()) {
    status = runGetprop(getpropKey, keyOption->count() > 0, getpropStore);
  } else if (graph->parsed()) {
    status = runGraph(graphFile, graphOut);
  } else {
    std::fprintf(stderr, "moxcfg: a subcommand is required: parse, apply, mode, getprop or "
                         "graph\nRun with --help for more information.\n");
    return kUsageError;
  }
  // Output that never arrived (a full disk, a closed pipe) is a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "moxcfg: cannot write to standard output: %s\n", std::strerror(errno));
    return std::max(status, kFileError);
  }
  return status;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    // Nothing the tool does throws on bad input; this is memory or the like.
    std::fprintf(stderr, "moxcfg: %s\n", error.what());
    return kFileError;
  }
}
