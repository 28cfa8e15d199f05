// moxcfg parse: the record that the library's parse operation makes of each
// file, as JSON.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <moxparser/moxparser.h>

#include "command.h"
#include "input_file.h"
#include "record_json.h"

namespace moxcfg {
namespace {

using mox::check::Kind;
using mox::check::kindFromName;
using mox::check::kindNames;
using mox::check::Recognition;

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

struct ParseOptions {
  std::vector<std::string> files;
  std::string kind;
};

std::string recordOf(mox::DummyParser& parser, Kind kind, const std::string& path) {
  if (kind != Kind::Propctrl)
    return parsedRecordJson(parser, kind, path);
  // No record: what the library bound is the document itself.
  mox::priority_info_t info;
  parser.parsePriorityFromFile(path, info);
  return indented(parser.priorityDoc.ToJson());
}

int parseFile(const std::string& path, const std::string& kindOption) {
  rapidjson::Document doc;
  if (!checkInputFile(path, doc))
    return kFileError;
  std::optional<Kind> kind = kindFromName(kindOption);
  if (!kind) {
    Recognition recognition = recogniseKind(doc);
    if (!recognition.kind) {
      std::string names;
      for (const std::string& name : kindNames())
        names += (names.empty() ? "" : ", ") + name;
      std::fprintf(stderr, "moxcfg: %s: %s; say which kind it is with --kind (one of %s)\n",
                   path.c_str(), recognition.problem.c_str(), names.c_str());
      return kUsageError;
    }
    kind = recognition.kind;
    // Told through a misspelt key, which the library does not read: what it
    // wraps is lost, and the record shows none of it.
    for (const auto& [given, meant] : recognition.slips)
      std::fprintf(stderr,
                   "moxcfg: %s: top-level key \"%s\" is taken for \"%s\" to tell the kind; the "
                   "library does not read it, and binds nothing from it (moxcfg check says more)\n",
                   path.c_str(), mox::check::printableText(given, true).c_str(), meant.c_str());
  }
  // A parser of its own for each file: a document keeps some texts from the
  // previous file of its kind, which must not leak from one file into the next.
  mox::DummyParser parser;
  printOut(recordOf(parser, *kind, path) + "\n");
  return kOk;
}

int runParse(const ParseOptions& options) {
  int status = kOk;
  for (const std::string& path : options.files)
    status = std::max(status, parseFile(path, options.kind));
  return status;
}

} // namespace

Command addParseCommand(CLI::App& tool) {
  auto options = std::make_shared<ParseOptions>();
  CLI::App* parse = tool.add_subcommand("parse", "Parse files and print their records as JSON");
  parse->add_option("--kind", options->kind, "The kind of every FILE")
      ->check(CLI::IsMember(kindNames()));
  parse->add_option("FILE", options->files, "Configuration files")->required();
  parse->footer(kParseFooter);
  return {parse, [options] { return runParse(*options); }};
}

} // namespace moxcfg
