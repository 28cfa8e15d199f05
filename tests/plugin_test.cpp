/*
 * Checks how plugin JSON files become plugin_info_t records, from the "Plugin" wrapper down to the
 * single cases in "Plugin_list". The shared ParseFixture runs text through
 * DummyParser::parsePluginFromFile, and the tests then look at the caller's record, the parser's
 * pluginDoc and the log. Across files the id starts empty each time, the two data texts stay in
 * the document, and cases are appended to the caller's record. The last test reads the bundled
 * example files and matches the plugin's cases against the node catalogue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "moxparser/moxparser.h"
#include "parse_fixture.h"
#include "test_support.h"

namespace {

using moxtest::LogCapture;

// Keeps the order and any duplicates, so comparing the result also checks the number of cases and
// their sequence.
std::vector<std::string> caseNames(const mox::plugin_info_t& info) {
  std::vector<std::string> names;
  for (const mox::pluginCase_info_t& entry : info.Plugin_list)
    names.push_back(entry.name);
  return names;
}

// Compares field by field with EXPECT, so one failure does not hide the others and each message
// names the field. A field added to pluginCase_info_t has to be added here too, or its differences
// go unnoticed.
void expectSameCase(const mox::pluginCase_info_t& actual, const mox::pluginCase_info_t& expected) {
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.type, expected.type);
  EXPECT_EQ(actual.pipetype, expected.pipetype);
  EXPECT_EQ(actual.bufType, expected.bufType);
  EXPECT_EQ(actual.need_return, expected.need_return);
  EXPECT_EQ(actual.copy_num, expected.copy_num);
  EXPECT_EQ(actual.src_node, expected.src_node);
  EXPECT_EQ(actual.dst_node, expected.dst_node);
  EXPECT_EQ(actual.dst_port, expected.dst_port);
  EXPECT_EQ(actual.plugin_nodes, expected.plugin_nodes);
}

using PluginTest =
    moxtest::ParseFixture<mox::plugin_info_t, &mox::DummyParser::parsePluginFromFile>;

TEST_F(PluginTest, EveryKeyOfACaseReachesItsOwnField) {
  mox::plugin_info_t info = parse(R"({"Plugin": {"id": "p", "usecase": {"Plugin_list": [
      {"name": "n", "type": "t", "pipetype": "pt", "bufType": 3, "need_return": 5,
       "copy_num": 7, "src_node": "sn", "dst_node": "dn", "dst_port": "dp",
       "plugin_nodes": ["a", "b", "a"]},
      {}]}}})");
  ASSERT_EQ(info.Plugin_list.size(), 2u);
  // The expected case is filled by position, so its values follow the order in which the struct
  // declares its fields. The numbers 3, 5 and 7 and the texts all differ, so two swapped fields
  // cannot pass. The repeated "a" shows that plugin_nodes keeps duplicates.
  expectSameCase(info.Plugin_list[0], {"n", "t", "pt", 3, 5, 7, "sn", "dn", "dp", {"a", "b", "a"}});
  // A case without keys is still a case, with every field empty or 0.
  expectSameCase(info.Plugin_list[1], {});
}

TEST_F(PluginTest, BufTypeKeyIsCaseSensitive) {
  struct Case {
    const char* members;
    int bufType;
  };
  // Only the exact spelling counts; another case or a trailing space leaves the field at 0. In the
  // last entry the other spellings stand before and after the right one, and neither changes its
  // 9.
  const Case cases[] = {
      {R"("bufType": 9)", 9},
      {R"("buftype": 9)", 0},
      {R"("BufType": 9)", 0},
      {R"("bufType ": 9)", 0},
      {R"("buftype": 8, "bufType": 9, "BUFTYPE": 7)", 9},
  };
  std::string list;
  // All the variants go into one file as separate cases, in table order, so index i in the result
  // belongs to row i of the table.
  for (const Case& c : cases)
    list += std::string(list.empty() ? "" : ", ") + "{" + c.members + "}";
  mox::plugin_info_t info = parse(R"({"Plugin": {"usecase": {"Plugin_list": [)" + list + "]}}}");

  // Stops the test on a wrong count, since the loop below indexes Plugin_list by the size of the
  // table.
  ASSERT_EQ(info.Plugin_list.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(info.Plugin_list[i].bufType, cases[i].bufType) << cases[i].members;
}

// "id" is emptied before each file, the two data texts carry over, and cases
// are appended to whatever the caller's record holds.
TEST_F(PluginTest, SecondFileEmptiesIdKeepsDataTextsAndAppendsCases) {
  // The record starts with an id and a case of its own, so the test shows that the id is
  // overwritten and the case is kept.
  mox::plugin_info_t info;
  info.id = "caller";
  info.Plugin_list.push_back({});
  info.Plugin_list.back().name = "caller_case";

  parseInto(R"({"Plugin": {"DataLicense": "L1", "DataCopyright": "C1", "id": "first",
      "usecase": {"Plugin_list": [{"name": "a"}, {"name": "b"}]}}})",
            info);
  EXPECT_EQ(info.id, "first");
  EXPECT_EQ(caseNames(info), (std::vector<std::string>{"caller_case", "a", "b"}));

  // A second "Plugin_list" in the same section adds its cases after the first's.
  parseInto(R"({"Plugin": {"usecase": {"Plugin_list": [{"name": "c"}],
                                       "Plugin_list": [{"name": "d"}]}}})",
            info);
  // This file has no "id", and neither "first" from the file before nor the record's old value
  // survives.
  EXPECT_EQ(info.id, "");
  EXPECT_EQ(caseNames(info), (std::vector<std::string>{"caller_case", "a", "b", "c", "d"}));
  EXPECT_EQ(parser_.pluginDoc.Plugin_.DataLicense, "L1");
  EXPECT_EQ(parser_.pluginDoc.Plugin_.DataCopyright, "C1");
  // The document holds just the two cases of the latest file, while the caller's record has
  // reached five: one of its own, two from the first file and two from this one.
  EXPECT_EQ(parser_.pluginDoc.Plugin_.usecase.Plugin_list_.items.size(), 2u);

  // A file that cannot be read adds nothing and still empties the id.
  info.id = "caller";
  // The return value is 0 even though the file does not exist, so a caller cannot detect a missing
  // file from it.
  EXPECT_EQ(parser_.parsePluginFromFile(dir_.path() + "/absent.json", info), 0);
  EXPECT_EQ(info.id, "");
  EXPECT_EQ(info.Plugin_list.size(), 5u);
  EXPECT_EQ(parser_.pluginDoc.Plugin_.DataLicense, "L1");
  // The case list of the document is emptied although nothing was read, which is why no old cases
  // are appended to the record a second time.
  EXPECT_TRUE(parser_.pluginDoc.Plugin_.usecase.Plugin_list_.items.empty());
}

TEST_F(PluginTest, OnlyTheContentOfThePluginObjectBinds) {
  struct Case {
    const char* label;
    const char* text;
    const char* id;
    std::vector<std::string> cases;
  };
  // The first three rows place data where it must not be picked up: without the wrapper, under a
  // wrapper in lower case, and beside the wrapper. In the third row the id still binds because it
  // is inside "Plugin", but the case next to it does not.
  const Case cases[] = {
      {"no wrapper",
       R"({"DataLicense": "X", "id": "flat", "usecase": {"Plugin_list": [{"name": "x"}]}})",
       "",
       {}},
      {"lower-case wrapper",
       R"({"plugin": {"DataLicense": "X", "id": "low", "usecase": {"Plugin_list": [{"name": "x"}]}}})",
       "",
       {}},
      {"usecase beside the wrapper",
       R"({"Plugin": {"id": "w"}, "usecase": {"Plugin_list": [{"name": "x"}]}})",
       "w",
       {}},
      {"wrapper without usecase", R"({"Plugin": {"id": "bare"}})", "bare", {}},
      {"wrapper",
       R"({"Plugin": {"id": "ok", "usecase": {"Plugin_list": [{"name": "x"}]}}})",
       "ok",
       {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Gives the parser an id and a licence before each row. An expected id of "" then proves that
    // "earlier" was cleared, and "L1" proves that the licence was neither cleared nor replaced by
    // "X".
    parse(R"({"Plugin": {"DataLicense": "L1", "id": "earlier"}})");
    LogCapture log(1);
    mox::plugin_info_t info = parse(c.text);
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(caseNames(info), c.cases);
    // A top-level "DataLicense" is not the plugin's.
    EXPECT_EQ(parser_.pluginDoc.Plugin_.DataLicense, "L1");
    // Keys that match nothing are passed over without being logged as a failure, so a misplaced
    // wrapper gives an empty record and no message.
    EXPECT_EQ(log.failures(), std::vector<std::string>{});
  }
}

TEST_F(PluginTest, LogsTheIdAndEachCaseNameAtLevelFive) {
  LogCapture log;
  parse(R"({"Plugin": {"id": "cam_plugin", "usecase": {"Plugin_list": [
      {"name": "alpha"}, {"name": "beta"}, {"type": "unnamed"}]}}})");

  std::vector<std::string> texts = log.texts();
  // The loop reads texts and lines by the same index, so their sizes have to agree first.
  ASSERT_EQ(texts.size(), log.lines().size());
  std::vector<std::string> conversion;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The line that repeats the file's text is left out, so the level and tag checks apply only to
    // the lines about the conversion.
    if (texts[i].find("readfile jsonstring") != std::string::npos)
      continue;
    conversion.push_back(texts[i]);
    EXPECT_EQ(log.lines()[i].level, 5) << texts[i];
    EXPECT_EQ(log.lines()[i].tag, "DummyParser") << texts[i];
  }
  // The id comes first, then one line per case in file order. The third case has no name but still
  // gets a line, which ends in the space after the label.
  EXPECT_EQ(conversion, (std::vector<std::string>{
                            "parsePluginFromFile: plugin_info.id cam_plugin",
                            "parsePluginFromFile: PluginCaseinfo.name alpha",
                            "parsePluginFromFile: PluginCaseinfo.name beta",
                            "parsePluginFromFile: PluginCaseinfo.name ",
                        }));
}

TEST_F(PluginTest, DocumentWritesEveryKeyInOrderAndReadsBackIntoTheSameRecord) {
  // Keys out of order and unknown keys at every level.
  const std::string source = R"({"extra": true, "Plugin": {"usecase": {"Plugin_list": [
      {"plugin_nodes": ["mfnr", "mfnr"], "dst_port": "raw_in", "dst_node": "hdr_fusion",
       "src_node": "sensor_frontend", "copy_num": 6, "need_return": 1, "bufType": 2,
       "pipetype": "capture", "type": "algo", "name": "night", "more": [1]},
      {"name": "empty"}], "other": {}},
      "id": "pp", "DataCopyright": "C", "DataLicense": "L"}})";
  mox::plugin_info_t first;
  // The caller's record is new here, so it holds exactly the cases of this file and can be
  // compared with the second one by index.
  parseInto(source, first);

  const std::string written = parser_.pluginDoc.ToJson();
  EXPECT_TRUE(mox::checkJsonText(written).ok());
  // The written keys follow a fixed order whatever the input order was. The unknown keys "extra",
  // "other" and "more" are gone, and the case that had only a name is written with all its keys,
  // empty or 0.
  EXPECT_EQ(written,
            R"({"Plugin":{"DataLicense":"L","DataCopyright":"C","id":"pp","usecase":{)"
            R"("Plugin_list":[{"name":"night","type":"algo","pipetype":"capture","bufType":2,)"
            R"("need_return":1,"copy_num":6,"src_node":"sensor_frontend","dst_node":"hdr_fusion",)"
            R"("dst_port":"raw_in","plugin_nodes":["mfnr","mfnr"]},{"name":"empty","type":"",)"
            R"("pipetype":"","bufType":0,"need_return":0,"copy_num":0,"src_node":"",)"
            R"("dst_node":"","dst_port":"","plugin_nodes":[]}]}}})");

  // Reading the output with a new parser keeps the data texts of the first document from hiding a
  // key that was not written.
  mox::DummyParser fresh;
  mox::plugin_info_t second;
  ASSERT_EQ(fresh.parsePluginFromFile(dir_.write("written.json", written), second), 0);
  EXPECT_EQ(second.id, first.id);
  // The sizes must match before the loop, which indexes both lists with the same i.
  ASSERT_EQ(second.Plugin_list.size(), first.Plugin_list.size());
  for (std::size_t i = 0; i < first.Plugin_list.size(); ++i)
    expectSameCase(second.Plugin_list[i], first.Plugin_list[i]);
  // The record has no data texts to compare here, so comparing the documents' text is what covers
  // "DataLicense" and "DataCopyright".
  EXPECT_EQ(fresh.pluginDoc.ToJson(), written);
}

TEST(PluginExamples, BundledPluginParsesCleanlyAndHooksOntoCatalogueNodes) {
  const std::string dir = moxtest::examplesDir();
  mox::DummyParser parser;
  LogCapture log(1);

  std::vector<mox::node_info_t> catalogue;
  // The catalogue is read first because the plugin's cases refer to its nodes by id.
  parser.parseDefaultNodesFromFile(dir + "/nodes.json", catalogue);
  // Maps each node id to its input ports. If an id occurred twice, the later node's ports would
  // replace the earlier ones.
  std::map<std::string, std::vector<std::string>> inputsOf;
  for (const mox::node_info_t& node : catalogue)
    inputsOf[node.id] = node.inputs;

  mox::plugin_info_t info;
  ASSERT_EQ(parser.parsePluginFromFile(dir + "/plugin.json", info), 0);
  EXPECT_EQ(info.id, "mox_postprocess");
  // The names are compared in file order, so adding, removing or moving a case in the example file
  // means changing this list as well.
  EXPECT_EQ(caseNames(info),
            (std::vector<std::string>{"face_beauty", "scene_detect", "night_mfnr", "hdr_merge",
                                      "watermark", "video_stabilizer"}));
  for (const mox::pluginCase_info_t& entry : info.Plugin_list) {
    SCOPED_TRACE(entry.name);
    // The source only has to exist in the catalogue, because a case names no source port. For the
    // destination, the port is checked too.
    EXPECT_EQ(inputsOf.count(entry.src_node), 1u) << entry.src_node;
    // ASSERT is needed here: operator[] on the next line would insert an empty entry for an
    // unknown id, and the port check would then fail with a misleading message.
    ASSERT_EQ(inputsOf.count(entry.dst_node), 1u) << entry.dst_node;
    const std::vector<std::string>& ports = inputsOf[entry.dst_node];
    // The destination port has to be one of that node's inputs; an output of the same name would
    // not do.
    EXPECT_NE(std::find(ports.begin(), ports.end(), entry.dst_port), ports.end()) << entry.dst_port;
    EXPECT_FALSE(entry.plugin_nodes.empty());
  }
  // Covers both files, since the capture was started before the catalogue was read.
  EXPECT_EQ(log.failures(), std::vector<std::string>{});
}

} // namespace
