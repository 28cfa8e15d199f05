// moxcfg schema: the JSON Schema of one file kind, for editors and build
// steps.

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include <moxparser/check.h>

#include "command.h"

namespace moxcfg {
namespace {

// Builds the schema subcommand, which prints the JSON Schema of one file kind. The KIND argument
// lands in a shared SchemaOptions, and the returned action hands that to runSchema, which turns
// the name into a Kind and prints what the checker generates for it.
const char kSchemaFooter[] =
    R"TXT(Prints a JSON Schema (draft 2020-12) of the file kind KIND, one of
nodes, pipeline, session, plugin, target, propctrl, generated from the key
tables that the library binds with: every key it reads, with its JSON type
and a description, the bounds of integers (32 bits), the stream directions
(a stream needs one) and formats that it accepts; a key that it does not
know is refused. An editor that knows JSON Schema then marks a misspelt key
or a value of the wrong type as it is typed. The schema cannot tell 1.0
from 1 or see a key given twice; moxcfg check can.

Example:
  moxcfg schema pipeline > pipeline.schema.json
and, in VS Code's settings.json:
  "json.schemas": [
    {"fileMatch": ["pipeline_*.json"], "url": "./pipeline.schema.json"}
  ])TXT";

struct SchemaOptions {
  std::string kind;
};

// The name is resolved before anything is printed, so an unknown kind leaves the output empty and
// yields kUsageError.
int runSchema(const SchemaOptions& options) {
  std::optional<mox::check::Kind> kind = mox::check::kindFromName(options.kind);
  if (!kind)
    return kUsageError; // refused by the command line already
  printOut(mox::check::jsonSchema(*kind) + "\n");
  return kOk;
}

} // namespace

Command addSchemaCommand(CLI::App& tool) {
  // Shared between the option, which is filled during parsing, and the action that runs later; a
  // local object would be gone by then.
  auto options = std::make_shared<SchemaOptions>();
  CLI::App* schema =
      tool.add_subcommand("schema", "Print the JSON Schema of a kind of configuration file");
  // KIND has no default, so it is required; the accepted names come from the checker's own list,
  // which spares a second list here.
  schema->add_option("KIND", options->kind, "File kind")
      ->required()
      ->check(CLI::IsMember(mox::check::kindNames()));
  schema->footer(kSchemaFooter);
  return {schema, [options] { return runSchema(*options); }};
}

} // namespace moxcfg
