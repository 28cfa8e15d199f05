/*
 * Checks how parseTargetFromFile turns a target file into an id and a list of name and value
 * pairs, what it logs, and what the parser's targetDoc keeps. Most checks reduce the record to
 * plain pairs with pairsOf and compare the whole list at once. The fixture's parser lives through
 * a whole test, so a second parse shows which values carry over; the round trip uses a fresh
 * parser to rule that out.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "moxparser/moxparser.h"
#include "parse_fixture.h"
#include "test_support.h"

namespace {

using moxtest::LogCapture;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// std::pair brings its own equality, so one EXPECT_EQ covers order, repeats and number of entries.
Pairs pairsOf(const mox::target_info_t& info) {
  Pairs pairs;
  for (const mox::targetlist_info_t& entry : info.TargetList)
    pairs.emplace_back(entry.name, entry.value);
  return pairs;
}

using TargetTest =
    moxtest::ParseFixture<mox::target_info_t, &mox::DummyParser::parseTargetFromFile>;

TEST_F(TargetTest, PairsStayTextsInFileOrder) {
  // The entries vary one thing each: the order of the two keys, a repeated name, a missing value,
  // a key in the wrong case and an empty object. Each still yields a pair, with an empty text for
  // whatever was not matched.
  mox::target_info_t info = parse(R"({"id": "board", "usecase": {"TargetList": [
      {"name": "count", "value": "0042"},
      {"name": "hdr", "value": "true"},
      {"value": "orphan", "name": "count"},
      {"name": "no_value"},
      {"name": "Value", "Value": "other case"},
      {}]}})");
  EXPECT_EQ(info.id, "board");
  // Values are never converted; a repeated name is one more pair.
  EXPECT_EQ(pairsOf(info), (Pairs{{"count", "0042"},
                                  {"hdr", "true"},
                                  {"count", "orphan"},
                                  {"no_value", ""},
                                  {"Value", ""},
                                  {"", ""}}));
}

// "id" is emptied before each file, the two data texts carry over, and pairs
// are appended to whatever the caller's record holds.
TEST_F(TargetTest, SecondFileEmptiesIdKeepsDataTextsAndAppendsPairs) {
  mox::target_info_t info;
  info.id = "caller";
  // Stands for content the caller had before; it must remain in front after every parse below.
  info.TargetList.push_back({"caller_name", "caller_value"});

  parseInto(R"({"DataLicense": "L1", "DataCopyright": "C1", "id": "first",
      "usecase": {"TargetList": [{"name": "a", "value": "1"}, {"name": "b", "value": "2"}]}})",
            info);
  EXPECT_EQ(info.id, "first");
  EXPECT_EQ(pairsOf(info), (Pairs{{"caller_name", "caller_value"}, {"a", "1"}, {"b", "2"}}));

  // The use case holds the key "TargetList" twice, and the entries of both lists are kept, c
  // before d. The file has no "id", which is what empties the one from the first file.
  parseInto(R"({"usecase": {"TargetList": [{"name": "c", "value": "3"}],
                            "TargetList": [{"name": "d", "value": "4"}]}})",
            info);
  EXPECT_EQ(info.id, "");
  EXPECT_EQ(
      pairsOf(info),
      (Pairs{{"caller_name", "caller_value"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}));
  EXPECT_EQ(parser_.targetDoc.DataLicense, "L1");
  EXPECT_EQ(parser_.targetDoc.DataCopyright, "C1");
  // The document starts over with each file and holds c and d only, while the record has grown to
  // five pairs.
  EXPECT_EQ(parser_.targetDoc.usecase.TargetList_.items.size(), 2u);

  // A file that cannot be read adds nothing and still empties the id.
  info.id = "caller";
  // The return value is 0 for a missing file too, so only the emptied id and document list show
  // that nothing was read.
  EXPECT_EQ(parser_.parseTargetFromFile(dir_.path() + "/absent.json", info), 0);
  EXPECT_EQ(info.id, "");
  EXPECT_EQ(info.TargetList.size(), 5u);
  EXPECT_EQ(parser_.targetDoc.DataLicense, "L1");
  EXPECT_TRUE(parser_.targetDoc.usecase.TargetList_.items.empty());
}

TEST_F(TargetTest, ContentWrappedInAnOuterKeyBindsNothing) {
  struct Case {
    const char* label;
    const char* text;
    const char* id;
    Pairs pairs;
  };
  // Only a key at its expected level is bound. In the third row the id is at the root and is read,
  // while the list beside the use case is passed over.
  const Case cases[] = {
      {"wrapped as Target",
       R"({"Target": {"DataLicense": "X", "id": "t", "usecase": {"TargetList": [{"name": "n"}]}}})",
       "",
       {}},
      // The plugin file's shape is no target file.
      {"wrapped as Plugin",
       R"({"Plugin": {"DataLicense": "X", "id": "t", "usecase": {"TargetList": [{"name": "n"}]}}})",
       "",
       {}},
      {"pairs beside the usecase", R"({"id": "t", "TargetList": [{"name": "n"}]})", "t", {}},
      {"top level",
       R"({"id": "t", "usecase": {"TargetList": [{"name": "n", "value": "v"}]}})",
       "t",
       {{"n", "v"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Seeds the shared parser so that the checks mean something: a bound "X" would replace "L1",
    // and an id that was not emptied would still read "earlier".
    parse(R"({"DataLicense": "L1", "id": "earlier"})");
    LogCapture log(1);
    mox::target_info_t info = parse(c.text);
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(pairsOf(info), c.pairs);
    EXPECT_EQ(parser_.targetDoc.DataLicense, "L1");
    // Keys that bind to nothing are not reported as errors.
    EXPECT_EQ(log.failures(), std::vector<std::string>{});
  }
}

TEST_F(TargetTest, LogsTheIdAndEachPairAtLevelFour) {
  LogCapture log;
  parse(R"({"id": "board", "usecase": {"TargetList": [
      {"name": "camera.count", "value": "3"}, {"name": "no_value"}]}})");

  std::vector<std::string> texts = log.texts();
  // The loop uses one index for both lists. That works only if texts() left no line out, so equal
  // sizes are required first.
  ASSERT_EQ(texts.size(), log.lines().size());
  std::vector<std::string> conversion;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(log.lines()[i].level, 4) << texts[i];
    EXPECT_EQ(log.lines()[i].tag, "DummyParser") << texts[i];
    // Sets aside the trace of the file's text, after its level and tag have been checked like the
    // others.
    if (texts[i].find("readfile jsonstring") == std::string::npos)
      conversion.push_back(texts[i]);
  }
  // The last text ends in a blank, because an empty value is logged as nothing after it.
  EXPECT_EQ(conversion, (std::vector<std::string>{
                            "parseTargetFromFile: target_info.id board",
                            "parseTargetFromFile: targetlist.name camera.count, targetlist.value 3",
                            "parseTargetFromFile: targetlist.name no_value, targetlist.value ",
                        }));
}

TEST_F(TargetTest, DocumentWritesEveryKeyInOrderAndReadsBackIntoTheSameRecord) {
  // Keys out of order and unknown keys at every level.
  const std::string source = R"({"usecase": {"TargetList": [
      {"value": "arm64-v8a", "name": "platform", "unit": "none"}, {"name": "empty"}],
      "Plugin_list": []}, "id": "board", "extra": 1, "DataCopyright": "C", "DataLicense": "L"})";
  mox::target_info_t first;
  parseInto(source, first);

  const std::string written = parser_.targetDoc.ToJson();
  EXPECT_TRUE(mox::checkJsonText(written).ok());
  // The unknown keys "unit", "Plugin_list" and "extra" are dropped, the known ones come out in a
  // fixed order, and the entry without a value gets an empty one.
  EXPECT_EQ(written, R"({"DataLicense":"L","DataCopyright":"C","id":"board","usecase":{)"
                     R"("TargetList":[{"name":"platform","value":"arm64-v8a"},)"
                     R"({"name":"empty","value":""}]}})");

  mox::DummyParser fresh;
  mox::target_info_t second;
  ASSERT_EQ(fresh.parseTargetFromFile(dir_.write("written.json", written), second), 0);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(pairsOf(second), pairsOf(first));
  EXPECT_EQ(fresh.targetDoc.ToJson(), written);
}

TEST(TargetExamples, BundledTargetParsesCleanly) {
  mox::DummyParser parser;
  LogCapture log(1);
  mox::target_info_t info;
  ASSERT_EQ(parser.parseTargetFromFile(moxtest::examplesDir() + "/target.json", info), 0);
  EXPECT_EQ(info.id, "ref_board_v2");
  // Has to stop the test on a mismatch, as front() below is undefined on an empty list.
  ASSERT_EQ(info.TargetList.size(), 14u);
  std::set<std::string> names;
  for (const mox::targetlist_info_t& entry : info.TargetList) {
    // insert() reports false in second when the name is already there. The parser itself accepts
    // repeated names; this is a demand on the bundled file only.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
    EXPECT_FALSE(entry.value.empty()) << entry.name;
  }
  EXPECT_EQ(info.TargetList.front().name, "platform");
  EXPECT_EQ(log.failures(), std::vector<std::string>{});
}

} // namespace
