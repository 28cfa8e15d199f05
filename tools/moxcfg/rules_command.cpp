// moxcfg rules: every rule of the checker, from the checker's one table.

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <moxparser/check.h>

#include "command.h"

namespace moxcfg {
namespace {

// Builds the rules subcommand, which prints the checker's rule table in one of three forms.
// Parsing the command line fills a shared RulesOptions; the returned action then picks a form
// function by its format and prints the finished text in one go. Each form walks
// mox::check::rules() anew and keeps its order, so a rule added to that table shows up in all
// three.
const char kRulesFooter[] =
    R"TXT(Lists every rule that check reports: its id (what a finding carries in
brackets, and JSON, SARIF and baselines as "rule"), its severity and what
it finds. moxcfg explain RULE prints one rule's help.

Forms: text (the default), one rule a line as ID SEVERITY SUMMARY; json, an
array of objects with "id", "severity", "summary", "help" and "library"
(what the library does with such a file); markdown, a table of id,
severity and summary.

Example:
  moxcfg rules --format json)TXT";

struct RulesOptions {
  std::string format = "text";
};

// The first pass finds the longest id, so that the second can line up the columns. With a longest
// id of 8, an id of 5 gets 8 + 2 - 5 = 5 spaces.
std::string textForm() {
  std::size_t width = 0;
  for (const mox::check::RuleInfo& rule : mox::check::rules())
    width = std::max(width, std::string(rule.id).size());
  std::string out;
  for (const mox::check::RuleInfo& rule : mox::check::rules()) {
    std::string id = rule.id;
    std::string severity = mox::check::severityName(rule.severity);
    out += id;
    out.append(width + 2 - id.size(), ' ');
    out += severity;
    // Pads the severity to nine columns: "error" gets 4 spaces. The subtraction is unsigned, so a
    // severity name must not be longer than nine characters.
    out.append(9 - severity.size(), ' ');
    out += rule.summary;
    out += '\n';
  }
  return out;
}

// The writer escapes quotes and line breaks in the texts, and puts the whole array on one line.
std::string jsonForm() {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  for (const mox::check::RuleInfo& rule : mox::check::rules()) {
    writer.StartObject();
    writer.Key("id");
    writer.String(rule.id);
    writer.Key("severity");
    writer.String(mox::check::severityName(rule.severity));
    writer.Key("summary");
    writer.String(rule.summary);
    writer.Key("help");
    writer.String(rule.help);
    writer.Key("library");
    writer.String(rule.library);
    writer.EndObject();
  }
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string markdownForm() {
  std::string out = "| Rule | Severity | Finds |\n|---|---|---|\n";
  for (const mox::check::RuleInfo& rule : mox::check::rules())
    out += std::string("| `") + rule.id + "` | " + mox::check::severityName(rule.severity) + " | " +
           rule.summary + " |\n";
  return out;
}

} // namespace

Command addRulesCommand(CLI::App& tool) {
  // CLI11 writes into options->format when it parses, after this function has returned; the
  // action's copy of the pointer keeps the options alive until then.
  auto options = std::make_shared<RulesOptions>();
  CLI::App* rules = tool.add_subcommand("rules", "List the rules that check reports");
  rules->add_option("--format", options->format, "Output form: text, json or markdown")
      ->check(CLI::IsMember({"text", "json", "markdown"}));
  rules->footer(kRulesFooter);
  return {rules, [options] {
            // Text is the fallback, so a new form needs a branch here as well as its name in the
            // IsMember list.
            printOut(options->format == "json"       ? jsonForm()
                     : options->format == "markdown" ? markdownForm()
                                                     : textForm());
            return kOk;
          }};
}

} // namespace moxcfg
