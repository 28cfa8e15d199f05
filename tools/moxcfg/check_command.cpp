// moxcfg check: every mistake in a set of configuration files, each at its
// file, line and column, in the form compilers use or as JSON.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <moxparser/check.h>
#include <moxparser/check_sets.h>

#include "atomic_file.h"
#include "baseline.h"
#include "command.h"
#include "input_file.h"
#include "unified_diff.h"

namespace moxcfg {
namespace {

// Much of this text states what runCheck and runFixes do, such as the exit statuses and what goes
// to standard error, so a change there needs a change here. The raw string ends only at )TXT".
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
and nothing at all for clean files; standard error then gets one summary
line ("2 errors and 1 warning in 1 of 3 files"), none for a clean set.
On a terminal the text form is coloured as compilers colour theirs, unless
NO_COLOR is set (to anything) or --color says otherwise. JSON form (--format json): one array of
objects with "file", "line", "column", "severity", "rule", "message",
where there is one "suggestion", then the range's "end_line",
"end_column", "offset" and "end_offset" (bytes; the end is just past the
last character), "related" (notes with "file", "line", "column",
"end_line", "end_column", "message") and "fixes" (each with "title",
"safety" ("safe" or "unsafe") and "edits": "offset", "end_offset", their
lines and columns, and "replacement"); [] when all is clean.

SARIF form (--format sarif): one SARIF 2.1.0 log for code review tools
such as GitHub code scanning: the rules with their help, one result per
finding with its range (columns in code points), notes as related
locations, fixes, and fingerprints that stay when unrelated lines move.
File URIs are relative to --sarif-root (default: the current folder),
given as the run's %SRCROOT%; a file outside it gets an absolute URI.

Fixes: a finding may come with a fix. A safe fix can only make the file
mean what the finding says was meant (a misspelt key renamed where the key
it becomes is absent; the letter case or blanks of a stream direction or
format); an unsafe one may change the meaning in ways the checker cannot
see (a rename onto a key the object has, a link pointed at the closest
node, a value cut to the length the device takes). --fix applies the safe
fixes in place, in rounds until nothing changes, prints each fix applied
on standard error ("FILE:LINE:COL: fixed: TITLE [RULE]", at its place
before the fix), then reports what remains as check does. Every byte no fix
touches stays as it was, and the file is replaced whole (a temporary file
renamed over it, its permissions kept; a symbolic link is followed and
kept). A file whose fixed text would not be valid JSON is not written.
--unsafe-fixes takes the unsafe fixes too. --diff prints the unified diff
of what the fixes would change and writes nothing.

Folders: a FILE that is a folder stands for every configuration file under
it (JSON files with a top-level key that only configuration files have,
such as "stream", "linkages" or "session", as written or but for letter
case, or with two or more slips for such keys; "name" and "id" alone show
nothing, so a package.json is no pipeline. Also JSON files that are not
valid JSON. Other JSON files are listed once as skipped; folders whose
name starts with '.' are passed over). The FILEs and folders given form one set, except a
folder with a project file, moxcfg.json at its root, which names its own
sets and files to leave out:
  {"sets": [{"name": "phone_a", "files": ["phone_a/*.json", "nodes.json"]},
            {"name": "phone_b", "files": ["phone_b/*.json", "nodes.json"]}],
   "exclude": ["**/drafts/**"]}
('*' any run of characters but '/', '**' any run, '?' one character;
patterns relative to the project file's folder). A configuration file that
no set names is listed as not checked.

Baseline: --write-baseline FILE records today's findings and reports none;
--baseline FILE then leaves out the findings it records, so that a run
fails only on new mistakes. A finding is matched by its rule, file, path of
keys and ids, and message, not by its line, so edits elsewhere keep it
matched; each entry stands for one finding, and entries that match nothing
any more are counted on standard error, so that the baseline can be shrunk
by writing it again.

Exit status: 1 when there is an error finding (with --strict, also a
warning) not in the baseline, else 0; with --fix, of what remains (1 too when a fixed file
cannot be written); with --diff, 1 when a file would change, else 0; 2
for a usage error (or a baseline that cannot be read).

Example:
  moxcfg check examples/session_preview.json examples/pipeline_*.json
  moxcfg check configs/
  moxcfg check --baseline moxcfg-baseline.json configs/
  moxcfg check --format json --strict my_pipeline.json examples/nodes.json
A key in the wrong letter case shows as
  my_pipeline.json:7:75: warning: unknown key "Outputs" in a node; did you
  mean "outputs"? The library ignores it, and outputs gets no entries from
  it [unknown-key])TXT";

// Filled by CLI11 while it parses the command line. The defaults of format and colour stand when
// their options are not given; an empty sarifRoot, baseline or writeBaseline means that the option
// was not given.
struct CheckOptions {
  std::vector<std::string> files;
  std::string kind;
  std::string format = "text";
  bool strict = false;
  std::string colour = "auto";
  bool fix = false;
  bool unsafeFixes = false;
  bool diff = false;
  std::string sarifRoot;
  std::string baseline;
  std::string writeBaseline;
};

// A fix may make a change that gives rise to another fix (a rename that lets
// a nested object be read, say); rounds stop when nothing changes, and at
// this many, so that two fixes undoing each other cannot loop.
constexpr int kFixRounds = 10;

using mox::check::Finding;
using mox::check::Rule;

bool takes(const mox::check::Fix& fix, bool unsafe) {
  return unsafe || fix.safety == mox::check::FixSafety::Safe;
}

// Judged from the findings of a check already made, not by parsing again, so findings must come
// from the same texts that are being asked about. A depth error counts as not reading, like a
// syntax error.
bool readsAsJson(const std::vector<Finding>& findings, const std::string& file) {
  return std::none_of(findings.begin(), findings.end(), [&](const Finding& finding) {
    return finding.file == file &&
           (finding.ruleId == Rule::JsonSyntax || finding.ruleId == Rule::JsonDepth);
  });
}

// The file that a path names once symbolic links are followed, so that a fix
// replaces the file and keeps the link.
std::string targetOf(const std::string& path) {
  // With a null buffer, realpath allocates the result, which is why it is freed below. When the
  // path cannot be resolved, the path itself is returned and the replacement goes ahead with it.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return path;
  std::string target = resolved;
  std::free(resolved); // NOLINT(cppcoreguidelines-no-malloc): realpath's buffer
  return target;
}

// Colour on a terminal (auto) unless NO_COLOR is set to anything or the
// terminal is dumb; --color always and never decide over both.
bool useColour(const std::string& option, int fd) {
  // The order settles which wins: the option, then NO_COLOR, then TERM, then the terminal itself.
  // The answer is for one descriptor, so standard output and standard error can differ.
  if (option != "auto")
    return option == "always";
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0')
    return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0)
    return false;
  return ::isatty(fd) == 1;
}

// The absolute form of a folder, for SARIF's URIs.
std::string absoluteFolder(const std::string& folder) {
  // The overload with an error code does not throw for a failed lookup; the folder is then used as
  // given. lexically_normal works on the text alone, so "." in /a/b becomes /a/b/ and symbolic
  // links stay unresolved.
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(folder, error);
  return error ? folder : path.lexically_normal().string();
}

// JSON and SARIF are each a single document, so they are built from all the findings in one call
// and printed even when there are none. Text goes out one finding at a time and prints nothing for
// an empty list.
void printFindings(const CheckOptions& options, const std::vector<Finding>& findings) {
  if (options.format == "sarif") {
    mox::check::SarifOptions sarif;
    sarif.currentFolder = absoluteFolder(".");
    sarif.root = absoluteFolder(options.sarifRoot.empty() ? "." : options.sarifRoot);
    printOut(mox::check::formatSarif(findings, sarif) + "\n");
  } else if (options.format == "json") {
    printOut(mox::check::formatJson(findings) + "\n");
  } else {
    bool colour = useColour(options.colour, STDOUT_FILENO);
    for (const Finding& finding : findings)
      printOut(mox::check::formatText(finding, colour) + "\n");
  }
}

bool failing(const CheckOptions& options, const std::vector<Finding>& findings) {
  // Under --strict the test is true for any finding, so warnings fail too; an empty list never
  // fails.
  return std::any_of(findings.begin(), findings.end(), [&](const Finding& finding) {
    return finding.severity == mox::check::Severity::Error || options.strict;
  });
}

// What the fixes of a run did, over all its sets.
struct FixCounts {
  std::size_t applied = 0;
  // Counted before the write is tried and also under --diff, where nothing is written.
  std::size_t changedFiles = 0;
};

// --fix, --unsafe-fixes and --diff over one set: fixes applied to the texts
// in rounds, then each changed file written (or its diff printed). findings
// gets what remains; the fixes applied are printed on standard error.
int runFixes(const CheckOptions& options, std::vector<mox::check::Input>& inputs,
             std::vector<Finding>& remaining, FixCounts& counts) {
  bool unsafe = options.unsafeFixes;
  // The texts as read, by index into inputs. They decide which files changed, give the old side of
  // the diff, and restore a file whose fixes are dropped.
  std::vector<std::string> original;
  original.reserve(inputs.size());
  for (const mox::check::Input& input : inputs)
    original.push_back(input.text);

  std::vector<Finding> findings = mox::check::checkFiles(inputs);
  // What was fixed, as "FILE:LINE:COL: fixed: TITLE [RULE]" of the text
  // the round started from.
  std::vector<std::pair<std::string, std::string>> fixed; // file, line
  // Each round works from findings of the current texts: it gathers the fixes of each file,
  // applies them, and then checks the set again. The whole set is checked, not just the changed
  // file, because findings can rest on references between files.
  for (int round = 0; round < kFixRounds; ++round) {
    bool changed = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      mox::check::Input& input = inputs[i];
      // A path given twice is fixed once, at its first place.
      bool first = std::none_of(inputs.begin(), inputs.begin() + static_cast<long>(i),
                                [&](const auto& other) { return other.file == input.file; });
      // A file that could not be read has no text to fix. Later copies of a path are skipped
      // because the first one passes its new text on to them below; fixing them separately would
      // apply the same fixes again.
      if (!input.readable || !first)
        continue;
      // Two lists in step: owners[n] is the finding that fixes[n] came from. Both point into
      // findings, so findings must stay unchanged until the loop over the inputs is done; it is
      // replaced only after that.
      std::vector<const mox::check::Fix*> fixes;
      std::vector<const Finding*> owners;
      for (const Finding& finding : findings)
        if (finding.file == input.file)
          for (const mox::check::Fix& fix : finding.fixes)
            if (takes(fix, unsafe)) {
              fixes.push_back(&fix);
              owners.push_back(&finding);
            }
      if (fixes.empty())
        continue;
      mox::check::FixedText result = mox::check::applyFixes(input.text, fixes);
      // Fixes that leave the text as it is do not count as a change; otherwise the rounds would
      // run on to the limit.
      if (result.text == input.text)
        continue;
      // applied holds indexes into fixes, which also serve for owners. A fix that is not listed
      // there gets no line and is not counted.
      for (std::size_t applied : result.applied) {
        const Finding& owner = *owners[applied];
        fixed.emplace_back(input.file, input.file + ":" + std::to_string(owner.line) + ":" +
                                           std::to_string(owner.column) + ": fixed: " +
                                           fixes[applied]->title + " [" + owner.rule + "]");
      }
      for (mox::check::Input& same : inputs)
        if (same.file == input.file)
          same.text = result.text;
      changed = true;
    }
    if (!changed)
      break;
    // The old positions no longer fit the changed texts. Since this runs after every round that
    // changed something, findings describe the texts as they stand whichever way the loop ends,
    // and the JSON test below relies on that.
    findings = mox::check::checkFiles(inputs);
  }

  // A file whose fixed text does not read as JSON is left as it was: no
  // fix may break a file, and one that did not parse is touched only when
  // the fixes make it parse.
  std::set<std::string> reverted;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i].text != original[i] && !readsAsJson(findings, inputs[i].file)) {
      // insert tells whether the path is new to the set, so a path given twice is reported once,
      // while each copy still gets its own text back below.
      if (reverted.insert(inputs[i].file).second)
        std::fprintf(stderr,
                     "moxcfg: %s: not fixed: with the fixes it would still not be valid JSON\n",
                     inputs[i].file.c_str());
      inputs[i].text = original[i];
    }
  if (!reverted.empty()) {
    // Restoring texts makes the findings out of date, so the set is checked again. The lines about
    // dropped fixes are taken out too, which also keeps them out of counts.applied.
    findings = mox::check::checkFiles(inputs);
    fixed.erase(std::remove_if(fixed.begin(), fixed.end(),
                               [&](const auto& entry) { return reverted.count(entry.first) != 0; }),
                fixed.end());
  }

  int status = kOk;
  std::size_t changedFiles = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const mox::check::Input& input = inputs[i];
    bool first = std::none_of(inputs.begin(), inputs.begin() + static_cast<long>(i),
                              [&](const auto& other) { return other.file == input.file; });
    // Comparing with the original text, not with whether a fix ran, leaves out files whose fixes
    // were dropped or cancelled each other out. The first copy stands for the others, so a file is
    // written once.
    if (!first || input.text == original[i])
      continue;
    ++changedFiles;
    if (options.diff) {
      printOut(unifiedDiff(input.file, original[i], input.text));
      continue;
    }
    std::string target = targetOf(input.file);
    ReplaceFailure failure;
    if (!replaceFile(target, input.text, ".fix-", failure)) {
      std::fprintf(stderr, "moxcfg: %s: cannot write the fixed file (%s): %s\n", input.file.c_str(),
                   failure.step, std::strerror(failure.error));
      // One failed write does not stop the loop: the other files are still tried, and the set ends
      // with kFileError.
      status = kFileError;
    } else if (failure.flushError != 0) {
      std::fprintf(stderr,
                   "moxcfg: %s: fixed, but the folder could not be flushed, so the change may "
                   "not survive a power cut: %s\n",
                   input.file.c_str(), std::strerror(failure.flushError));
    }
  }

  counts.changedFiles += changedFiles;
  counts.applied += fixed.size();
  if (!options.diff)
    for (const auto& entry : fixed)
      std::fprintf(stderr, "%s\n", entry.second.c_str());
  remaining = std::move(findings);
  return status;
}

// The inputs of one set: its files read, each of kind when one is given.
std::vector<mox::check::Input> readInputs(const std::vector<std::string>& files,
                                          std::optional<mox::check::Kind> kind) {
  std::vector<mox::check::Input> inputs;
  inputs.reserve(files.size());
  for (const std::string& path : files) {
    mox::check::Input input;
    input.file = path;
    input.kind = kind;
    // A read failure does not drop the file: the input goes on with readable false and the reason
    // in readError, so that the check can report it among the findings.
    input.readable = readWholeFile(path, input.text, input.readError);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

bool isFolder(const std::string& path) {
  // With an error code, is_directory returns false instead of throwing, so a path that does not
  // exist is treated as a file and ends up as an unreadable input.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

int runCheck(const CheckOptions& options) {
  std::optional<mox::check::Kind> kind = mox::check::kindFromName(options.kind);
  Baseline baseline;
  std::string problem;
  // Read before any file is touched, so that a bad baseline stops the run before --fix can change
  // something.
  if (!options.baseline.empty() && !baseline.read(options.baseline, problem)) {
    std::fprintf(stderr, "moxcfg: %s\n", problem.c_str());
    return kUsageError;
  }

  // The sets: the FILEs given and the folders without a project file are
  // one; each project file names its own.
  std::vector<std::string> files;
  std::vector<std::string> folders;
  for (const std::string& path : options.files)
    (isFolder(path) ? folders : files).push_back(path);
  std::vector<std::vector<std::string>> sets;
  int status = kOk;
  if (!folders.empty()) {
    mox::check::FormedSets formed = mox::check::formSets(folders);
    // A problem with forming the sets does not end the run: what could be formed is still checked,
    // and status carries the failure to the end.
    for (const std::string& fault : formed.problems) {
      std::fprintf(stderr, "moxcfg: %s\n", fault.c_str());
      status = kFileError;
    }
    for (const std::string& path : formed.skipped)
      std::fprintf(stderr,
                   "moxcfg: %s: skipped: none of its top-level keys is one that only "
                   "configuration files have\n",
                   path.c_str());
    for (const std::string& path : formed.unassigned)
      std::fprintf(stderr, "moxcfg: %s: not checked: no set of the project file names it\n",
                   path.c_str());
    // A set with no project joins the files given by name, so references between them resolve; a
    // project's set stays apart, and the same file may stand in several.
    for (mox::check::FileSet& set : formed.sets) {
      if (set.project.empty())
        files.insert(files.end(), set.files.begin(), set.files.end());
      else
        sets.push_back(std::move(set.files));
    }
  }
  // The common set goes first. It is also added when it is empty and there is no other, so that
  // the loop below runs at least once.
  if (!files.empty() || sets.empty())
    sets.insert(sets.begin(), std::move(files));

  bool fixing = options.fix || options.unsafeFixes || options.diff;
  std::vector<Finding> findings;
  std::size_t fileCount = 0;
  FixCounts counts;
  // Each set is read and checked by itself, so names in one do not resolve against files of
  // another. A file in two sets is read twice and counts twice in fileCount; with --fix, the later
  // set reads what the earlier one wrote.
  for (const std::vector<std::string>& set : sets) {
    std::vector<mox::check::Input> inputs = readInputs(set, kind);
    fileCount += inputs.size();
    std::vector<Finding> found;
    if (fixing) {
      int fixStatus = runFixes(options, inputs, found, counts);
      status = std::max(status, fixStatus);
    } else {
      found = mox::check::checkFiles(inputs);
    }
    findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
  }

  // --diff ends here, before a baseline is written or findings are printed. A changed file gives
  // kFileError, the exit status 1 that the help names.
  if (options.diff) {
    std::fprintf(stderr, "moxcfg: %zu file%s would be changed by --fix%s\n", counts.changedFiles,
                 counts.changedFiles == 1 ? "" : "s", options.unsafeFixes ? " --unsafe-fixes" : "");
    return counts.changedFiles > 0 ? kFileError : status;
  }
  // This comes before the filter, so the new baseline holds every finding, those of an old
  // --baseline included. The return passes over failing, since recorded findings are accepted;
  // only earlier trouble, kept in status, can still make the run fail.
  if (!options.writeBaseline.empty()) {
    ReplaceFailure failure;
    if (!replaceFile(options.writeBaseline, baselineText(findings), ".baseline-", failure)) {
      std::fprintf(stderr, "moxcfg: %s: cannot write the baseline (%s): %s\n",
                   options.writeBaseline.c_str(), failure.step, std::strerror(failure.error));
      return kFileError;
    }
    std::fprintf(stderr, "moxcfg: %s: %zu finding%s recorded\n", options.writeBaseline.c_str(),
                 findings.size(), findings.size() == 1 ? "" : "s");
    return status;
  }
  // Filtered once over the findings of all sets together, because filter uses up the entries as it
  // goes. From here on, the output, the counts and the exit status see only what is left.
  if (!options.baseline.empty())
    findings = baseline.filter(findings);

  printFindings(options, findings);
  // On standard error, so that scripts reading the findings see only them.
  std::fflush(stdout);
  if (fixing) {
    // Counts fixes, not findings: a finding with two unsafe fixes adds 2.
    std::size_t unsafeLeft = 0;
    for (const Finding& finding : findings)
      for (const mox::check::Fix& fix : finding.fixes)
        unsafeLeft += fix.safety == mox::check::FixSafety::Unsafe ? 1 : 0;
    std::fprintf(stderr, "moxcfg: %zu fix%s applied, %zu finding%s remain%s\n", counts.applied,
                 counts.applied == 1 ? "" : "es", findings.size(), findings.size() == 1 ? "" : "s",
                 findings.size() == 1 ? "s" : "");
    if (unsafeLeft > 0 && !options.unsafeFixes)
      std::fprintf(stderr,
                   "moxcfg: %zu more fix%s with --unsafe-fixes (check them: they may "
                   "change what the file means)\n",
                   unsafeLeft, unsafeLeft == 1 ? "" : "es");
  } else if (options.format == "text") {
    // Made only for the text form, so that a run with json or sarif writes no summary. It may be
    // empty, and then no blank line is printed. Colour is decided for standard error on its own.
    std::string summary =
        mox::check::formatSummary(findings, fileCount, useColour(options.colour, STDERR_FILENO));
    if (!summary.empty())
      std::fprintf(stderr, "%s\n", summary.c_str());
  }
  // stale is asked only now, after the filter, when the counts left over are the entries that
  // matched nothing.
  if (!options.baseline.empty())
    std::fprintf(stderr,
                 "moxcfg: %zu finding%s in the baseline not shown; %zu baseline entr%s no longer "
                 "found%s\n",
                 baseline.suppressed(), baseline.suppressed() == 1 ? "" : "s", baseline.stale(),
                 baseline.stale() == 1 ? "y" : "ies",
                 baseline.stale() > 0 ? " (--write-baseline records the smaller set)" : "");
  // Combines what went wrong along the way with the findings that are left; a run whose findings
  // are all in the baseline returns kOk if nothing else failed.
  return std::max(status, failing(options, findings) ? kFileError : kOk);
}

} // namespace

Command addCheckCommand(CLI::App& tool) {
  // CLI11 fills these fields after this function has returned; the callback's copy of the pointer
  // keeps them alive until it runs.
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = tool.add_subcommand(
      "check", "Report every mistake in configuration files, with file, line and column");
  check->add_option("--kind", options->kind, "The kind of every FILE")
      ->check(CLI::IsMember(mox::check::kindNames()));
  check->add_option("--format", options->format, "Output form: text (the default), json or sarif")
      ->check(CLI::IsMember({"text", "json", "sarif"}));
  check->add_option("--sarif-root", options->sarifRoot,
                    "The folder that SARIF's file URIs are relative to (default: the current one)");
  check->add_flag("--strict", options->strict, "Exit with status 1 on a warning too");
  check
      ->add_option("--color", options->colour,
                   "Colour the text form: auto (the default: on a terminal, unless NO_COLOR is "
                   "set), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  check->add_flag("--fix", options->fix,
                  "Apply the safe fixes to the files, then report what remains");
  check->add_flag("--unsafe-fixes", options->unsafeFixes,
                  "Apply the unsafe fixes too (alone: as with --fix)");
  check->add_flag("--diff", options->diff,
                  "Print the unified diff of what the fixes would change; write nothing");
  check->add_option("--baseline", options->baseline,
                    "Leave out the findings recorded in this file (--write-baseline writes it)");
  check->add_option("--write-baseline", options->writeBaseline,
                    "Record today's findings in this file, and report none");
  check
      ->add_option("FILE", options->files,
                   "Configuration files and folders of them, checked as one set")
      ->required();
  check->footer(kCheckFooter);
  return {check, [options] { return runCheck(*options); }};
}

} // namespace moxcfg
