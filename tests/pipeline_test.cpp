/*
 * Checks how pipeline JSON files become pipeline_info_t records and how a bound Pipelie document
 * is written back. The fixture writes text to a scratch file and runs it through
 * parsePipelineFromFile, which binds into the parser's pipelineDoc and then fills the caller's
 * record. Two kinds of state matter: the parser's texts survive from one file to the next, and a
 * reused record gains nodes and links while its name, stream and root nodes are replaced. The
 * remaining tests cover repeated keys, the fixed order of written keys and a full round trip.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "moxparser/moxparser.h"
#include "test_support.h"

namespace {

using moxtest::describe;
using moxtest::LogCapture;
using moxtest::TempDir;

// A parser and a scratch folder for pipeline files.
class PipelineParse : public ::testing::Test {
protected:
  // The record is new on each call but the parser is not, so texts from an earlier call in the
  // same test can still appear in the result.
  mox::pipeline_info_t parse(const std::string& text) {
    mox::pipeline_info_t info;
    parseInto(text, info);
    return info;
  }
  // The same file name is used for each call, so an earlier file's content is replaced. Use this
  // form to parse several files into one record.
  void parseInto(const std::string& text, mox::pipeline_info_t& info) {
    EXPECT_EQ(parser_.parsePipelineFromFile(dir_.write("pipeline.json", text), info), 0);
  }

  // GoogleTest creates a new fixture object for each test, so the folder and the parser's document
  // are shared within a test but not between tests.
  TempDir dir_;
  mox::DummyParser parser_;
};

// The first node has no "inputs" and the second has three inputs but one output, which makes the
// counts in the log lines easy to tell apart. The second link starts at a node that the file does
// not define.
const char kPreview[] = R"({"DataLicense":"L","DataCopyright":"C","name":"preview","stream":"s0",
  "rootNodes":["sensor","isp"],
  "nodes":[{"type":"sensor","id":"sensor","outputs":["out"]},
           {"type":"isp","id":"isp","node_major":258,"inputs":["a","b","c"],"outputs":["y"],
            "priv":{"mode":2}}],
  "linkages":[{"from":{"name":"sensor","port":"out"},"to":{"name":"isp","port":"a"}},
              {"from":{"name":"ghost","port":"p"},"to":{"name":"isp","port":"nowhere"}}]})";

TEST_F(PipelineParse, ConvertsEveryKeyOfTheFile) {
  LogCapture log;
  mox::pipeline_info_t info = parse(kPreview);
  EXPECT_EQ(info.name, "preview");
  EXPECT_EQ(info.stream, "s0");
  EXPECT_EQ(info.rootNodes, (std::vector<std::string>{"sensor", "isp"}));
  ASSERT_EQ(info.nodes.size(), 2u);
  EXPECT_EQ(info.nodes[1].node_major, 2);
  EXPECT_EQ(info.nodes[1].priv.object.at("mode").int_value, 2);
  // Each record must match what makeNodeInfo gives for the bound entry, so nodes in a pipeline
  // follow the same rules as those in a node file: 258 becomes 2 here too.
  for (std::size_t i = 0; i < 2; ++i) {
    auto it = parser_.pipelineDoc.nodes.items.begin();
    std::advance(it, i);
    EXPECT_EQ(describe(info.nodes[i]), describe(mox::makeNodeInfo(*it)));
  }
  ASSERT_EQ(info.linkages.size(), 2u);
  EXPECT_EQ(describe(info.linkages[0]), "sensor:out->isp:a");
  // Links to nodes that are not in the pipeline pass through as they are.
  EXPECT_EQ(describe(info.linkages[1]), "ghost:p->isp:nowhere");

  // Only the node lines are kept, because the capture also holds whatever else the parser logs
  // while reading the file.
  std::vector<std::string> nodeLines;
  for (const std::string& text : log.texts())
    if (text.find("node size") != std::string::npos)
      nodeLines.push_back(text);
  EXPECT_EQ(nodeLines, (std::vector<std::string>{"parsePipelineFromFile: pipe sensor node size 0 0",
                                                 "parsePipelineFromFile: pipe isp node size 3 3"}));
  EXPECT_TRUE(log.failures().empty());
}

TEST_F(PipelineParse, ArraysStartAfreshWhileTextsCarryOverFromThePreviousFile) {
  // The result is dropped on purpose; this call only fills the parser's document with values that
  // the next file may inherit.
  parse(kPreview);
  mox::pipeline_info_t second = parse(R"({"Name":"other","rootNodes":["r"],
      "nodes":[{"id":"n"}],"linkages":[{"from":{"name":"n","port":"o"}}]})");
  EXPECT_EQ(second.name, "preview"); // "Name" is not "name"
  EXPECT_EQ(second.stream, "s0");
  EXPECT_EQ(second.rootNodes, std::vector<std::string>{"r"});
  ASSERT_EQ(second.nodes.size(), 1u);
  EXPECT_EQ(second.nodes[0].id, "n");
  ASSERT_EQ(second.linkages.size(), 1u);
  // The link has no "to": its end is empty, the link is still there.
  EXPECT_EQ(describe(second.linkages[0]), "n:o->:");
  EXPECT_EQ(parser_.pipelineDoc.DataLicense, "L");
  EXPECT_EQ(parser_.pipelineDoc.DataCopyright, "C");

  // A missing file binds nothing: the arrays are empty, the texts remain.
  LogCapture log;
  mox::pipeline_info_t missing;
  // Preset so that the empty rootNodes below shows that the caller's entries are replaced even
  // when there is nothing to put in their place.
  missing.rootNodes = {"callers"};
  EXPECT_EQ(parser_.parsePipelineFromFile(dir_.path() + "/absent.json", missing), 0);
  // The record was never given a name, so "preview" can only come from the parser's document, two
  // files back.
  EXPECT_EQ(missing.name, "preview");
  EXPECT_EQ(missing.stream, "s0");
  EXPECT_TRUE(missing.rootNodes.empty());
  EXPECT_TRUE(missing.nodes.empty());
  EXPECT_TRUE(missing.linkages.empty());
  EXPECT_EQ(log.failures().size(), 2u); // the file and the empty text
}

TEST_F(PipelineParse, TheSameRecordGainsNodesAndLinksButHasItsTextsReplaced) {
  // Every part of the record is preset with a caller's value, so each one shows whether it is kept
  // or replaced.
  mox::pipeline_info_t info;
  info.rootNodes = {"callers"};
  info.nodes.resize(1);
  info.nodes[0].id = "callers";
  // All four texts are alike, so the entry does not depend on the order of the fields in
  // link_info_t.
  info.linkages.push_back({"c", "c", "c", "c"});
  parseInto(kPreview, info);
  parseInto(R"({"name":"capture","stream":"s1","rootNodes":["jpeg"],
      "nodes":[{"id":"jpeg"}],"linkages":[{"from":{"name":"isp"},"to":{"name":"jpeg"}}]})",
            info);
  EXPECT_EQ(info.name, "capture");
  EXPECT_EQ(info.stream, "s1");
  // Root nodes are replaced as a whole: neither the caller's entry nor the two from kPreview
  // remain.
  EXPECT_EQ(info.rootNodes, std::vector<std::string>{"jpeg"});
  std::vector<std::string> ids;
  for (const mox::node_info_t& node : info.nodes)
    ids.push_back(node.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"callers", "sensor", "isp", "jpeg"}));
  std::vector<std::string> links;
  for (const mox::link_info_t& link : info.linkages)
    links.push_back(describe(link));
  // One link from the caller, two from the first file and one from the second, in that order. The
  // last link names no ports, so both are empty.
  EXPECT_EQ(links, (std::vector<std::string>{"c:c->c:c", "sensor:out->isp:a",
                                             "ghost:p->isp:nowhere", "isp:->jpeg:"}));
}

TEST_F(PipelineParse, RepeatedArrayKeysCollectInDocumentOrder) {
  // "linkages" and "rootNodes" each occur twice. Unlike repeated names inside "priv", where the
  // first wins, a repeated array key here adds its items to those already read from the same file.
  mox::pipeline_info_t info = parse(R"({"linkages":[{"from":{"name":"a"}}],"rootNodes":["r1"],
      "nodes":[{"id":"n1"},{"id":"n1"}],"linkages":[{"from":{"name":"b"}},{"from":{"name":"c"}}],
      "rootNodes":["r2"]})");
  std::vector<std::string> from;
  for (const mox::link_info_t& link : info.linkages)
    from.push_back(link.from_name);
  EXPECT_EQ(from, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(info.rootNodes, (std::vector<std::string>{"r1", "r2"}));
  // Duplicate node entries give duplicate records.
  ASSERT_EQ(info.nodes.size(), 2u);
  EXPECT_EQ(describe(info.nodes[0]), describe(info.nodes[1]));
}

TEST(PipelineWriting, WritesRootNodesBeforeNodesAndEveryKeyEvenWhenEmpty) {
  Pipelie empty;
  EXPECT_EQ(empty.ToJson(), R"({"DataLicense":"","DataCopyright":"","name":"","stream":"",)"
                            R"("rootNodes":[],"nodes":[],"linkages":[]})");
  Pipelie doc;
  // The keys are given out of order, both at the top level and inside the link, so the text
  // expected below shows that the output order comes from the document type and not from the
  // input.
  JsonHelper::FromJson(&doc, R"({"linkages":[{"to":{"port":"p","name":"b"},"from":{"name":"a"}}],
      "nodes":[{"id":"n","priv":[1]}],"rootNodes":["r"],"stream":"s","name":"x"})");
  EXPECT_EQ(doc.ToJson(),
            R"({"DataLicense":"","DataCopyright":"","name":"x","stream":"s","rootNodes":["r"],)"
            R"("nodes":[{"type":"","id":"n","vendor":"","node_major":0,"node_minor":0,)"
            R"("data_major":0,"data_minor":0,"inputs":[],"outputs":[],"priv":[1]}],)"
            R"("linkages":[{"from":{"name":"a","port":""},"to":{"name":"b","port":"p"}}]})");
}

TEST_F(PipelineParse, WritingABoundDocumentAndParsingItAgainGivesTheSameRecord) {
  // Combines input that could change on the way through: escaped text, a zero character inside a
  // root node name, versions beyond one byte, an integer too large for a signed 64-bit value, a
  // link with no ends and one with only a port.
  const std::string rich = R"({"DataLicense":"\u00e9\ud83d\ude00","name":"n \"q\"","stream":"s",
    "rootNodes":["a","","c\u0000d"],
    "nodes":[{"type":"t","id":"a","vendor":"v","node_major":300,"node_minor":-3,"data_major":1,
              "data_minor":2147483647,"inputs":["x","y"],"outputs":["z"],
              "priv":{"list":[1,2.5,"s",true,null,[],{}],"obj":{"k":{"k":-18}},"big":18446744073709551615}},
             {"id":"b","priv":0.125},{"id":"c"}],
    "linkages":[{"from":{"name":"a","port":"z"},"to":{"name":"b","port":"x"}},{},
                {"to":{"port":"only"}}]})";
  mox::pipeline_info_t original = parse(rich);
  ASSERT_EQ(original.nodes.size(), 3u);
  std::string written = parser_.pipelineDoc.ToJson();
  ASSERT_TRUE(mox::checkJsonText(written).ok()) << written;

  // A new parser, so that a key lost in writing comes back empty instead of being filled in from
  // the first document.
  mox::DummyParser fresh;
  mox::pipeline_info_t again;
  fresh.parsePipelineFromFile(dir_.write("written.json", written), again);
  EXPECT_EQ(describe(again), describe(original));
  for (std::size_t i = 0; i < original.nodes.size(); ++i)
    EXPECT_TRUE(again.nodes[i].priv == original.nodes[i].priv) << i;
  // Besides the records, the text has to settle: writing the document that was read back gives the
  // same bytes again.
  EXPECT_EQ(fresh.pipelineDoc.ToJson(), written);
}

} // namespace
