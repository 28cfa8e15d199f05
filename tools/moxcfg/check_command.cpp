// moxcfg check: every mistake in a set of configuration files, each at its
// file, line and column, in the form compilers use or as JSON.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <moxparser/check.h>

#include "command.h"
#include "input_file.h"

namespace moxcfg {
namespace {

const char kCheckFooter[] =
    R"TXT(Checks the FILEs as one set, so that references between them resolve: a
session's "pipeline" names against the pipeline files given with it, a
pipeline's node ids against the node catalogue given with it. Reports all
that the library will ignore, misread or refuse (an error), and all that it
reads as written but is very likely not what was meant (a warning); each
message says what the library will do. A file that cannot be read is an
error finding (rule "unreadable"). KIND is one of nodes, pipeline, session,
plugin, target, propctrl and applies to every FILE; without it, each file's
kind is told from its top-level keys as parse does.

Text form: one finding a line, ordered by file, then position, as
  FILE:LINE:COL: SEVERITY: MESSAGE [RULE]
each followed by its notes (related places), one a line, as
  FILE:LINE:COL: note: MESSAGE
and nothing at all for clean files. JSON form (--format json): one array of
objects with "file", "line", "column", "severity", "rule", "message",
where there is one "suggestion", then the range's "end_line",
"end_column", "offset" and "end_offset" (bytes; the end is just past the
last character), "related" (notes with "file", "line", "column",
"end_line", "end_column", "message") and "fixes" (each with "title",
"safety" ("safe" or "unsafe") and "edits": "offset", "end_offset", their
lines and columns, and "replacement"); [] when all is clean.

Exit status: 1 when there is an error finding (with --strict, also a
warning), else 0; 2 for a usage error.

Example:
  moxcfg check examples/session_preview.json examples/pipeline_*.json
  moxcfg check --format json --strict my_pipeline.json examples/nodes.json
A key in the wrong letter case shows as
  my_pipeline.json:7:75: warning: unknown key "Outputs" in a node; did you
  mean "outputs"? The library ignores it, and outputs gets no entries from
  it [unknown-key])TXT";

struct CheckOptions {
  std::vector<std::string> files;
  std::string kind;
  std::string format = "text";
  bool strict = false;
};

int runCheck(const CheckOptions& options) {
  std::optional<mox::check::Kind> kind = mox::check::kindFromName(options.kind);
  std::vector<mox::check::Input> inputs;
  inputs.reserve(options.files.size());
  for (const std::string& path : options.files) {
    mox::check::Input input;
    input.file = path;
    input.kind = kind;
    input.readable = readWholeFile(path, input.text, input.readError);
    inputs.push_back(std::move(input));
  }
  std::vector<mox::check::Finding> findings = mox::check::checkFiles(inputs);

  if (options.format == "json") {
    printOut(mox::check::formatJson(findings) + "\n");
  } else {
    for (const mox::check::Finding& finding : findings)
      printOut(mox::check::formatText(finding) + "\n");
  }
  bool failed = std::any_of(findings.begin(), findings.end(), [&](const auto& finding) {
    return finding.severity == mox::check::Severity::Error || options.strict;
  });
  return failed ? kFileError : kOk;
}

} // namespace

Command addCheckCommand(CLI::App& tool) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = tool.add_subcommand(
      "check", "Report every mistake in configuration files, with file, line and column");
  check->add_option("--kind", options->kind, "The kind of every FILE")
      ->check(CLI::IsMember(mox::check::kindNames()));
  check->add_option("--format", options->format, "Output form: text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  check->add_flag("--strict", options->strict, "Exit with status 1 on a warning too");
  check->add_option("FILE", options->files, "Configuration files, checked as one set")->required();
  check->footer(kCheckFooter);
  return {check, [options] { return runCheck(*options); }};
}

} // namespace moxcfg
