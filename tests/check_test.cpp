/*
 * Runs the configuration checker under googletest: JSON texts, held in string literals or read
 * from the bundled examples, go through checkFiles, and the findings that come back are compared
 * by rule, severity, position, message, path and proposed edits. Many tests are a table of cases
 * and a loop, with input() building one file of the set and describe() giving the text that is
 * compared or shown on failure. The table kRuleCases serves two tests: one holds each row to its
 * single finding, the other holds the rows, plus two ids tested elsewhere, against the checker's
 * own rule table. Further tests call helpers directly: kind recognition, the line index, the
 * applying of edits, URI paths and the JSON and SARIF writers. The last test sets the checker
 * beside the parser library, by applying the same text through both and comparing the property key
 * that was refused.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "check/author_terms.h"
#include "check/kind_table.h"
#include "mox_properties.h"
#include "moxparser/check.h"
#include "moxparser/moxparser.h"
#include "test_support.h"

namespace {

using mox::check::Finding;
using mox::check::Input;
using mox::check::Kind;
using mox::check::Severity;

// Builds one file of a set without touching the disk. With no kind given, the checker has to tell
// the kind from the top-level keys; a kind given here overrides that. The fields not set keep
// their defaults, so a test for a file that cannot be read sets readable and readError on the
// result afterwards.
Input input(const std::string& file, const std::string& text,
            std::optional<Kind> kind = std::nullopt) {
  // Kept as a named value and filled field by field, so that the fields not named here keep the
  // defaults of Input.
  Input in;
  in.file = file;
  in.text = text;
  in.kind = kind;
  return in;
}

// Joins the findings in the order given, with a line break after each one. A finding with notes
// takes several lines, since formatText puts its notes under it. No findings give an empty text,
// which the test of the bundled examples compares with.
std::string describe(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& finding : findings)
    out += mox::check::formatText(finding) + "\n";
  return out;
}

// Every class that a file of any kind can hold has a term for messages and
// schema descriptions.
TEST(AuthorTermsTest, EveryClassReachableFromARootHasATerm) {
  // Holds addresses, so two schemas count as the same class when they are the same object,
  // whatever their names say.
  std::set<const mox::SchemaInfo*> seen;
  // A std::function rather than a plain lambda, because the body calls itself by name; the capture
  // by reference is what lets it see the finished object.
  std::function<void(const mox::SchemaInfo&)> visit = [&](const mox::SchemaInfo& schema) {
    // The schema is entered before its fields are followed. A class reached by two paths is thus
    // looked at once, and a class that held itself, directly or through others, would end the walk
    // here instead of recursing without end.
    if (!seen.insert(&schema).second)
      return;
    EXPECT_NE(mox::check::authorTerm(schema), nullptr) << schema.name;
    // A field of a plain type has a null nested and ends the branch. For the others nested is
    // called, not read, to get the schema of the class inside.
    for (const mox::FieldInfo& field : schema)
      if (field.nested != nullptr)
        visit(*field.nested());
  };
  // The roots of the walk are the top-level schemas of the kind table, so a new kind is covered as
  // soon as it has an entry there.
  for (const mox::check::KindInfo& info : mox::check::kKinds)
    visit(info.schema());
  // The walk proves that no reachable class lacks a term; the equal count works in the other
  // direction, and fails when the table of terms holds an entry for a class that no root leads to
  // any more.
  EXPECT_EQ(seen.size(), std::size(mox::check::kAuthorTerms));
}

// Takes the names from the checker's own list and turns each into a kind and back, so a name added
// to the list but not to the lookup, or two names that lead to one kind, fail here.
TEST(KindTest, NamesRoundTrip) {
  for (const std::string& name : mox::check::kindNames()) {
    std::optional<Kind> kind = mox::check::kindFromName(name);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(kind.has_value()) << name;
    EXPECT_EQ(mox::check::kindName(*kind), name);
  }
  // Names are matched with their case: "Nodes" is no kind name, although the top-level key "nodes"
  // marks a file of Kind::Nodes in the test below.
  EXPECT_FALSE(mox::check::kindFromName("Nodes").has_value());
  EXPECT_STREQ(mox::check::kindDescription(Kind::Propctrl), "property-control file");
}

// Gives recogniseKind nothing but lists of top-level keys, without a file around them. The table
// shows how keys weigh against each other: "nodes" with "DataLicense" stays a node catalogue,
// "nodes" with "linkages" is a pipeline, and the keys of two kinds together, "session" and
// "Plugin", settle on none.
TEST(KindTest, RecognisedFromTopLevelKeys) {
  // A kind of nullopt means that recognition must give up and say why. The list of keys must not
  // be empty, since the failure message takes its first entry.
  struct Case {
    std::vector<std::string> keys;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {{"nodes"}, Kind::Nodes},
      {{"DataLicense", "nodes"}, Kind::Nodes},
      {{"name", "nodes", "linkages"}, Kind::Pipeline},
      {{"session"}, Kind::Session},
      {{"Plugin"}, Kind::Plugin},
      {{"id", "usecase"}, Kind::Target},
      {{"priority", "unknown"}, Kind::Propctrl},
      {{"unknown"}, std::nullopt},
      {{"session", "Plugin"}, std::nullopt},
      {{"DataLicense"}, std::nullopt},
      // A slip for a kind's own key counts as that key: not "cannot tell",
      // and not the kind that the other keys alone would make it.
      {{"DataLicense", "Session"}, Kind::Session},
      {{"DataLicense", "nodes", "Linkages"}, Kind::Pipeline},
      {{"priorty"}, Kind::Propctrl},
  };
  for (const Case& c : cases) {
    mox::check::Recognition recognition = mox::check::recogniseKind(c.keys);
    EXPECT_EQ(recognition.kind, c.kind) << c.keys.front();
    // The problem text and the kind exclude each other: a recognised kind comes with an empty
    // problem, and an unrecognised one must explain itself.
    EXPECT_EQ(recognition.problem.empty(), c.kind.has_value()) << recognition.problem;
  }
}

// One small file per rule: the one finding it gives, with its severity,
// position and range (the key, the value or the token at fault; of an entry
// without an identifying value, its opening bracket). Files named "other" in a case are given with
// it, to resolve the references between files; the finding is in the file "f".
struct RuleCase {
  // The rule's id as it appears in the finding; it must also be found by findRule, which the rule
  // table test checks.
  const char* rule;
  Severity severity;
  // Line and column count from 1, and the column counts characters, not bytes.
  std::size_t line;
  std::size_t column;
  // Empty for a finding that marks a place between characters, such as the missing comma in "[]"
  // followed by a new line, where there is nothing to cover.
  std::string covered; // the bytes of the finding's range
  // The text of the file "f", the one in which the finding must lie.
  std::string text;
  // Left out in rows whose kind can be told from the keys. The row with the text "[]" has to give
  // it, since an array has no keys to tell a kind by.
  std::optional<Kind> kind = std::nullopt;
  // Texts of further files in the set. They must give no finding themselves, because the test
  // allows one finding for the whole set.
  std::vector<std::string> others = {};
};

const Severity E = Severity::Error;
const Severity W = Severity::Warning;

// Numbers behind some rows: with 1025 opening brackets the fault lies at column 1026, the first
// closing one. Texts with a NUL are built with an explicit length (12 bytes of JSON and 3 more
// make 15), since a plain literal would end at the NUL. NULs up to the end of the text are a
// warning, one with text after it an error. Two bypass types of 50 bytes pass the limit of 91
// together, so the finding is on the second; a "hal" of 87 bytes fits by itself, and the finding
// is on the whole entry.
const RuleCase kRuleCases[] = {
    {"json-syntax", E, 2, 13, R"(})", "{\n  \"nodes\": [}"},
    {"json-syntax", E, 1, 1, "", ""},
    // The common slips, at the offending character: the trailing comma, the
    // place of the missing one, the comment, the quote, the second document.
    {"json-syntax", E, 1, 16, ",", R"({"nodes": [1, 2,]})"},
    {"json-syntax", E, 1, 21, ",", "{\"nodes\": [], \"x\": 1,\n}"},
    {"json-syntax", E, 1, 13, "", "{\"nodes\": []\n\"x\": 1}"},
    {"json-syntax", E, 2, 3, "/* none */", "{\"nodes\": [\n  /* none */]}"},
    {"json-syntax", E, 1, 12, "'a'", "{\"nodes\": ['a']}"},
    {"json-syntax", E, 2, 1, "{\"nodes\": []}", "{\"nodes\": []}\n{\"nodes\": []}"},
    {"byte-order-mark", E, 1, 1, "\xEF\xBB\xBF", "\xEF\xBB\xBF{\"nodes\": []}"},
    {"json-depth", E, 1, 1026, R"(])", std::string(1025, '[') + std::string(1025, ']')},
    {"nul-byte", E, 1, 13, std::string(1, '\0'), std::string("{\"nodes\":[]}\0{}", 15)},
    {"nul-byte", W, 2, 1, std::string(1, '\0'), std::string("{\"nodes\":[]}\n\0\0", 15)},
    {"unknown-kind", E, 1, 1, R"({)", R"({"comment": "x"})"},
    {"unknown-kind", E, 1, 1, R"({)", R"({"session": {}, "Plugin": {}})"},
    {"wrong-type", E, 1, 1, R"([])", "[]", Kind::Nodes},
    {"wrong-type", E, 1, 32, R"(7)", R"({"nodes": [{"id": "a", "type": 7}]})"},
    {"wrong-type", E, 1, 53, R"(1.0)",
     R"({"Plugin": {"usecase": {"Plugin_list": [{"bufType": 1.0}]}}})"},
    {"wrong-type", E, 1, 54, R"(true)",
     R"({"Plugin": {"usecase": {"Plugin_list": [{"copy_num": true}]}}})"},
    {"wrong-type", E, 1, 12, R"(3)", R"({"nodes": [3]})"},
    {"wrong-type", E, 1, 29, R"(null)", R"({"nodes": [{"inputs": ["a", null]}]})"},
    {"wrong-type", E, 1, 13, R"([])", R"({"session": []})"},
    {"int-range", E, 1, 57, R"(4294967297)",
     R"({"Plugin": {"usecase": {"Plugin_list": [{"need_return": 4294967297}]}}})"},
    {"int-range", E, 1, 38, R"(18446744073709551616)",
     R"({"nodes": [{"id": "a", "node_major": 18446744073709551616}]})"},
    // A misspelt key that wraps a whole section: the kind is still told.
    {"unknown-key", E, 1, 22, R"("Session")", R"({"DataLicense": "x", "Session": {}})"},
    {"unknown-key", E, 1, 42, R"("bufType ")",
     R"({"Plugin": {"usecase": {"Plugin_list": [{"bufType ": 1}]}}})"},
    {"unknown-key", W, 1, 13, R"("comment")", R"({"nodes": [{"comment": "x"}]})"},
    {"duplicate-key", W, 1, 28, R"("id")", R"({"id": "a", "usecase": {}, "id": "b"})"},
    {"duplicate-key", W, 1, 30, R"("k")", R"({"nodes": [{"priv": {"k": 1, "k": 2}}]})"},
    {"nul-in-text", E, 1, 19, R"("a\u0000b")", R"({"nodes": [{"id": "a\u0000b"}]})"},
    {"nul-in-text", E, 1, 13, R"("id\u0000x")", R"({"nodes": [{"id\u0000x": "a"}]})"},
    {"version-range", W, 1, 38, R"(256)", R"({"nodes": [{"id": "a", "data_minor": 256}]})"},
    {"unknown-direction", E, 1, 68, R"("Output")",
     R"({"session": {"usecase": {"facing": "back", "stream_list": [{"dir": "Output"}]}}})"},
    {"unknown-direction", E, 1, 60, R"({)",
     R"({"session": {"usecase": {"facing": "back", "stream_list": [{"max_width": 1}]}}})"},
    {"unknown-format", E, 1, 98, R"("jpeg")",
     R"({"session": {"usecase": {"facing": "back", "stream_list": [{"dir": "output", "formats": ["NV12", "jpeg"]}]}}})"},
    {"negative-size", W, 1, 92, R"(-480)",
     R"({"session": {"usecase": {"facing": "back", "stream_list": [{"dir": "output", "max_height": -480}]}}})"},
    {"dangling-link", E, 3, 67, R"("b")",
     "{\"name\": \"p\", \"stream\": \"s\",\n \"nodes\": [{\"id\": \"a\", \"outputs\": [\"o\"]}],\n"
     " \"linkages\": [{\"from\": {\"name\": \"a\", \"port\": \"o\"}, \"to\": {\"name\": \"b\"}}]}"},
    {"unknown-port", E, 3, 46, R"("out")",
     "{\"name\": \"p\", \"stream\": \"s\",\n \"nodes\": [{\"id\": \"a\", \"outputs\": [\"o\"]}, "
     "{\"id\": \"b\", \"inputs\": [\"i\"]}],\n"
     " \"linkages\": [{\"from\": {\"name\": \"a\", \"port\": \"out\"}, \"to\": {\"name\": \"b\", "
     "\"port\": \"i\"}}]}"},
    {"unknown-root", E, 2, 40, R"("b")",
     "{\"name\": \"p\", \"stream\": \"s\",\n \"nodes\": [{\"id\": \"a\"}], \"rootNodes\": "
     "[\"b\"]}"},
    {"duplicate-node", E, 2, 32, R"("a")",
     "{\"nodes\": [{\"id\": \"a\"},\n           {\"id\": \"b\"}, {\"id\": \"a\"}]}"},
    {"double-producer", W, 4, 21, R"("a")",
     "{\"name\": \"p\", \"stream\": \"s\", \"nodes\": [{\"id\": \"a\", \"outputs\": [\"o\"]}, "
     "{\"id\": \"b\", \"inputs\": [\"i\"]}],\n \"linkages\": [\n"
     "  {\"from\": {\"name\": \"a\", \"port\": \"o\"}, \"to\": {\"name\": \"b\", \"port\": "
     "\"i\"}},\n"
     "  {\"from\": {\"name\": \"a\", \"port\": \"o\"}, \"to\": {\"name\": \"b\", \"port\": "
     "\"i\"}}]}"},
    {"cycle", W, 4, 21, R"("b")",
     "{\"name\": \"p\", \"stream\": \"s\", \"nodes\": [{\"id\": \"a\", \"inputs\": [\"i\"], "
     "\"outputs\": [\"o\"]}, {\"id\": \"b\", \"inputs\": [\"i\"], \"outputs\": [\"o\"]}],\n"
     " \"linkages\": [\n"
     "  {\"from\": {\"name\": \"a\", \"port\": \"o\"}, \"to\": {\"name\": \"b\", \"port\": "
     "\"i\"}},\n"
     "  {\"from\": {\"name\": \"b\", \"port\": \"o\"}, \"to\": {\"name\": \"a\", \"port\": "
     "\"i\"}}]}"},
    {"unreachable", W, 2, 50, R"("b")",
     "{\"name\": \"p\", \"stream\": \"s\", \"rootNodes\": [\"a\"],\n"
     " \"nodes\": [{\"id\": \"a\", \"outputs\": [\"o\"]}, {\"id\": \"b\", \"inputs\": [\"i\"]}]}"},
    {"carried-over", W, 1, 1, R"({)", R"({"stream": "s", "nodes": [], "linkages": []})"},
    {"bypass-disabled", W, 1, 25, R"("bypass_list")",
     R"({"priority": {"nodes": {"bypass_list": [{"type": "eis", "enable": 1}]}}})"},
    {"unknown-scene", W, 1, 50, R"("cap_hdr")",
     R"({"priority": {"nodes": {"bypass_list": [{"type": "cap_hdr", "enable": 0}]}}})"},
    {"property-too-long", E, 1, 166, R"("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")",
     R"({"priority": {"nodes": {"bypass_list": [{"type": "total_enable", "enable": 1}, {"type": ")" +
         std::string(50, 'a') + R"(", "enable": 1}, {"type": ")" + std::string(50, 'b') +
         R"(", "enable": 1}]}}})"},
    {"property-too-long", E, 1, 41, R"({)",
     R"({"priority": {"loglevel": {"log_list": [{"hal": ")" + std::string(87, '4') +
         R"(", "oem": "1", "MW_PM": "1", "sensor": "1", "trA_ctrl": "1", "arithmetic": "1", )"
         R"("moxlogoff": 1, "enable": 1}]}}})"},
    {"moxlog-unused", W, 1, 73, R"("moxlog_list")",
     R"({"priority": {"loglevel": {"log_list": [{"moxlogoff": 1, "enable": 1}], "moxlog_list": [{"Node": "3", "enable": 1}]}}})"},
    {"unknown-mode", E, 1, 54, R"("Bypass_AF_alg")",
     R"({"priority": {"performance": {"test_list": [{"type": "Bypass_AF_alg", "enable": 1}]}}})"},
    {"unknown-mode", E, 1, 90, R"(2)",
     R"({"priority": {"performance": {"test_list": [{"type": "Camera_Power_Test_Mode", "enable": 2}]}}})"},
    {"unknown-pipeline",
     E,
     1,
     51,
     R"("capture")",
     R"({"session": {"name": "s", "pipeline": ["preview", "capture"], "usecase": {"facing": "back"}}})",
     std::nullopt,
     {R"({"name": "preview", "stream": "s", "nodes": [], "linkages": []})"}},
    {"unknown-node",
     E,
     1,
     47,
     R"("b")",
     R"({"name": "p", "stream": "s", "nodes": [{"id": "b"}], "linkages": []})",
     std::nullopt,
     {R"({"nodes": [{"id": "a"}]})"}},
    {"bad-utf8", W, 1, 23, "\xE9", "{\"nodes\": [{\"id\": \"caf\xE9\"}]}"},
    {"bad-utf8", E, 1, 52, "\xC3",
     "{\"priority\": {\"nodes\": {\"bypass_list\": [{\"type\": \"a\xC3(\", \"enable\": 0}]}}}"},
    {"duplicate-port", W, 1, 41, R"("o")", R"({"nodes": [{"id": "a", "outputs": ["o", "o"]}]})"},
    {"missing-level", E, 1, 41, R"({)",
     R"({"priority": {"loglevel": {"log_list": [{"hal": "4", "sensor": "2", "enable": 1}]}}})"},
    // A value lost to its type is its one finding, not also one of what lacks it.
    {"wrong-type", E, 1, 76, R"("1")",
     R"({"priority": {"nodes": {"bypass_list": [{"type": "total_enable", "enable": "1"}, )"
     R"({"type": "isp", "enable": 1}]}}})"},
    {"unknown-scene", W, 1, 50, R"("total_enablee")",
     R"({"priority": {"nodes": {"bypass_list": [{"type": "total_enablee", "enable": 1}, )"
     R"({"type": "isp", "enable": 1}]}}})"},
    {"wrong-type", E, 1, 126, R"(2)",
     R"({"priority": {"loglevel": {"log_list": [{"hal": "4", "oem": "3", "MW_PM": "3", )"
     R"("trA_ctrl": "4", "arithmetic": "1", "sensor": 2, "enable": 1}]}}})"},
    {"wrong-type", E, 2, 80, R"(1)",
     R"({"name": "p", "stream": "s", "nodes": [{"id": "a", "outputs": ["o"]}, {"id": "b"}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": 1}}]})"},
    {"duplicate-pipeline",
     E,
     1,
     10,
     R"("p")",
     R"({"name": "p", "stream": "s", "nodes": [], "linkages": []})",
     std::nullopt,
     {R"({"name": "p", "stream": "t", "nodes": [], "linkages": []})"}},
    {"unknown-bypass-node",
     W,
     1,
     89,
     R"("isq")",
     R"({"priority": {"nodes": {"bypass_list": [{"type": "total_enable", "enable": 1}, {"type": "isq", "enable": 1}]}}})",
     std::nullopt,
     {R"({"nodes": [{"id": "isp"}]})"}},
    {"catalogue-mismatch",
     W,
     1,
     60,
     R"("isp")",
     R"({"name": "p", "stream": "s", "nodes": [{"id": "a", "type": "isp"}], "linkages": []})",
     std::nullopt,
     {R"({"nodes": [{"id": "a", "type": "jpeg"}]})"}},
    {"catalogue-mismatch",
     W,
     1,
     63,
     R"("x")",
     R"({"name": "p", "stream": "s", "nodes": [{"id": "a", "inputs": ["x"]}], "linkages": []})",
     std::nullopt,
     {R"({"nodes": [{"id": "a", "inputs": ["i"]}]})"}},
};

// Runs the checker once for each row and compares the one finding in full. A row must therefore be
// otherwise faultless: a text that breaks a second rule fails at the count, even when the wanted
// finding is there.
TEST(CheckRulesTest, EachRuleAtItsPosition) {
  for (const RuleCase& c : kRuleCases) {
    std::vector<Input> inputs;
    // The reference files go in first and "f" last, all in one call, because references between
    // files are resolved within the set passed to checkFiles.
    for (const std::string& other : c.others)
      inputs.push_back(input("other", other));
    inputs.push_back(input("f", c.text, c.kind));
    std::vector<Finding> findings = mox::check::checkFiles(inputs);
    // Names the rule and the text in any failure of this pass, since all rows share the same
    // source lines.
    SCOPED_TRACE(std::string(c.rule) + " in " + c.text);
    // Must stop the test, as front() on an empty vector is undefined. An ASSERT leaves the whole
    // test function, so the rows after a failing one are not run until it passes.
    ASSERT_EQ(findings.size(), 1u) << describe(findings);
    const Finding& finding = findings.front();
    EXPECT_EQ(finding.file, "f");
    EXPECT_EQ(finding.rule, c.rule);
    EXPECT_EQ(finding.severity, c.severity);
    EXPECT_EQ(finding.line, c.line);
    EXPECT_EQ(finding.column, c.column);
    // These two bounds come before the substr below: offsets are unsigned, so an end before the
    // start would wrap to a huge length, and a start beyond the text would make substr throw.
    ASSERT_LE(finding.offset, finding.endOffset);
    ASSERT_LE(finding.endOffset, c.text.size());
    // Compares the bytes in the range rather than a second pair of numbers, so a row shows what is
    // marked. A range of no width gives an empty text.
    EXPECT_EQ(c.text.substr(finding.offset, finding.endOffset - finding.offset), c.covered);
    // The end is exclusive and is recomputed from its offset, so rows need not state it. In the
    // first row the "}" stands at 2:13, and its range has to end at 2:14.
    mox::check::TextPosition end = mox::check::positionOf(c.text, finding.endOffset);
    EXPECT_EQ(std::make_pair(finding.endLine, finding.endColumn),
              std::make_pair(end.line, end.column));
  }
}

// Every rule of the table is described and has a fixture above that reports
// it; every fixture's rule is in the table.
TEST(RuleTableTest, EveryRuleDescribedAndReported) {
  // Collects the ids of the table; it finds duplicates in the loop and is the full set to compare
  // with at the end.
  std::set<std::string> ids;
  const std::vector<mox::check::RuleInfo>& table = mox::check::rules();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const mox::check::RuleInfo& info = table[i];
    SCOPED_TRACE(info.id);
    // The numeric value of a rule equals its index in the table, so the order of the table and
    // that of the enumeration have to change together.
    EXPECT_EQ(static_cast<std::size_t>(info.rule), i);
    EXPECT_EQ(&mox::check::ruleInfo(info.rule), &mox::check::ruleInfo(table[i].rule));
    // Compares addresses: looking up by id and looking up by rule must lead to the same entry, not
    // to equal copies.
    EXPECT_EQ(mox::check::findRule(info.id), &mox::check::ruleInfo(info.rule));
    // The insertion fails for an id that is there already, so two rules cannot share one.
    EXPECT_TRUE(ids.insert(info.id).second);
    // Wrapped in std::string so that the contents are compared; two C strings would be compared by
    // address.
    EXPECT_NE(std::string(info.summary), "");
    EXPECT_NE(std::string(info.library), "");
    // The help text must show a wrong and a right form. The line break in the searched text means
    // that each starts a line of its own and that some text comes before it.
    EXPECT_NE(std::string(info.help).find("\nWrong: "), std::string::npos);
    EXPECT_NE(std::string(info.help).find("\nRight: "), std::string::npos);
  }
  EXPECT_EQ(mox::check::findRule("no-such-rule"), nullptr);
  // Starts with the two ids that no row can carry: a RuleCase has no way to say that its file is
  // unreadable, and an unchecked reference needs a broken file beside it, which brings a finding
  // of its own where a row allows one in all.
  std::set<std::string> reported = {"unreadable",           // UnreadableFileIsAFinding
                                    "unchecked-reference"}; // ABrokenFileIsNoReference
  for (const RuleCase& c : kRuleCases) {
    EXPECT_NE(mox::check::findRule(c.rule), nullptr) << c.rule;
    reported.insert(c.rule);
  }
  // Equality of the sets works both ways: it fails for a rule in the table without a fixture, and
  // for a fixture whose rule has left the table.
  EXPECT_EQ(reported, ids);
}

// A file of the set that cannot be used is no reference: what it might have
// resolved is said once as unchecked, never as missing, and the good files
// beside it get no finding from it.
TEST(CheckFilesTest, ABrokenFileIsNoReference) {
  // The session names three pipelines, of which the cases supply "a" intact, "b" at most in a file
  // that does not parse, and "c" not at all. That makes it possible to tell a name that is missing
  // from one that cannot be checked.
  const std::string session =
      R"({"session": {"name": "s", "pipeline": ["a", "b", "c"], "usecase": {"facing": "back"}}})";
  const std::string goodPipeline =
      R"({"name": "a", "stream": "s", "rootNodes": ["isp"], "nodes": [{"id": "isp"}], "linkages": []})";
  // The comma before the closing bracket stands at column 42 and the bracket at 43, which are the
  // two positions in the expected texts. The name "b" can be read by eye, but the file does not
  // parse, so "b" does not count as known.
  const std::string brokenPipeline = R"({"name": "b", "nodes": [], "linkages": [],})";
  const std::string catalogue = R"({"nodes": [{"id": "isp"}]})";
  struct Case {
    // Says which case failed, through SCOPED_TRACE; it takes no part in the check.
    const char* what;
    std::vector<Input> inputs;
    std::string expected; // every finding, as text
  };
  // The kind is given, because an empty text has no keys to tell it by, and the pipeline's finding
  // depends on this file being known as a node catalogue.
  Input unreadable = input("gone.json", "", Kind::Nodes);
  unreadable.readable = false;
  // The reason appears word for word in the expected finding of this file.
  unreadable.readError = "No such file or directory";
  // With a broken pipeline in the set, "b" and "c" share one warning at the first of them, 1:45,
  // and its note points into the broken file. With a broken session instead, which could hold no
  // pipeline, they are two errors at 1:45 and 1:50. The last case shows the same from the other
  // side: a catalogue refers to nothing, so the broken pipeline beside it brings up its own
  // finding and no more.
  const Case cases[] = {
      {"a session beside a good and a broken pipeline",
       {input("s.json", session), input("a.json", goodPipeline), input("b.json", brokenPipeline)},
       "s.json:1:45: warning: pipelines \"b\" and \"c\" are not in the pipeline files given, and "
       "cannot be checked: a file of the set that could hold them cannot be used (see the notes) "
       "[unchecked-reference]\n"
       "b.json:1:43: note: this file does not parse, so it is no reference\n"
       "b.json:1:42: error: not valid JSON: a trailing comma before \"}\": JSON allows no comma "
       "after the last member, so this one must go; the library binds nothing from the file "
       "[json-syntax]\n"
       "b.json:1:43: note: the reader stops here: Missing a name for object member.\n"},
      {"a pipeline whose catalogue cannot be read",
       {input("a.json", goodPipeline), unreadable},
       "a.json:1:69: warning: node \"isp\" is not in the node catalogue given, and cannot be "
       "checked: a file of the set that could hold it cannot be used (see the notes) "
       "[unchecked-reference]\n"
       "gone.json:1:1: note: this file cannot be read, so it is no reference\n"
       "gone.json:1:1: error: cannot read the file: No such file or directory; the library reads "
       "it as an empty text and binds nothing [unreadable]\n"},
      // A broken file of another kind hides nothing.
      {"a session beside a good pipeline and a broken session",
       {input("s.json", session), input("a.json", goodPipeline),
        input("t.json", R"({"session": {"name": "t",}})")},
       "s.json:1:45: error: pipeline \"b\" is the \"name\" of none of the pipeline files given "
       "with this session (they are \"a\"); the library keeps the name, which finds no pipeline "
       "[unknown-pipeline]\n"
       "s.json:1:50: error: pipeline \"c\" is the \"name\" of none of the pipeline files given "
       "with this session (they are \"a\"); the library keeps the name, which finds no pipeline "
       "[unknown-pipeline]\n"
       "t.json:1:25: error: not valid JSON: a trailing comma before \"}\": JSON allows no comma "
       "after the last member, so this one must go; the library binds nothing from the file "
       "[json-syntax]\n"
       "t.json:1:26: note: the reader stops here: Missing a name for object member.\n"},
      {"a good catalogue beside a broken pipeline",
       {input("n.json", catalogue), input("b.json", brokenPipeline)},
       "b.json:1:42: error: not valid JSON: a trailing comma before \"}\": JSON allows no comma "
       "after the last member, so this one must go; the library binds nothing from the file "
       "[json-syntax]\n"
       "b.json:1:43: note: the reader stops here: Missing a name for object member.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole output is compared as one text, so a finding too many, a changed order of the
    // files or a note under the wrong finding fails as surely as a changed wording.
    EXPECT_EQ(describe(mox::check::checkFiles(c.inputs)), c.expected);
  }
}

// A misspelt node or root cuts off what lies behind it: one finding at the
// cause, with the other link ends that name it and the nodes it cuts off as
// notes; a node unreachable for no other reason keeps its own finding.
TEST(CheckFilesTest, CascadesFoldIntoTheirCause) {
  struct Case {
    const char* what;
    std::string text;
    // Findings follow each other by position, but the notes of a finding stay under it and may
    // point to earlier lines: in the first case the error at 5:72 is followed by a note at 2:55.
    std::string expected;
  };
  // In the first case the links run sensor, isp, n1, n2, n3, while the node itself is called
  // "ips". Two link ends name "isp": the first, at 5:72, carries the finding and the second
  // becomes a note. Four nodes hang behind it, "ips", "n1", "n2" and "n3", and are notes as well.
  // No link names "lonely", so mending the slip would not reach it, and it keeps its own warning.
  // The later cases put the cause elsewhere: in a root, a port list, a link list, a node list or a
  // link end.
  const Case cases[] = {
      {"a misspelt node id in a chain",
       R"({"name": "p", "stream": "s", "rootNodes": ["sensor"],
 "nodes": [{"id": "sensor", "outputs": ["o"]}, {"id": "ips", "inputs": ["i"], "outputs": ["o"]},
           {"id": "n1", "inputs": ["i"], "outputs": ["o"]}, {"id": "n2", "inputs": ["i"], "outputs": ["o"]},
           {"id": "n3", "inputs": ["i"]}, {"id": "lonely"}],
 "linkages": [{"from": {"name": "sensor", "port": "o"}, "to": {"name": "isp", "port": "i"}},
              {"from": {"name": "isp", "port": "o"}, "to": {"name": "n1", "port": "i"}},
              {"from": {"name": "n1", "port": "o"}, "to": {"name": "n2", "port": "i"}},
              {"from": {"name": "n2", "port": "o"}, "to": {"name": "n3", "port": "i"}}]})",
       "f:4:50: warning: node \"lonely\" is reached from no root node along the links; the "
       "library keeps it in the record, but nothing will feed it [unreachable]\n"
       "f:5:72: error: the \"to\" end of this link names node \"isp\" (and 1 more link end, in "
       "the notes), which is the \"id\" of no node of this pipeline; did you mean \"ips\"? The "
       "library keeps the link as written (it cuts off 4 nodes from the roots; see the notes) "
       "[dangling-link]\n"
       "f:6:33: note: this link end names \"isp\" too\n"
       "f:2:55: note: node \"ips\" is cut off by it: no root node reaches it\n"
       "f:3:19: note: node \"n1\" is cut off by it: no root node reaches it\n"
       "f:3:68: note: node \"n2\" is cut off by it: no root node reaches it\n"
       "f:4:19: note: node \"n3\" is cut off by it: no root node reaches it\n"},
      {"a misspelt root, a link end without a name",
       R"({"name": "p", "stream": "s", "rootNodes": ["sensr"], "nodes": [{"id": "sensor", "outputs": ["o"]},
 {"id": "b", "inputs": ["i"]}], "linkages": [{"from": {"name": "sensor", "port": "o"}, "to": {"name": "b", "port": "i"}},
 {"from": {"port": "o"}, "to": {"name": "b", "port": "i"}}]})",
       "f:1:44: error: root node \"sensr\" is no node of this pipeline; did you mean \"sensor\"? "
       "The library keeps the name, and no node is started from it (it cuts off 2 nodes from the "
       "roots; see the notes) [unknown-root]\n"
       "f:1:71: note: node \"sensor\" is cut off by it: no root node reaches it\n"
       "f:2:9: note: node \"b\" is cut off by it: no root node reaches it\n"
       "f:3:11: error: the \"from\" end of this link has no \"name\"; the library keeps the link "
       "with an empty node name, which is no node's [dangling-link]\n"},
      {"a misspelt port list: its links' ports are notes, another node's unknown port is not",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "Outputs": ["o", "p"]}, {"id": "b", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}},
              {"from": {"name": "a", "port": "p"}, "to": {"name": "b", "port": "x"}}]})",
       "f:2:24: error: unknown key \"Outputs\" in a node; did you mean \"outputs\"? The library "
       "ignores it, and outputs gets no entries from it [unknown-key]\n"
       "f:3:46: note: the \"from\" end of this link names output port \"o\" of node \"a\", which "
       "it does not declare while this key is misspelt\n"
       "f:4:46: note: the \"from\" end of this link names output port \"p\" of node \"a\", which "
       "it does not declare while this key is misspelt\n"
       "f:4:80: error: port \"x\" of the \"to\" end is no input port of node \"b\" (its input "
       "ports are \"i\"); the library keeps the link as written [unknown-port]\n"},
      {"a port list that is no array: its links' ports are its notes",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": "o"}, {"id": "b", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}}]})",
       "f:2:35: error: \"outputs\" in a node takes an array of texts, not a text; the library "
       "skips it, and outputs gets no entries from it [wrong-type]\n"
       "f:3:46: note: the \"from\" end of this link names output port \"o\" of node \"a\", "
       "which it does not declare while this list is lost\n"},
      // A key given but lost (misspelt, or its value of the wrong type) is
      // the one cause of what the graph then lacks.
      {"a misspelt link list: the nodes it leaves unreached are its notes",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": ["o"]}, {"id": "b", "inputs": ["i"]}],
 "Linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}}]})",
       "f:3:2: error: unknown key \"Linkages\" in a pipeline; did you mean \"linkages\"? The "
       "library ignores it, and linkages gets no entries from it (so 1 node is reached from no "
       "root; see the notes) [unknown-key]\n"
       "f:2:50: note: node \"b\" is reached from no root node while the links are lost\n"},
      {"a misspelt node list: its roots and links are no findings of their own",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"], "Nodes": [{"id": "a", "outputs": ["o"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}}]})",
       "f:1:50: error: unknown key \"Nodes\" in a pipeline; did you mean \"nodes\"? The library "
       "ignores it, and nodes gets no entries from it (so the roots and links name no node of "
       "this pipeline; they are checked once it is mended) [unknown-key]\n"},
      {"a root naming the id a node loses",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"Id": "a", "outputs": ["o"]}, {"id": "b", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}}]})",
       "f:2:13: error: unknown key \"Id\" in a node; did you mean \"id\"? The library ignores "
       "it, and id stays empty (it cuts off 2 nodes from the roots; see the notes) "
       "[unknown-key]\n"
       "f:1:44: note: the root names \"a\", the id this node loses\n"
       "f:3:33: note: the \"from\" end of this link names \"a\", the id this node loses\n"
       "f:2:12: note: a node is cut off by it: no root node reaches it\n"
       "f:2:50: note: node \"b\" is cut off by it: no root node reaches it\n"},
      {"a link end under a key close to none, told by the shape of its value",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": ["o"]}, {"id": "b", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "ot": {"name": "b", "port": "i"}}]})",
       "f:3:52: error: unknown key \"ot\" in a link; did you mean \"to\"? The library ignores "
       "it, and nothing of \"to\" is bound (it cuts off 1 node from the roots; see the notes) "
       "[unknown-key]\n"
       "f:2:50: note: node \"b\" is cut off by it: no root node reaches it\n"},
      {"a node whose id is left out: the links naming it point at it",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": ["o"]}, {"inputs": ["i"], "outputs": ["o"]}, {"id": "c", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}},
              {"from": {"name": "b", "port": "o"}, "to": {"name": "c", "port": "i"}}]})",
       "f:3:67: error: the \"to\" end of this link names node \"b\" (and 1 more link end, in the "
       "notes), which is the \"id\" of no node of this pipeline; the library keeps the link as "
       "written (it cuts off 2 nodes from the roots; see the notes) [dangling-link]\n"
       "f:4:33: note: this link end names \"b\" too\n"
       "f:2:43: note: this node gives no \"id\" and declares the ports these link ends use: it "
       "is likely the node they name\n"
       "f:2:87: note: node \"c\" is cut off by it: no root node reaches it\n"},
      {"a link end under a misspelt key: mended by the name it gives",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": ["o"]}, {"id": "b", "inputs": ["i"], "outputs": ["o"]},
           {"id": "c", "inputs": ["i"]}, {"id": "d"}],
 "linkages": [{"From": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}},
              {"from": {"name": "b", "port": "o"}, "to": {"name": "c", "port": "i"}}]})",
       "f:3:49: warning: node \"d\" is reached from no root node along the links; the library "
       "keeps it in the record, but nothing will feed it [unreachable]\n"
       "f:4:16: error: unknown key \"From\" in a link; did you mean \"from\"? The library "
       "ignores it, and nothing of \"from\" is bound (it cuts off 2 nodes from the roots; see the "
       "notes) [unknown-key]\n"
       "f:2:50: note: node \"b\" is cut off by it: no root node reaches it\n"
       "f:3:19: note: node \"c\" is cut off by it: no root node reaches it\n"},
      {"a link end's name of the wrong type: the node it leads to was meant fed",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": ["o"]}, {"id": "b", "inputs": ["i"]}],
 "linkages": [{"from": {"name": 7, "port": "o"}, "to": {"name": "b", "port": "i"}}]})",
       "f:3:33: error: \"name\" in a link end takes a text, not an integer; the library skips "
       "it, and name stays empty (it cuts off 1 node from the roots; see the notes) "
       "[wrong-type]\n"
       "f:2:50: note: node \"b\" is cut off by it: no root node reaches it\n"},
      {"a misspelt node id: the links naming it are its notes, not dangling links",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": ["o"]}, {"ID": "b", "inputs": ["i"], "outputs": ["o"]},
           {"id": "c", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}},
              {"from": {"name": "b", "port": "o"}, "to": {"name": "c", "port": "i"}}]})",
       "f:2:44: error: unknown key \"ID\" in a node; did you mean \"id\"? The library ignores "
       "it, and id stays empty (it cuts off 2 nodes from the roots; see the notes) "
       "[unknown-key]\n"
       "f:4:67: note: the \"to\" end of this link names \"b\", the id this node loses\n"
       "f:5:33: note: the \"from\" end of this link names \"b\", the id this node loses\n"
       "f:2:43: note: a node is cut off by it: no root node reaches it\n"
       "f:3:19: note: node \"c\" is cut off by it: no root node reaches it\n"},
      {"a deleted node: what it fed is cut off by the dangling link",
       R"({"name": "p", "stream": "s", "rootNodes": ["a"],
 "nodes": [{"id": "a", "outputs": ["o"]}, {"id": "c", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "a", "port": "o"}, "to": {"name": "gone", "port": "i"}},
              {"from": {"name": "gone", "port": "o"}, "to": {"name": "c", "port": "i"}}]})",
       "f:3:67: error: the \"to\" end of this link names node \"gone\" (and 1 more link end, "
       "in the notes), which is the \"id\" of no node of this pipeline; the library keeps the "
       "link as written (it cuts off 1 node from the roots; see the notes) [dangling-link]\n"
       "f:4:33: note: this link end names \"gone\" too\n"
       "f:2:50: note: node \"c\" is cut off by it: no root node reaches it\n"},
      {"values of the wrong type are not also called missing",
       R"({"session": {"name": "s", "usecase": {"facing": 1, "stream_list": [{"dir": 1}]}}})",
       "f:1:49: error: \"facing\" in a session's use case takes a text, not an integer; the "
       "library skips it, and facing keeps what the previous file of this kind gave it (empty "
       "at first) [wrong-type]\n"
       "f:1:76: error: \"dir\" in a stream takes a text, not an integer; the library skips it, "
       "and dir stays empty [wrong-type]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pipeline is checked alone, with no node catalogue in the set, so whatever is said about
    // its nodes comes from the file itself.
    EXPECT_EQ(describe(mox::check::checkFiles({input("f", c.text)})), c.expected);
  }
}

// A node id misspelt in a pipeline while its root and links name the
// catalogue's id: one finding at the id, with the references as notes and
// no fix that would point them at the slip.
TEST(CheckFilesTest, AMisspeltPipelineNodeIdIsOneFindingAtTheId) {
  // The catalogue is what decides where the fault lies. Without one, a root that names no node is
  // itself reported, as in the misspelt root of the test above; here the catalogue has "sensor"
  // too, so the id "sensr" is the odd one out.
  std::string catalogue =
      R"({"nodes": [{"id": "sensor", "outputs": ["o"]}, {"id": "sink", "inputs": ["i"]}]})";
  // The id stands at 2:19. The root at 1:44 and the link end at 3:33 both say "sensor" and turn
  // into notes, as does "sink", which no root reaches while the first node has the wrong id.
  std::string pipeline = R"({"name": "p", "stream": "s", "rootNodes": ["sensor"],
 "nodes": [{"id": "sensr", "outputs": ["o"]}, {"id": "sink", "inputs": ["i"]}],
 "linkages": [{"from": {"name": "sensor", "port": "o"}, "to": {"name": "sink", "port": "i"}}]})";
  std::vector<Finding> findings =
      mox::check::checkFiles({input("c", catalogue), input("p", pipeline)});
  EXPECT_EQ(describe(findings),
            "p:2:19: error: node \"sensr\" is no node of the node catalogue given with this "
            "pipeline; did you mean \"sensor\"? The library takes the pipeline's entry as it is "
            "(this pipeline's root and links name \"sensor\", as the catalogue does; see the "
            "notes) [unknown-node]\n"
            "p:1:44: note: the root names \"sensor\"\n"
            "p:3:33: note: this link end names \"sensor\"\n"
            "p:2:54: note: node \"sink\" is cut off by it: no root node reaches it\n");
  // Both counts are ASSERTs, because the lines after them index the finding and its fix.
  ASSERT_EQ(findings.size(), 1U);
  ASSERT_EQ(findings[0].fixes.size(), 1U);
  // The replacement brings its own quotes, so the edit has to cover the whole quoted token and not
  // just the letters in it.
  EXPECT_EQ(findings[0].fixes[0].edits[0].replacement, "\"sensor\"");
}

// A catalogue entry's value that the library loses is the catalogue's one
// finding: the pipelines that use the entry do not disagree with it. One the
// entry leaves out is no type of "" to disagree with.
TEST(CheckFilesTest, ALostCatalogueValueIsNoMismatchInThePipeline) {
  // The three entries lose or lack their values in different ways: "a" has a type that is no text
  // and a misspelt port list, "b" is intact, and "c" gives no type at all.
  std::string catalogue =
      R"({"nodes": [{"id": "a", "type": 7, "Outputs": ["o"]}, {"id": "b", "type": "sink"}, {"id": "c"}]})";
  // Node "a" gives a type and ports that its catalogue entry does not end up with, and still gets
  // no finding here. Node "b" says "isp" against "sink", a true mismatch. Node "c" has a type
  // where the entry has none, and the message says just that instead of quoting an empty type.
  std::string pipeline = R"({"name": "p", "stream": "s", "nodes": [
 {"id": "a", "type": "source", "outputs": ["o"]}, {"id": "b", "type": "isp"}, {"id": "c", "type": "isp"}]})";
  // Each mismatch is reported in the pipeline, and its note leads to the other file: to the type
  // at 1:74 for "b", and to the entry itself at 1:83 for "c", where there is no type to point at.
  EXPECT_EQ(describe(mox::check::checkFiles({input("c", catalogue), input("p", pipeline)})),
            "c:1:32: error: \"type\" in a node takes a text, not an integer; the library skips "
            "it, and type stays empty [wrong-type]\n"
            "c:1:35: error: unknown key \"Outputs\" in a node; did you mean \"outputs\"? The "
            "library ignores it, and outputs gets no entries from it [unknown-key]\n"
            "p:2:71: warning: node \"b\" has the type \"isp\" here but \"sink\" in the node "
            "catalogue; the library takes this pipeline's type [catalogue-mismatch]\n"
            "c:1:74: note: its type in the node catalogue\n"
            "p:2:99: warning: node \"c\" has the type \"isp\" here, and its entry in the node "
            "catalogue gives none; the library takes this pipeline's type [catalogue-mismatch]\n"
            "c:1:83: note: its entry in the node catalogue\n");
}

// Offsets to lines and columns and back, in code points and in UTF-16 units.
TEST(LineIndexTest, PositionsBothWays) {
  // "é" is two bytes and one unit, "😀" four bytes and two units.
  const std::string text = "ab\n\xc3\xa9\xf0\x9f\x98\x80x\r\n\nlast";
  mox::check::LineIndex index(text);
  // The empty line counts as a line, and the last one counts although no line break ends it.
  EXPECT_EQ(index.lineCount(), 4u);
  struct Case {
    std::size_t offset;
    // Line and column count from 1, the column in code points, unlike the UTF-16 column below
    // them.
    std::size_t line;
    std::size_t column;
    std::size_t utf16; // 0-based
  };
  const Case cases[] = {
      {0, 1, 1, 0},  {2, 1, 3, 2},  {3, 2, 1, 0},  {5, 2, 2, 1},  {9, 2, 3, 3},
      {10, 2, 4, 4}, {11, 2, 5, 5}, {12, 3, 1, 0}, {13, 4, 1, 0}, {17, 4, 5, 4},
  };
  // Each offset is turned into a position and back in both units. The cases use offsets at which a
  // character starts, since a column counted in code points has no value for a byte inside one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    mox::check::TextPosition position = index.positionOf(c.offset);
    EXPECT_EQ(position.line, c.line);
    EXPECT_EQ(position.column, c.column);
    EXPECT_EQ(index.offsetOf(position), c.offset);
    // The free function works on the text without an index and has to agree with it.
    EXPECT_EQ(mox::check::positionOf(text, c.offset).column, c.column);
    EXPECT_EQ(index.utf16Column(c.offset), c.utf16);
    EXPECT_EQ(index.offsetOfUtf16(c.line, c.utf16), c.offset);
  }
  // Past a line's end: its end; past the last line: the text's end; the
  // middle of a surrogate pair: the character's start.
  EXPECT_EQ(index.offsetOf({1, 40}), 2u);
  EXPECT_EQ(index.offsetOf({9, 1}), text.size());
  EXPECT_EQ(index.offsetOfUtf16(2, 2), 5u);
  EXPECT_EQ(index.lineStart(4), 13u);
  // The end of a line is the offset of its line feed, so a carriage return before it still belongs
  // to the line. The last line has no line feed, and its end is the size of the text.
  EXPECT_EQ(index.lineEnd(2), 11u);
  EXPECT_EQ(index.lineEnd(4), text.size());
}

// The fix of a finding, applied: the text it gives and how safe it is.
TEST(CheckFixesTest, EachFixAppliedAlone) {
  using mox::check::FixSafety;
  // The text before and after a single fix, with the safety the fix must claim. The rule picks out
  // the finding whose fix is meant.
  struct Case {
    const char* rule;
    std::string text;
    std::string fixed;
    FixSafety safety;
    std::vector<std::string> others = {};
  };
  const FixSafety S = FixSafety::Safe;
  const FixSafety U = FixSafety::Unsafe;
  // The common start of a pipeline with two sound nodes. It stops after the comma, so a case has
  // to add "linkages" and the closing bracket.
  const std::string pipeline = R"({"name": "p", "stream": "s", "nodes": [{"id": "isp", )"
                               R"("outputs": ["o"]}, {"id": "jpeg", "inputs": ["i"]}], )";
  // Safety depends on the rule as well as on the size of the slip. For a direction, a stray space
  // and a capital are mended safely, " Output" to "output", while swapped letters, "outptu", give
  // an unsafe fix. For a scene, "cap_hdr" to "cap_HDR" is unsafe although the case alone differs.
  // A misspelt key is safe until the object already has the right key or holds a second slip for
  // it.
  const Case cases[] = {
      // A misspelt key: safe while the key it becomes is absent; escapes
      // and all other bytes as they were.
      {"unknown-key", "{\"nodes\": [{\"id\": \"a\",\r\n\t\"Outputs\": [\"o\"]}]}",
       "{\"nodes\": [{\"id\": \"a\",\r\n\t\"outputs\": [\"o\"]}]}", S},
      {"unknown-key", R"({"nodes": [{"id": "a", "Output\u0073": ["o"]}]})",
       R"({"nodes": [{"id": "a", "outputs": ["o"]}]})", S},
      {"unknown-key", R"({"nodes": [{"outputs": [], "Outputs": ["o"]}]})",
       R"({"nodes": [{"outputs": [], "outputs": ["o"]}]})", U},
      // Two slips for one key: renaming both would give it twice.
      {"unknown-key", R"({"nodes": [{"Outputs": [], "outPuts": ["o"]}]})",
       R"({"nodes": [{"outputs": [], "outPuts": ["o"]}]})", U},
      {"unknown-direction", R"({"session": {"usecase": {"stream_list": [{"dir": " Output"}]}}})",
       R"({"session": {"usecase": {"stream_list": [{"dir": "output"}]}}})", S},
      {"unknown-direction", R"({"session": {"usecase": {"stream_list": [{"dir": "outptu"}]}}})",
       R"({"session": {"usecase": {"stream_list": [{"dir": "output"}]}}})", U},
      {"unknown-format",
       R"({"session": {"usecase": {"stream_list": [{"dir": "input", "formats": ["jpeg"]}]}}})",
       R"({"session": {"usecase": {"stream_list": [{"dir": "input", "formats": ["JPEG"]}]}}})", S},
      {"unknown-scene", R"({"priority": {"nodes": {"bypass_list": [{"type": "cap_hdr"}]}}})",
       R"({"priority": {"nodes": {"bypass_list": [{"type": "cap_HDR"}]}}})", U},
      {"unknown-mode",
       R"({"priority": {"performance": {"test_list": [{"type": "Bypass_AF_alg", "enable": 1}]}}})",
       R"({"priority": {"performance": {"test_list": [{"type": "Bypass_AF_Alg", "enable": 1}]}}})",
       U},
      {"dangling-link",
       pipeline + R"("linkages": [{"from": {"name": "isp", "port": "o"}, )"
                  R"("to": {"name": "jepg", "port": "i"}}]})",
       pipeline + R"("linkages": [{"from": {"name": "isp", "port": "o"}, )"
                  R"("to": {"name": "jpeg", "port": "i"}}]})",
       U},
      // Cut between two characters: "é" is two bytes, and 91 falls inside
      // the 46th.
      {"property-too-long",
       R"({"priority": {"loglevel": {"log_list": [{"moxlogoff": 0, "enable": 0}], )"
       R"("moxlog_list": [{"Node": ")" +
           std::string(90, 'a') + "\xc3\xa9" + R"(", "enable": 1}]}}})",
       R"({"priority": {"loglevel": {"log_list": [{"moxlogoff": 0, "enable": 0}], )"
       R"("moxlog_list": [{"Node": ")" +
           std::string(90, 'a') + R"(", "enable": 1}]}}})",
       U},
  };
  // Applies one fix and checks the result again. The second check compares the offset as well as
  // the rule, because a text may hold more than one slip: with "Outputs" and "outPuts" in one
  // node, mending the first leaves the second as an unknown key further along.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Finding> findings = mox::check::checkFiles({input("f", c.text)});
    // Searches for the finding instead of taking the first, as a text may break other rules too,
    // and asks for a fix because a finding can come without one.
    auto found = std::find_if(findings.begin(), findings.end(), [&](const Finding& finding) {
      return finding.rule == c.rule && !finding.fixes.empty();
    });
    ASSERT_NE(found, findings.end()) << describe(findings);
    ASSERT_EQ(found->fixes.size(), 1u);
    const mox::check::Fix& fix = found->fixes.front();
    EXPECT_EQ(fix.safety, c.safety) << fix.title;
    // A fix's title has to stay on one line.
    EXPECT_EQ(fix.title.find('\n'), std::string::npos);
    // The fix is passed by address and lives inside findings, so that vector must stay unchanged
    // until the call is done.
    mox::check::FixedText fixed = mox::check::applyFixes(c.text, {&fix});
    // Compared byte for byte, so the carriage return, line feed and tab in the first case have to
    // come through untouched.
    EXPECT_EQ(fixed.text, c.fixed);
    // The fixed file has no finding of the rule where the fix was.
    for (const Finding& after : mox::check::checkFiles({input("f", fixed.text)}))
      EXPECT_FALSE(after.rule == c.rule && after.offset == found->offset) << describe({after});
  }
}

// Fixes of one file applied together: one whose edits overlap an edit taken
// already is left out whole, whatever its safety.
TEST(CheckFixesTest, OverlappingFixesDropped) {
  using mox::check::Fix;
  using mox::check::TextEdit;
  // Sets just the byte offsets and the replacement. The lines and columns of the range keep their
  // defaults, so applying an edit must not depend on them.
  auto edit = [](std::size_t from, std::size_t to, std::string replacement) {
    TextEdit e;
    e.range.offset = from;
    e.range.endOffset = to;
    e.replacement = std::move(replacement);
    return e;
  };
  // Groups edits that stand or fall together. The title is a filler, and the safety keeps its
  // default, as it has no part in what is dropped.
  auto fix = [](std::vector<TextEdit> edits) {
    Fix f;
    f.title = "t";
    f.edits = std::move(edits);
    return f;
  };
  struct Case {
    std::vector<Fix> fixes;
    std::string text;
    // Indexes into the list of fixes in the order given, not offsets in the text.
    std::vector<std::size_t> dropped;
  };
  // The text is "0123456", so each digit is its own offset. Ranges that touch, 1 to 3 and 3 to 5,
  // both apply and give "0XY56". An insertion is treated more strictly: one at 3, where the first
  // edit ends, is dropped, and so is the second of two at the same point. In the fifth case the
  // second fix collides with the edit at 5, while the third still applies: "A1C34F6". A fix whose
  // own edits overlap, or whose range passes the 7 bytes, is dropped too.
  const Case cases[] = {
      {{fix({edit(1, 3, "X")}), fix({edit(2, 4, "Y")})}, "0X3456", {1}},
      {{fix({edit(1, 3, "X")}), fix({edit(3, 5, "Y")})}, "0XY56", {}},
      {{fix({edit(1, 3, "X")}), fix({edit(3, 3, "+")})}, "0X3456", {1}},
      {{fix({edit(2, 2, "+")}), fix({edit(2, 2, "-")})}, "01+23456", {1}},
      {{fix({edit(0, 1, "A"), edit(5, 6, "F")}), fix({edit(5, 7, "Z")}), fix({edit(2, 3, "C")})},
       "A1C34F6",
       {1}},
      {{fix({edit(1, 3, "X"), edit(2, 4, "Y")})}, "0123456", {0}},
      {{fix({edit(6, 9, "X")})}, "0123456", {0}},
  };
  for (const Case& c : cases) {
    // applyFixes takes pointers, so the list refers to the fixes in the case and copies none of
    // them. The order of the pointers decides which of two colliding fixes is taken.
    std::vector<const Fix*> fixes;
    for (const Fix& f : c.fixes)
      fixes.push_back(&f);
    mox::check::FixedText fixed = mox::check::applyFixes("0123456", fixes);
    EXPECT_EQ(fixed.text, c.text);
    EXPECT_EQ(fixed.dropped, c.dropped) << c.text;
    // Together with the comparison of dropped, this makes sure that no fix vanishes unreported: it
    // is either applied or dropped.
    EXPECT_EQ(fixed.applied.size() + fixed.dropped.size(), c.fixes.size());
  }
}

// A finding's path names the keys and entry ids down to it, so that it
// stays when lines move or entries are added before it.
TEST(CheckRulesTest, PathsByKeysAndIds) {
  // The path is the expected one in full; an empty path stands for the whole file.
  struct Case {
    std::string text;
    const char* rule;
    const char* path;
  };
  // An entry with an id is named by it, "id=isp", and one without by its index, "0". In "a/b~" the
  // slash becomes "~1" and the tilde "~0", as in a JSON Pointer, so an id cannot be taken for two
  // steps. A fault of the file as a whole, such as a missing pipeline name or a text that does not
  // parse, has the empty path.
  const Case cases[] = {
      {R"({"nodes": [{"id": "isp", "Outputs": []}]})", "unknown-key", "/nodes/id=isp/Outputs"},
      {R"({"nodes": [{"type": "x", "Outputs": []}]})", "unknown-key", "/nodes/0/Outputs"},
      {R"({"nodes": [{"id": "a/b~", "node_major": 1.5}]})", "wrong-type",
       "/nodes/id=a~1b~0/node_major"},
      {R"({"session": {"usecase": {"facing": "f", "stream_list": [{"dir": "x"}]}}})",
       "unknown-direction", "/session/usecase/stream_list/0/dir"},
      {R"({"name": "p", "stream": "s", "nodes": [], "linkages": [)"
       R"({"from": {"name": "a", "port": "o"}, "to": {"name": "b", "port": "i"}}]})",
       "dangling-link", "/linkages/0/from/name"},
      {R"({"stream": "s", "nodes": [], "linkages": []})", "carried-over", ""},
      {"{\"nodes\": [}", "json-syntax", ""},
  };
  for (const Case& c : cases) {
    std::vector<Finding> findings = mox::check::checkFiles({input("f", c.text)});
    ASSERT_FALSE(findings.empty()) << c.text;
    // Looks at the first finding alone, since a text may give more: with an empty node list, both
    // ends of the link in the fifth case name a node that is not there, and the "from" end comes
    // first.
    EXPECT_EQ(findings[0].rule, c.rule) << describe(findings);
    EXPECT_EQ(findings[0].path, c.path) << c.text;
  }
}

// Paths as URI paths and back: whatever bytes a name has, it comes back
// whole, and the URI holds only what a URI may hold.
TEST(CheckUriPathTest, OddNamesComeBackWhole) {
  // One pair serves both directions: the path must encode to the URI, and the URI must decode to
  // the path.
  struct Case {
    std::string path;
    std::string uri;
  };
  // Works on bytes, not characters: "é" becomes the two escapes %C3%A9, and bytes that form no
  // UTF-8 are escaped just the same, so nothing is lost on the way back. The slash stays as it is,
  // as the separator between names. The path with the NUL needs its length of 6, since a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"/a b/c.json", "/a%20b/c.json"},
      {"/100%/x.json", "/100%25/x.json"},
      {"/x#1?y.json", "/x%231%3Fy.json"},
      {"/caf\xC3\xA9/\xF0\x9F\x93\xB7.json", "/caf%C3%A9/%F0%9F%93%B7.json"},
      {"/bad\xFF\x80.json", "/bad%FF%80.json"}, // no UTF-8
      {"rel/~a_b-c.d", "rel/~a_b-c.d"},         // unreserved as they are
      {std::string("/nul\0x", 6), "/nul%00x"},  // a NUL is a byte too
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mox::check::uriPathEncoded(c.path), c.uri);
    EXPECT_EQ(mox::check::uriPathDecoded(c.uri), c.path) << c.uri;
  }
  // Escapes in either case; a '%' without two hex digits stays.
  EXPECT_EQ(mox::check::uriPathDecoded("/a%c3%a9"), "/a\xC3\xA9");
  // A cut or malformed escape is kept as it stands instead of being dropped or refused, so
  // decoding has a result for any text.
  for (const char* loose : {"/a%", "/a%2", "/a%zz"})
    EXPECT_EQ(mox::check::uriPathDecoded(loose), loose);
  // The first "%" is followed by "%4", which is no pair of hex digits, so it stays and one
  // character is passed over. The "%41" after it is then an escape of its own and gives "A".
  EXPECT_EQ(mox::check::uriPathDecoded("/%%41"), "/%A");
}

// SARIF: a result per finding with its rule, range, notes and fixes; and
// fingerprints that stay when lines and entries are added above.
TEST(CheckSarifTest, ResultsAndStableFingerprints) {
  // Two findings of different rules: the misspelt key "Outputs", and the second node with the id
  // "a".
  const std::string before = R"({"nodes": [{"id": "a", "Outputs": []}, {"id": "a"}]})";
  // The same two faults after an edit above them: an entry has been added in front, so the first
  // "a" moves from index 0 to 1, and its line from 1 to 4.
  const std::string after =
      "{\n\n  \"nodes\": [{\"id\": \"new\"},\n {\"id\": \"a\", \"Outputs\": []}, {\"id\": \"a\"}]}";
  // The findings carry the bare name "nodes.json". The current folder completes it to a full path,
  // and the part below the root, "configs/nodes.json", is what the report must contain.
  mox::check::SarifOptions options;
  options.root = "/work/repo";
  options.currentFolder = "/work/repo/configs";
  // Checks one text and its report against each other. The document is filled through a reference
  // because the caller compares the two reports afterwards, and the options are captured by
  // reference, so a call uses their values at that moment.
  auto results = [&](const std::string& text, rapidjson::Document& doc) {
    std::vector<Finding> findings = mox::check::checkFiles({input("nodes.json", text)});
    doc.Parse(mox::check::formatSarif(findings, options).c_str());
    // An EXPECT, because googletest's ASSERT macros return without a value and cannot be used in a
    // lambda that returns the findings.
    EXPECT_FALSE(doc.HasParseError());
    const rapidjson::Value& run = doc["runs"][0];
    EXPECT_STREQ(run["columnKind"].GetString(), "unicodeCodePoints");
    // The report lists the complete rule table, not just the rules that have a finding.
    EXPECT_EQ(run["tool"]["driver"]["rules"].Size(), mox::check::rules().size());
    EXPECT_EQ(run["results"].Size(), findings.size());
    for (rapidjson::SizeType i = 0; i < run["results"].Size(); ++i) {
      const rapidjson::Value& result = run["results"][i];
      const Finding& finding = findings[i];
      EXPECT_EQ(result["ruleId"].GetString(), finding.rule);
      // The index in a result points into the list of rules in the same report, so following it
      // must lead back to the rule's id.
      EXPECT_STREQ(run["tool"]["driver"]["rules"][result["ruleIndex"].GetUint()]["id"].GetString(),
                   finding.rule.c_str());
      const rapidjson::Value& location = result["locations"][0]["physicalLocation"];
      EXPECT_STREQ(location["artifactLocation"]["uri"].GetString(), "configs/nodes.json");
      EXPECT_STREQ(location["artifactLocation"]["uriBaseId"].GetString(), "%SRCROOT%");
      EXPECT_EQ(location["region"]["startLine"].GetUint64(), finding.line);
      EXPECT_EQ(location["region"]["endColumn"].GetUint64(), finding.endColumn);
      // Notes and fixes have a member here just when there are any, unlike the plain JSON output,
      // where both are arrays even when empty.
      EXPECT_EQ(result.HasMember("relatedLocations"), !finding.related.empty());
      EXPECT_EQ(result.HasMember("fixes"), !finding.fixes.empty());
    }
    return findings;
  };
  rapidjson::Document first;
  rapidjson::Document second;
  std::vector<Finding> old = results(before, first);
  std::vector<Finding> moved = results(after, second);
  // Both counts are ASSERTs, because the loop below indexes two results in each report.
  ASSERT_EQ(old.size(), 2u) << describe(old);
  ASSERT_EQ(moved.size(), 2u) << describe(moved);
  // Guards the premise: if the finding had not moved, equal fingerprints would prove nothing.
  EXPECT_NE(old[0].line, moved[0].line);
  // Compares the results pairwise, which relies on both texts giving their findings in the same
  // order.
  for (rapidjson::SizeType i = 0; i < 2; ++i)
    EXPECT_STREQ(first["runs"][0]["results"][i]["partialFingerprints"]["moxcfg/v1"].GetString(),
                 second["runs"][0]["results"][i]["partialFingerprints"]["moxcfg/v1"].GetString());
  // A file outside the root gets an absolute URI.
  options.root = "/elsewhere";
  // Formats the findings of the first text again with the new root. The current folder is
  // unchanged, so the full path is still "/work/repo/configs/nodes.json"; it no longer lies below
  // the root, and the report gives it as a file URI.
  rapidjson::Document outside;
  outside.Parse(mox::check::formatSarif(old, options).c_str());
  EXPECT_STREQ(outside["runs"][0]["results"][0]["locations"][0]["physicalLocation"]
                      ["artifactLocation"]["uri"]
                          .GetString(),
               "file:///work/repo/configs/nodes.json");
}

// A file that cannot be read gives one finding, at 1:1, with the reason it was given. An empty
// text that was read is a different case: the rule table above has it as a syntax error.
TEST(CheckRulesTest, UnreadableFileIsAFinding) {
  Input in = input("missing.json", "");
  // Must be set by hand, as input() describes a file that was read. The kind is left open as well,
  // and no finding about an unknown kind may follow from that.
  in.readable = false;
  in.readError = "No such file or directory";
  std::vector<Finding> findings = mox::check::checkFiles({in});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(mox::check::formatText(findings[0]),
            "missing.json:1:1: error: cannot read the file: No such file or directory; the "
            "library reads it as an empty text and binds nothing [unreadable]");
}

// The misspelt key starts at column 26 when "é" counts as one character; counted in bytes it would
// be 27. The tab before it adds one column and is not widened to a tab stop.
TEST(CheckRulesTest, ColumnsCountCharactersNotBytes) {
  // "é" is two bytes, a tab one character.
  std::vector<Finding> findings =
      mox::check::checkFiles({input("f", "{\"nodes\": [{\"type\": \"é\",\t\"idd\": \"a\"}]}")});
  ASSERT_EQ(findings.size(), 1u) << describe(findings);
  EXPECT_EQ(findings[0].rule, "unknown-key");
  EXPECT_EQ(findings[0].column, 26u);
}

// The kind in the input wins over what the keys suggest. The "name" at column 15 is therefore an
// unknown key, the one finding, and nothing is said about what a pipeline would lack.
TEST(CheckRulesTest, KindGivenOverridesRecognition) {
  // A pipeline's keys, checked as a node catalogue: its pipeline keys are
  // unknown there.
  std::vector<Finding> findings =
      mox::check::checkFiles({input("f", R"({"nodes": [], "name": "p"})", Kind::Nodes)});
  ASSERT_EQ(findings.size(), 1u) << describe(findings);
  EXPECT_EQ(findings[0].rule, "unknown-key");
  EXPECT_EQ(findings[0].column, 15u);
}

// The messages say what the library will do, in the author's terms.
TEST(CheckMessagesTest, RepresentativeTexts) {
  // The expected text is the complete output for one finding, with its notes on lines of their own
  // and no line break at the end.
  struct Case {
    std::string text;
    std::string expected;
  };
  // A message names the fault, then a close key or value if there is one, then what the library
  // does with the file. Where nothing is close, as for the key with the control characters, the
  // known keys are listed instead of a suggestion.
  const Case cases[] = {
      {R"({"Plugin": {"usecase": {"Plugin_list": [{"bufType ": 1}]}}})",
       "f:1:42: error: unknown key \"bufType \" in a plugin case; did you mean \"bufType\"? "
       "The library ignores it, and bufType stays 0 [unknown-key]"},
      {R"({"nodes": [{"id": "a", "node_minor": 2.5}]})",
       "f:1:38: error: \"node_minor\" in a node takes an integer, not a fraction (2.5); the "
       "library skips it, and node_minor stays 0 [wrong-type]"},
      {R"({"session": {"usecase": {"facing": "back", "stream_list": [{"dir": "output", "formats": ["nv12"]}]}}})",
       "f:1:90: error: stream format \"nv12\" is not one the library knows (\"NV12\", "
       "\"NV12_VIDEO\", \"JPEG\", \"RAW\" or \"RAW_VIDEO\"); did you mean \"NV12\"? The library "
       "logs an error and leaves it out of the stream's formats [unknown-format]"},
      {R"({"id": "t", "id": "u"})",
       "f:1:13: warning: key \"id\" is given twice in a target; the library keeps the last "
       "value, \"u\" [duplicate-key]\n"
       "f:1:2: note: the first \"id\" of this object"},
      // A text from the file cannot break the line, steer a terminal or
      // carry bytes that are not UTF-8 into the message.
      {"{\"nodes\": [{\"i\\nd\\u001b[31m\xE9\": \"a\"}]}",
       "f:1:13: warning: unknown key \"i\\nd\\x1B[31m\\xE9\" in a node; the library ignores it "
       "(its keys are \"type\", \"id\", \"vendor\", \"node_major\", \"node_minor\", "
       "\"data_major\", \"data_minor\", \"inputs\", \"outputs\" and \"priv\") [unknown-key]"},
      // The slip named at its character, the reader's own words at its stop.
      {"{\"nodes\": [1, 2,\n]}",
       "f:1:16: error: not valid JSON: a trailing comma before \"]\": JSON allows no comma after "
       "the last element, so this one must go; the library binds nothing from the file "
       "[json-syntax]\n"
       "f:2:1: note: the reader stops here: Invalid value."},
      {R"({"priority": {"nodes": {"bypass_list": [{"type": "eis", "enable": 1}]}}})",
       "f:1:25: warning: node-bypass entries are enabled, but no enabled \"total_enable\" entry "
       "is; the library writes no bypass property at all [bypass-disabled]"},
  };
  for (const Case& c : cases) {
    std::vector<Finding> findings = mox::check::checkFiles({input("f", c.text)});
    // One finding for each text, so that the comparison below covers all that the checker has to
    // say about it.
    ASSERT_EQ(findings.size(), 1u) << describe(findings);
    EXPECT_EQ(mox::check::formatText(findings[0]), c.expected);
  }
}

// Puts each key into a plugin case and looks at the suggestion alone. The keys are wrong by a
// capital, a leading space, swapped letters or a missing end; others resemble no key closely
// enough to get a suggestion.
TEST(CheckMessagesTest, SuggestionsForSlips) {
  struct Case {
    const char* key;
    const char* suggestion; // empty: none
  };
  // A cut-off key can be completed, "need" to "need_return" and "nam" to "name", but not any short
  // text gets a guess: "dst" and "xy" give none. "bfuTpye" has two swapped pairs and is still
  // recognised.
  const Case cases[] = {
      {"BufType", "bufType"},
      {" bufType", "bufType"},
      {"bufTpye", "bufType"},
      {"tpye", "type"},
      {"nmae", "name"},
      {"bfuTpye", "bufType"},
      {"src_nod", "src_node"},
      {"plugin_node", "plugin_nodes"},
      {"colour", ""},
      {"need", "need_return"},
      {"dst", ""},
      {"nam", "name"},
      {"xy", ""},
  };
  for (const Case& c : cases) {
    // The key is pasted between the quotes as it is, so a case must not use a quote or a
    // backslash, which would change the JSON around it.
    std::string text =
        std::string(R"({"Plugin": {"usecase": {"Plugin_list": [{")") + c.key + R"(": 1}]}}})";
    std::vector<Finding> findings = mox::check::checkFiles({input("f", text)});
    ASSERT_EQ(findings.size(), 1u) << describe(findings);
    // No suggestion is an empty text, not an absent one, so the cases without one can be compared
    // in the same way.
    EXPECT_EQ(findings[0].suggestion, c.suggestion) << c.key;
  }
}

// Opened in binary mode, so that line ends and other bytes reach the checker as they are on disk
// and offsets agree with the file. A file that cannot be opened gives an empty text and no error;
// the checker then reports a syntax error, so the test below still notices.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bundled examples are what a user copies: not one finding, checked one
// by one and as one set.
TEST(CheckExamplesTest, BundledExamplesAreClean) {
  std::vector<Input> all;
  // Looks at the folder itself and not below it. The iterator gives the files in no fixed order,
  // so the results may not depend on which example comes first.
  for (const auto& entry : std::filesystem::directory_iterator(moxtest::examplesDir())) {
    if (entry.path().extension() != ".json")
      continue;
    // Just the name of the file is passed on, and no kind, so the kind of an example has to be
    // clear from its keys.
    Input in = input(entry.path().filename().string(), readFile(entry.path().string()));
    // Checked alone first: a file whose partners are not in the set may not be blamed for its
    // references to them.
    EXPECT_EQ(describe(mox::check::checkFiles({in})), "");
    all.push_back(in);
  }
  // Keeps the test from passing on an empty or wrong folder, where the loop would find nothing to
  // complain about.
  ASSERT_GE(all.size(), 6u);
  // Now all together, where references between the files are resolved, so a name that fits no
  // other example shows up here.
  EXPECT_EQ(describe(mox::check::checkFiles(all)), "");
}

const char kManyFaults[] = R"({
  "name": "p",
  "stream": "s",
  "rootNodes": ["a", "z"],
  "nodes": [
    {"id": "a", "type": 1, "outputs": ["o"], "Inputs": ["i"], "node_major": 300},
    {"id": "b", "inputs": ["i"], "data_minor": 1.5},
    {"id": "a"}
  ],
  "linkages": [
    {"from": {"name": "a", "port": "o"}, "to": {"name": "c", "port": "i"}},
    {"from": {"name": "a", "port": "x"}, "to": {"name": "b", "port": "i"}}
  ]
})";

// One fault must not hide the others, neither in the same file nor in the next one. The first file
// is recognised as a pipeline and the second as a session, in the same call.
TEST(CheckFilesTest, ManyFaultsAllReportedInOrder) {
  std::vector<Finding> findings =
      mox::check::checkFiles({input("one", kManyFaults), input("two", R"({"session": 1})")});
  std::vector<std::string> rules;
  // Reduces a finding to file, line and rule, which is enough to fix the order without repeating
  // the messages.
  for (const Finding& finding : findings)
    rules.push_back(finding.file + ":" + std::to_string(finding.line) + ":" + finding.rule);
  // The first node alone gives three findings, in the order of its columns: the type that is no
  // text, the key "Inputs", and the 300 for "node_major". The findings of "two" come after those
  // of "one", as the files were passed.
  const std::vector<std::string> expected = {
      "one:4:unknown-root",   "one:6:wrong-type",    "one:6:unknown-key",
      "one:6:version-range",  "one:7:wrong-type",    "one:8:duplicate-node",
      "one:11:dangling-link", "one:12:unknown-port", "two:1:wrong-type",
  };
  EXPECT_EQ(rules, expected) << describe(findings);
  for (std::size_t i = 1; i < findings.size(); ++i) {
    if (findings[i].file == findings[i - 1].file) {
      EXPECT_LE(std::make_pair(findings[i - 1].line, findings[i - 1].column),
                std::make_pair(findings[i].line, findings[i].column));
    }
  }
}

// Reads the written JSON back with RapidJSON and holds each member against the finding it came
// from. The quotes in the first file name make sure that such text is escaped and comes back
// whole.
TEST(CheckOutputTest, JsonParsesBack) {
  std::vector<Finding> findings = mox::check::checkFiles(
      {input("a \"quoted\" name", kManyFaults), input("b", R"({"Plugin": {"idd": "x"}})")});
  ASSERT_FALSE(findings.empty());
  std::string json = mox::check::formatJson(findings);
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  // This check and the two after it are ASSERTs: indexing a document that failed to parse or is no
  // array breaks a RapidJSON assertion, and the loop uses one index for both the document and the
  // findings.
  ASSERT_FALSE(doc.HasParseError()) << json;
  ASSERT_TRUE(doc.IsArray());
  ASSERT_EQ(doc.Size(), findings.size());
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    const rapidjson::Value& object = doc[i];
    const Finding& finding = findings[i];
    EXPECT_EQ(object["file"].GetString(), finding.file);
    EXPECT_EQ(object["line"].GetUint64(), finding.line);
    EXPECT_EQ(object["column"].GetUint64(), finding.column);
    // Both sides are C strings, so they need STREQ; EXPECT_EQ would compare the pointers. Where
    // the other side is a std::string, EXPECT_EQ compares the contents.
    EXPECT_STREQ(object["severity"].GetString(), mox::check::severityName(finding.severity));
    EXPECT_EQ(object["rule"].GetString(), finding.rule);
    EXPECT_EQ(object["message"].GetString(), finding.message);
    // The suggestion is the one member that may be absent. The notes and fixes below are read
    // without asking first, so they have to be there as arrays even when empty.
    EXPECT_EQ(object.HasMember("suggestion"), !finding.suggestion.empty());
    EXPECT_EQ(object["end_line"].GetUint64(), finding.endLine);
    EXPECT_EQ(object["end_column"].GetUint64(), finding.endColumn);
    EXPECT_EQ(object["offset"].GetUint64(), finding.offset);
    EXPECT_EQ(object["end_offset"].GetUint64(), finding.endOffset);
    // The sizes are compared before the loop because it indexes the finding's notes by the array's
    // length; the same holds for the fixes and their edits.
    ASSERT_EQ(object["related"].Size(), finding.related.size());
    for (rapidjson::SizeType r = 0; r < object["related"].Size(); ++r) {
      const rapidjson::Value& related = object["related"][r];
      EXPECT_EQ(related["file"].GetString(), finding.related[r].file);
      EXPECT_EQ(related["line"].GetUint64(), finding.related[r].range.line);
      EXPECT_EQ(related["end_column"].GetUint64(), finding.related[r].range.endColumn);
      EXPECT_EQ(related["message"].GetString(), finding.related[r].message);
    }
    ASSERT_EQ(object["fixes"].Size(), finding.fixes.size());
    for (rapidjson::SizeType x = 0; x < object["fixes"].Size(); ++x) {
      const rapidjson::Value& fix = object["fixes"][x];
      EXPECT_EQ(fix["title"].GetString(), finding.fixes[x].title);
      EXPECT_STREQ(fix["safety"].GetString(), mox::check::fixSafetyName(finding.fixes[x].safety));
      ASSERT_EQ(fix["edits"].Size(), finding.fixes[x].edits.size());
      for (rapidjson::SizeType e = 0; e < fix["edits"].Size(); ++e) {
        EXPECT_EQ(fix["edits"][e]["offset"].GetUint64(), finding.fixes[x].edits[e].range.offset);
        EXPECT_EQ(fix["edits"][e]["replacement"].GetString(),
                  finding.fixes[x].edits[e].replacement);
      }
    }
  }
  // Makes sure that the loop over the notes had something to compare, since it passes without a
  // check when no finding has any.
  EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                          [](const Finding& finding) { return !finding.related.empty(); }));
  // No findings still give a valid document, an empty array.
  EXPECT_EQ(mox::check::formatJson({}), "[]");
}

TEST(CheckOutputTest, JsonIsValidUtf8WhateverBytesTheFilesHold) {
  // Keys, values and names of bytes that are no UTF-8 (a lone continuation
  // byte, a lead byte cut short, an over-long form, a surrogate, bytes past
  // U+10FFFF), in places that messages quote.
  const std::string bad[] = {"\x80",    "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80",
                             "\xFF\xFE"};
  // Lists of nodes and links, built up as text so that the bad bytes stand in them raw and not as
  // JSON escapes.
  std::string nodes, links;
  // Puts each bad sequence into an id, a key and a port of a node, and into the names and the port
  // of a link. Its "from" end names no node and its "to" end a port that the node does not
  // declare, so the messages have to quote the bytes.
  for (const std::string& b : bad) {
    nodes += std::string(nodes.empty() ? "" : ",") + "{\"id\": \"n" + b + "\", \"k" + b +
             "\": 1, \"outputs\": [\"o" + b + "\"]}";
    links += std::string(links.empty() ? "" : ",") + "{\"from\": {\"name\": \"x" + b +
             "\", \"port\": \"p" + b + "\"}, \"to\": {\"name\": \"n" + b + "\", \"port\": \"q\"}}";
  }
  // This id and the "sensr" of the next link differ by one letter and share a bad last byte, so a
  // suggestion and its replacement have to carry that byte as well.
  nodes += ",{\"id\": \"sensor\xE9\"}";
  links += ",{\"from\": {\"name\": \"sensr\xE9\", \"port\": \"o\"}, \"to\": {\"name\": \"x\"}}";
  std::string pipeline = "{\"name\": \"p\xE9\", \"stream\": \"s\", \"rootNodes\": [\"r\xE9\"], "
                         "\"nodes\": [" +
                         nodes + "], \"linkages\": [" + links + "]}";
  // The name of the first file has a bad byte too, since it is written into both reports.
  std::vector<Finding> findings = mox::check::checkFiles(
      {input("name\xE9.json", pipeline), input("b", "{\"nodes\": [{\"id\": \"\xE9\"}]}")});
  // Asks for a good number of findings, because a report with few of them would be valid without
  // showing much.
  ASSERT_GT(findings.size(), 6u) << describe(findings);
  std::string json = mox::check::formatJson(findings);
  rapidjson::Document doc;
  // The flag makes RapidJSON check that strings are valid UTF-8; without it the parser would let
  // bad bytes pass and the test would prove nothing.
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str());
  EXPECT_FALSE(doc.HasParseError()) << "at " << doc.GetErrorOffset() << " of " << json;
  // SARIF too, fixes' replacements (the closest node ids) included.
  std::string sarif = mox::check::formatSarif(findings, {"/root", "/root"});
  // A document of its own, parsed with the same flag as the one above.
  rapidjson::Document log;
  log.Parse<rapidjson::kParseValidateEncodingFlag>(sarif.c_str());
  EXPECT_FALSE(log.HasParseError()) << "at " << log.GetErrorOffset() << " of " << sarif;
  for (const Finding& finding : findings)
    EXPECT_EQ(mox::check::firstBadUtf8(mox::check::formatText(finding)), std::string::npos)
        << mox::check::printableText(mox::check::formatText(finding));
}

} // namespace

// A value the property store refuses is reported with the key the library
// writes it to: each file is applied through the library, and every key the
// store refused must be the one the finding names.
TEST(CheckRulesTest, PropertyTooLongNamesTheKeyTheStoreRefuses) {
  // One byte more than the 91 that the message has to name, so this value by itself is already
  // refused.
  const std::string longText(92, '4');
  // Three ways to a refused write: a bypass type, a log level with "moxlogoff" set to 1, and an
  // entry of "moxlog_list" with it set to 0. Each text is made to cause a single refusal.
  const std::string files[] = {
      R"({"priority": {"nodes": {"bypass_list": [{"type": "total_enable", "enable": 1}, )"
      R"({"type": ")" +
          longText + R"(", "enable": 1}]}}})",
      R"({"priority": {"loglevel": {"log_list": [{"hal": ")" + longText +
          R"(", "moxlogoff": 1, "enable": 1}]}}})",
      R"({"priority": {"loglevel": {"log_list": [{"moxlogoff": 0, "enable": 1}], )"
      R"("moxlog_list": [{"bufferPool": ")" +
          longText + R"(", "enable": 1}]}}})",
  };
  // Outlives the loop; each pass writes its text to the same file name in it.
  moxtest::TempDir dir;
  for (const std::string& text : files) {
    SCOPED_TRACE(text);
    // Made anew for each text and before the parser writes anything. The count below relies on the
    // journal holding no refusal from an earlier pass.
    moxtest::PropertyJournal properties;
    mox::DummyParser parser;
    mox::priority_info_t info;
    // The record that is filled here is not looked at; what matters is which properties the
    // library writes while it applies the file.
    parser.parsePriorityFromFile(dir.write("propctrl.json", text), info);
    // The keys as the library itself wrote them, so the test needs no list of key names of its
    // own.
    std::vector<std::string> refused;
    for (const moxprop::Write& write : moxprop::journal())
      if (!write.accepted)
        refused.push_back(write.key);
    // Exactly one refusal, so that it is clear which key the finding has to name. An ASSERT, as
    // the key is read from the first entry below.
    ASSERT_EQ(refused.size(), 1u);

    // The same text goes to the checker directly, without the file on disk. Other findings are
    // allowed, so the wanted one is searched for by its rule.
    std::vector<Finding> findings = mox::check::checkFiles({input("propctrl.json", text)});
    auto tooLong = std::find_if(findings.begin(), findings.end(), [](const Finding& finding) {
      return finding.rule == "property-too-long";
    });
    ASSERT_NE(tooLong, findings.end());
    // The key is searched for with its quotes, so a longer key that merely contains this one does
    // not count as a match.
    EXPECT_NE(tooLong->message.find("\"" + refused[0] + "\""), std::string::npos)
        << tooLong->message;
    // The message must also state the limit, so that an author can see how much has to go.
    EXPECT_NE(tooLong->message.find("91 bytes"), std::string::npos) << tooLong->message;
  }
}
