// The parse operations bind straight from the JSON reader; these are the
// inputs where that road could part from the DOM road of FromJson: every
// error the reader reports (with its offset), nesting at and past the limit,
// NUL bytes, values of the wrong type, and what an invalid file must leave
// behind.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "mox_log.h"
#include "moxparser/moxparser.h"
#include "record_equality.h"
#include "test_support.h"

namespace {

using moxtest::LogCapture;
using moxtest::TempDir;

std::string loadFailed(int code, const char* message, std::size_t offset) {
  return "FromJson: Json Load Failed: [Error Code: " + std::to_string(code) + "] " + message +
         " at " + std::to_string(offset);
}

// A catalogue whose texts and one node every failing file below must leave
// as they are (the texts) or empty (the nodes).
const char kPrevious[] = R"({"DataLicense":"L","DataCopyright":"C","nodes":[{"id":"kept"}]})";

struct ErrorCase {
  const char* text;
  rapidjson::ParseErrorCode code;
  std::size_t offset;
};

// Each error after some binding has happened: the texts and a node entry.
// kParseErrorStringInvalidEncoding and kParseErrorUnspecificSyntaxError are
// not reported with the default flags; kParseErrorTermination is the
// nesting limit (below).
const ErrorCase kErrors[] = {
    {"", rapidjson::kParseErrorDocumentEmpty, 0},
    {"  \n ", rapidjson::kParseErrorDocumentEmpty, 4},
    {R"({"DataLicense":"new","nodes":[{"id":"a"}]} x)",
     rapidjson::kParseErrorDocumentRootNotSingular, 43},
    {R"({"DataLicense":"new","nodes":[{"id":"a"},tru]})", rapidjson::kParseErrorValueInvalid, 44},
    {R"({"DataLicense":"new","nodes":[{"id":"a",1:2}]})", rapidjson::kParseErrorObjectMissName, 40},
    {R"({"DataLicense":"new","nodes":[{"id" "a"}]})", rapidjson::kParseErrorObjectMissColon, 36},
    {R"({"DataLicense":"new","nodes":[{"id":"a" "x"}]})",
     rapidjson::kParseErrorObjectMissCommaOrCurlyBracket, 40},
    {R"({"DataLicense":"new","nodes":[{"id":"a"} {}]})",
     rapidjson::kParseErrorArrayMissCommaOrSquareBracket, 41},
    {R"({"DataLicense":"new","nodes":[{"id":"\u00zz"}]})",
     rapidjson::kParseErrorStringUnicodeEscapeInvalidHex, 37},
    {R"({"DataLicense":"new","nodes":[{"id":"\ud800x"}]})",
     rapidjson::kParseErrorStringUnicodeSurrogateInvalid, 37},
    {R"({"DataLicense":"new","nodes":[{"id":"\q"}]})", rapidjson::kParseErrorStringEscapeInvalid,
     37},
    {R"({"DataLicense":"new","nodes":[{"id":"abc)", rapidjson::kParseErrorStringMissQuotationMark,
     40},
    {R"({"DataLicense":"new","nodes":[{"priv":{"a":[1e400]}}]})",
     rapidjson::kParseErrorNumberTooBig, 44},
    {R"({"DataLicense":"new","nodes":[{"priv":1.}]})", rapidjson::kParseErrorNumberMissFraction,
     40},
    {R"({"DataLicense":"new","nodes":[{"priv":1e}]})", rapidjson::kParseErrorNumberMissExponent,
     40},
};

class FastBinding : public ::testing::Test {
protected:
  // Parses a catalogue file; the lines logged at level 1.
  std::vector<std::string> parseNodes(const std::string& text) {
    LogCapture log;
    parser_.parseDefaultNodesFromFile(dir_.write("nodes.json", text), nodes_);
    return log.failures();
  }

  TempDir dir_;
  mox::DummyParser parser_;
  std::vector<mox::node_info_t> nodes_;
};

TEST_F(FastBinding, EveryReaderErrorIsLoggedWithItsOffsetAndBindsNothing) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.text);
    // The offsets are rapidjson's own.
    rapidjson::Document reference;
    reference.Parse(c.text);
    ASSERT_EQ(reference.GetParseError(), c.code);
    ASSERT_EQ(reference.GetErrorOffset(), c.offset);

    parseNodes(kPrevious);
    nodes_.clear();
    EXPECT_EQ(parseNodes(c.text), (std::vector<std::string>{loadFailed(
                                      c.code, rapidjson::GetParseError_En(c.code), c.offset)}));
    EXPECT_TRUE(nodes_.empty());
    EXPECT_TRUE(parser_.nodesDoc.nodes.items.empty());
    EXPECT_EQ(parser_.nodesDoc.DataLicense, "L");
    EXPECT_EQ(parser_.nodesDoc.DataCopyright, "C");
  }
}

TEST_F(FastBinding, NestingIsRefusedPastTheLimitOnly) {
  // The root object, "nodes" and the node entry are three levels; "priv"
  // takes the rest.
  auto nested = [](int levels) {
    return R"({"DataLicense":"new","nodes":[{"priv":)" + std::string(levels - 3, '[') +
           std::string(levels - 3, ']') + "}]}";
  };
  auto depthOf = [](const mox::parser_data_t& priv) {
    int depth = 0;
    for (const mox::parser_data_t* tree = &priv; !tree->array.empty(); tree = &tree->array[0])
      ++depth;
    return depth;
  };
  // The second time every level is bound over the previous file's tree in
  // its place, a thousand frames deep.
  for (int time = 0; time < 2; ++time) {
    nodes_.clear();
    EXPECT_TRUE(parseNodes(nested(mox::kMaxJsonDepth)).empty());
    ASSERT_EQ(nodes_.size(), 1u);
    EXPECT_EQ(depthOf(nodes_[0].priv), mox::kMaxJsonDepth - 4); // the innermost array is empty
  }

  parseNodes(kPrevious);
  nodes_.clear();
  const std::string tooDeep = nested(mox::kMaxJsonDepth + 1);
  const std::size_t offset = tooDeep.find('[', 30) + mox::kMaxJsonDepth - 3 + 1;
  EXPECT_EQ(parseNodes(tooDeep),
            (std::vector<std::string>{"FromJson: Json Load Failed: nested deeper than 1024 "
                                      "levels at " +
                                      std::to_string(offset)}));
  EXPECT_EQ(mox::checkJsonText(tooDeep).offset, offset);
  EXPECT_TRUE(nodes_.empty());
  EXPECT_EQ(parser_.nodesDoc.DataLicense, "L");
}

TEST_F(FastBinding, NulBytesEndTextsAndKeysAndTheFile) {
  const std::string text = std::string(R"({"nodes":[{"type\u0000x":"t","id":"a\u0000b",)") +
                           R"("ty\u0000pe":"no","priv":{"k\u0000x":1,"k":2,"s":"x\u0000y"}}]})" +
                           std::string("\0{", 2);
  EXPECT_TRUE(parseNodes(text).empty());
  ASSERT_EQ(nodes_.size(), 1u);
  EXPECT_EQ(nodes_[0].type, "t");
  EXPECT_EQ(nodes_[0].id, "a");
  ASSERT_EQ(nodes_[0].priv.object.size(), 2u);
  EXPECT_EQ(nodes_[0].priv.object.at("k").int_value, 1); // the first "k" wins
  EXPECT_EQ(nodes_[0].priv.object.at("s").string_value, "x");
}

// The reader in place takes the characters of a text and the spaces between
// tokens eight bytes at a time: every length around a word, with whatever
// ends the run (the closing quote, a control character, the end of the
// file) at every place in a word, must read as the byte-by-byte reader does.
TEST_F(FastBinding, TextsAndBlanksOfEveryLengthReadAsTheByteByByteReader) {
  auto plain = [](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += i % 5 == 3 ? "\xc3\xa9" : std::string(1, static_cast<char>('a' + i % 26));
    return text;
  };
  for (std::size_t length = 0; length <= 25; ++length) {
    SCOPED_TRACE(length);
    const std::string blanks(length, ' ');
    const std::string id = plain(length);
    nodes_.clear();
    EXPECT_TRUE(parseNodes("{" + blanks + R"("nodes":[{"id":")" + id + R"(",)" + blanks + "\n" +
                           blanks + R"("type"  :)" + blanks + R"("t"}]})" + blanks)
                    .empty());
    ASSERT_EQ(nodes_.size(), 1u);
    EXPECT_EQ(nodes_[0].id, id);
    EXPECT_EQ(nodes_[0].type, "t");

    // Files the reader refuses inside or at the end of such a text (no
    // backslash anywhere, so in place too), with rapidjson's own error and
    // offset; nothing of them binds.
    const std::string head = R"({"DataLicense":"new","nodes":[{"id":")" + id;
    for (const std::string& text :
         {head, head + std::string(1, '\x01') + R"("}]})", head + "\t" + plain(9) + R"("}]})",
          head + std::string(1, '\x1f'), std::string(R"({"nodes":[{"id":"x"}]})") + blanks + "x",
          R"({"nodes":[{"id":"x"}])" + blanks}) {
      SCOPED_TRACE(text);
      rapidjson::Document reference;
      reference.Parse(text.c_str());
      ASSERT_TRUE(reference.HasParseError());
      parseNodes(kPrevious);
      nodes_.clear();
      EXPECT_EQ(parseNodes(text), (std::vector<std::string>{loadFailed(
                                      reference.GetParseError(),
                                      rapidjson::GetParseError_En(reference.GetParseError()),
                                      reference.GetErrorOffset())}));
      EXPECT_TRUE(nodes_.empty());
      EXPECT_EQ(parser_.nodesDoc.DataLicense, "L");
    }
  }
}

TEST_F(FastBinding, ValuesOfTheWrongTypeBindAsTheDomRoadBindsThem) {
  parseNodes(kPrevious);
  nodes_.clear();
  const char text[] =
      R"({"DataLicense":5,"DataCopyright":["x"],"nodes":[)"
      R"({"type":1,"id":["x"],"vendor":{"a":"b"},"node_major":"3","node_minor":2.5,)"
      R"("data_major":null,"data_minor":4294967298,"inputs":"x","outputs":[1,{},"o",[],null],)"
      R"("priv":{"a":{"b":[true,-1,18446744073709551615,1e300,"s",{},[]]},"c":null}},)"
      R"(null,7,[{"id":"skipped"}],{"node_major":-1,"nodes":[{"id":"inner"}]}]})";
  EXPECT_TRUE(parseNodes(text).empty());
  // The DOM road, for reference: the same text bound by FromJson.
  NodesRoot reference;
  reference.DataLicense = "L";
  reference.DataCopyright = "C";
  JsonHelper::FromJson(&reference, text);
  EXPECT_EQ(parser_.nodesDoc.ToJson(), reference.ToJson());
  EXPECT_EQ(parser_.nodesDoc.DataLicense, "L");
  ASSERT_EQ(nodes_.size(), 5u);
  auto entry = reference.nodes.items.begin();
  for (const mox::node_info_t& node : nodes_) {
    EXPECT_TRUE(node.priv == entry->priv.data);
    ++entry;
  }
  EXPECT_EQ(nodes_[0].outputs, (std::vector<std::string>{"", "", "o", "", ""}));
  EXPECT_EQ(nodes_[0].data_minor, 2);
  EXPECT_EQ(nodes_[0].priv.object.at("a").object.at("b").array.size(), 7u);
  EXPECT_EQ(nodes_[0].priv.object.at("a").object.at("b").array[2].int_value, -1);
  EXPECT_EQ(nodes_[4].node_major, 255);
  EXPECT_EQ(nodes_[4].id, "");
}

TEST_F(FastBinding, NumbersWithExponentsPastTheReadersArithmeticReadAsZerosOfTheirSign) {
  // Each number beside a number text the reader reads the same; the reader's
  // own arithmetic overflows on the first ones. The rest of the file (other
  // numbers, a text that looks like such an exponent) must not change when
  // the file holds one.
  struct Case {
    const char* number;
    const char* same;
  };
  const Case cases[] = {
      {"0.0000000000000000000200000006e-2147483623", "0.0"},
      {"-0.00000000001e-2147483639", "-0.0"},
      {"-1.5e-2147483648", "-0.0"},
      {"1E-99999999999999999999", "0.0"},
      {"1e-0000000005", "1e-5"}, // ten digits, but a small exponent
  };
  const std::string rest =
      R"(,7,-3,18446744073709551615,4294967298,2.5e-1,1e300,"v1e-2147483639"]}]})";
  // Without and with a backslash: the reader in place, and the copying one.
  for (const char* more : {"", R"(,{"id":"a\nb"})"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.number) + more);
      auto file = [&](const char* number) {
        return std::string(R"({"nodes":[{"id":"x"})") + more + R"(,{"priv":[)" + number + rest;
      };
      EXPECT_TRUE(parseNodes(file(c.same)).empty());
      ASSERT_FALSE(nodes_.empty());
      const mox::parser_data_t expected = nodes_.back().priv;
      nodes_.clear();
      EXPECT_TRUE(parseNodes(file(c.number)).empty());
      ASSERT_FALSE(nodes_.empty());
      const mox::parser_data_t& priv = nodes_.back().priv;
      EXPECT_TRUE(priv == expected);
      ASSERT_EQ(priv.array.size(), 8u);
      EXPECT_EQ(std::signbit(priv.array[0].double_value),
                std::signbit(expected.array[0].double_value));
      EXPECT_EQ(priv.array[7].string_value, "v1e-2147483639");
      nodes_.clear();

      rapidjson::Document ours;
      rapidjson::Document reference;
      ASSERT_TRUE(mox::parseJsonText(ours, file(c.number)).ok());
      ASSERT_TRUE(mox::parseJsonText(reference, file(c.same)).ok());
      EXPECT_TRUE(ours == reference);
      const rapidjson::Value& first = ours["nodes"][ours["nodes"].Size() - 1]["priv"][0];
      ASSERT_TRUE(first.IsDouble());
      EXPECT_EQ(std::signbit(first.GetDouble()),
                std::signbit(reference["nodes"][ours["nodes"].Size() - 1]["priv"][0].GetDouble()));
    }
  }
}

TEST(FastBindingCarriedTexts, AnInvalidFilePutsBackWhatItOverwrote) {
  // Valid first, then a file that binds new values before its error.
  TempDir dir;
  mox::DummyParser parser;
  LogCapture log;
  mox::pipeline_info_t pipeline;
  parser.parsePipelineFromFile(
      dir.write("p1", R"({"name":"old","stream":"s","rootNodes":["r"],"nodes":[{}]})"), pipeline);
  parser.parsePipelineFromFile(
      dir.write("p2", R"({"name":"new","stream":"t","rootNodes":["x"],"linkages":[{}],)"),
      pipeline);
  EXPECT_EQ(parser.pipelineDoc.name, "old");
  EXPECT_EQ(parser.pipelineDoc.stream, "s");
  EXPECT_TRUE(parser.pipelineDoc.rootNodes.items.empty());
  EXPECT_TRUE(parser.pipelineDoc.linkages.items.empty());
  EXPECT_EQ(pipeline.name, "old");

  mox::session_info_t session;
  parser.parseSessionFromFile(
      dir.write("s1", R"({"DataLicense":"L","session":{"name":"n","usecase":{"facing":"back"}}})"),
      session);
  parser.parseSessionFromFile(
      dir.write("s2", R"({"DataLicense":"X","session":{"name":"m","usecase":{"facing":"front",)"
                      R"("stream_list":[{"dir":"output"}]}})"),
      session);
  EXPECT_EQ(parser.sessionDoc.DataLicense, "L");
  EXPECT_EQ(parser.sessionDoc.session_.usecase_.facing, "back");
  EXPECT_EQ(parser.sessionDoc.session_.name, ""); // emptied before every file
  EXPECT_EQ(session.facing, "back");

  mox::plugin_info_t plugin;
  parser.parsePluginFromFile(dir.write("g1", R"({"Plugin":{"DataLicense":"L","id":"a"}})"), plugin);
  parser.parsePluginFromFile(dir.write("g2", R"({"Plugin":{"DataLicense":"X","id":"b"}}])"),
                             plugin);
  EXPECT_EQ(parser.pluginDoc.Plugin_.DataLicense, "L");
  EXPECT_EQ(plugin.id, "");

  mox::target_info_t target;
  parser.parseTargetFromFile(dir.write("t1", R"({"DataCopyright":"C","id":"a"})"), target);
  parser.parseTargetFromFile(
      dir.write("t2", R"({"DataCopyright":"X","usecase":{"TargetList":[{}]})"), target);
  EXPECT_EQ(parser.targetDoc.DataCopyright, "C");
  EXPECT_TRUE(parser.targetDoc.usecase.TargetList_.items.empty());
}

} // namespace

namespace {

// A file bound over the entries of a previous one (whose storage it reuses)
// binds what it binds on a fresh parser.
TEST(FastBindingReuse, EntriesOfThePreviousFileLeaveNothingBehind) {
  struct Case {
    const char* previous;
    const char* next;
  };
  const Case cases[] = {
      // Richer entries before poorer ones: every member must be reset.
      {R"({"nodes":[{"type":"t","id":"a-long-identifier-past-any-inline-storage","node_major":3,)"
       R"("inputs":["i","j"],"outputs":["o"],"priv":{"m":{"x":[1,{"y":2}],"z":"s"},"n":1.5}},)"
       R"({"id":"b","priv":[1,2,3]},{"priv":{"k":true}}]})",
       R"({"nodes":[{},{"priv":{"m":7}},{"id":"c","priv":{"b":{},"a":[[]]}},{"priv":null}]})"},
      // More entries than before, and trees of other shapes.
      {R"({"nodes":[{"priv":{"z":1,"y":2,"x":3}}]})",
       R"({"nodes":[{"priv":{"a":{"b":{"c":{"d":1}}}}},{"priv":{"z":{"z":"z"}}},)"
       R"({"priv":{"x":1,"x":2}},{"inputs":["n"]}]})"},
      // Trees bound over the previous ones in place: members out of order,
      // dropped and added, of other shapes under the same names, arrays
      // shorter and longer, a name twice, "priv" twice and as a text.
      {R"({"nodes":[{"priv":{"a":{"p":[1,{"q":2},[3]],"r":"a text past any inline storage"},)"
       R"("b":[{"c":1},{"d":2},3],"c":5,"d":{"e":1}}},{"priv":{"x":{"y":1}}},)"
       R"({"priv":{"k":[1,2]}},{"priv":[{"m":1},[2]]}]})",
       R"({"nodes":[{"priv":{"d":[1],"a":{"r":1,"p":[{"q":3}]},"b":[{"d":1},{"c":2},3,4,{"e":[]}],)"
       R"("aa":null,"c":{"c":1},"a":{"z":1}}},{"priv":{"x":{"y":2}},"priv":{"x":{"z":3},"w":1}},)"
       R"({"priv":"text"},{"priv":[[1],{"m":2},{"n":3}]}]})"},
      // Lists of texts bound over in place: shorter, longer, left out,
      // twice in an entry (the second goes on after the first), with
      // elements that are not texts, and as something other than a list.
      {R"({"nodes":[{"inputs":["a","b","a text past any inline storage"],"outputs":["x"]},)"
       R"({"inputs":["c"],"outputs":["y","z"]},{"inputs":["d","e"]},{"inputs":["f"]}]})",
       R"({"nodes":[{"inputs":["p"],"outputs":["q","r","s"]},{"outputs":[]},)"
       R"({"inputs":["g"],"outputs":["h"],"inputs":["i","j"]},{"inputs":[1,{"k":"l"},["m"],"n"]},)"
       R"({"inputs":"o"}]})"},
      // Objects whose names turn from the previous file's to others: bound
      // over while they hit, then as fresh ones, a name given again keeping
      // its first value; one whose first name already misses.
      {R"({"nodes":[{"priv":{"a":1,"b":{"p":[1]},"c":3,"d":{"e":1}}},{"priv":{"k":{"m":1},"n":2}}]})",
       R"({"nodes":[{"priv":{"a":5,"x":1,"y":{"q":2},"b":9,"z":[3],"a":7,"y":8}},)"
       R"({"priv":{"j":1,"k":{"m":2},"n":{"o":3},"j":4}}]})"},
      // Scalars bound over previous arrays and objects, as members and as
      // elements: what they held must go.
      {R"({"nodes":[{"priv":{"a":[1,[2]],"b":{"c":{"d":1}},"e":[{"f":1},[3]],"g":[]}}]})",
       R"({"nodes":[{"priv":{"a":3,"b":"text","e":[null,4.5],"g":true}}]})"},
      // A file that fails after reusing entries.
      {R"({"nodes":[{"id":"a","priv":{"k":1}},{"id":"b"}]})", R"({"nodes":[{"id":"c"},)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    mox::DummyParser reused;
    mox::DummyParser fresh;
    std::vector<mox::node_info_t> ignored;
    reused.parseDefaultNodesFromFile(dir.write("a", c.previous), ignored);
    std::vector<mox::node_info_t> fromReused;
    std::vector<mox::node_info_t> fromFresh;
    reused.parseDefaultNodesFromFile(dir.write("b", c.next), fromReused);
    fresh.parseDefaultNodesFromFile(dir.write("b", c.next), fromFresh);
    EXPECT_EQ(reused.nodesDoc.ToJson(), fresh.nodesDoc.ToJson());
    ASSERT_EQ(fromReused.size(), fromFresh.size());
    for (std::size_t i = 0; i < fromFresh.size(); ++i) {
      EXPECT_EQ(fromReused[i].id, fromFresh[i].id);
      EXPECT_EQ(fromReused[i].inputs, fromFresh[i].inputs);
      EXPECT_EQ(fromReused[i].outputs, fromFresh[i].outputs);
      EXPECT_EQ(fromReused[i].node_major, fromFresh[i].node_major);
      EXPECT_TRUE(fromReused[i].priv == fromFresh[i].priv) << i;
    }
  }
}

} // namespace

namespace {

// A catalogue of count nodes whose "priv" trees take one of two shapes,
// large enough for a parse to judge whether binding over the previous
// file's entries pays.
std::string largeCatalogue(int count, bool otherShape) {
  std::string text = R"({"DataLicense":"L","nodes":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text += ',';
    const std::string n = std::to_string(i);
    text += R"({"id":"node-)" + n + R"(","inputs":["in-)" + n + R"("],"priv":)";
    text += otherShape ? R"({"w":[)" + n + R"(,{"v":"x"}],"u":{"t":)" + n + R"(},"s":"a text"})"
                       : R"({"a":)" + n + R"(,"b":{"c":[1,2,3],"d":"e"},"f":[{"g":)" + n + "}]}";
    text += '}';
  }
  return text + "]}";
}

// One parser through large files of other shapes, of the same shape and
// of other sizes, gives up reusing the previous file's entries part way
// through a list, binds the next files fresh and takes reuse up again:
// every file still binds exactly what it binds on a fresh parser.
TEST(FastBindingReuse, GivingUpAndTakingUpReuseLeavesNothingBehind) {
  struct Step {
    int count;
    bool otherShape;
  };
  const Step steps[] = {{3000, false}, {3000, true},  {3000, false}, {3000, false},
                        {3000, false}, {2000, false}, {4000, true},  {4000, true},
                        {4000, true},  {4000, true},  {100, false},  {4000, false}};
  TempDir dir;
  mox::DummyParser reused;
  for (const Step& step : steps) {
    const std::string text = largeCatalogue(step.count, step.otherShape);
    SCOPED_TRACE(std::to_string(step.count) + (step.otherShape ? " other" : " first"));
    const std::string path = dir.write("c", text);
    mox::DummyParser fresh;
    std::vector<mox::node_info_t> fromReused;
    std::vector<mox::node_info_t> fromFresh;
    reused.parseDefaultNodesFromFile(path, fromReused);
    fresh.parseDefaultNodesFromFile(path, fromFresh);
    ASSERT_EQ(reused.nodesDoc.ToJson(), fresh.nodesDoc.ToJson());
    ASSERT_EQ(fromReused.size(), fromFresh.size());
    for (std::size_t i = 0; i < fromFresh.size(); ++i) {
      ASSERT_EQ(fromReused[i].id, fromFresh[i].id);
      ASSERT_EQ(fromReused[i].inputs, fromFresh[i].inputs);
      ASSERT_TRUE(fromReused[i].priv == fromFresh[i].priv) << i;
    }
  }
}

// One file parsed by reused and by a fresh parser, each into a copy of held:
// what each filled and logged, reused's first.
template <class Record> struct BothWays {
  Record records[2];
  std::vector<std::string> lines[2];
};
template <class Record>
BothWays<Record> parseBothWays(mox::DummyParser& reused,
                               int (mox::DummyParser::*parse)(const std::string&, Record&),
                               const std::string& path, const Record& held) {
  BothWays<Record> both;
  for (int run = 0; run < 2; ++run) {
    both.records[run] = held;
    LogCapture log;
    mox::DummyParser fresh;
    ((run == 0 ? reused : fresh).*parse)(path, both.records[run]);
    both.lines[run] = log.texts();
  }
  return both;
}

// A large catalogue bound over the previous one has its records made as its
// entries are bound; they, and the lines logged, are what a fresh parser
// gives: appended to what the caller's list held, and nothing but that list
// when the file turns out not to be JSON after many entries were converted.
TEST(FastBindingReuse, LargeCataloguesBoundAgainGiveAFreshParsersRecordsAndLines) {
  struct Step {
    const char* what;
    std::string text;
    std::size_t held; // records in the caller's list before the parse
  };
  const std::string first = largeCatalogue(3000, false);
  std::string notObjects = first; // entries that bind as default ones
  notObjects.insert(notObjects.find('[') + 1, R"(7,[1,{}],"x",null,)");
  const Step steps[] = {
      {"first", first, 0},
      {"again, appended", first, 2},
      {"again, cut short", first.substr(0, first.size() - 40), 1},
      {"other shape", largeCatalogue(2500, true), 0},
      {"more entries", largeCatalogue(3500, false), 1},
      {"elements that are not objects", notObjects, 0},
      {"first again", first, 0},
  };
  TempDir dir;
  mox::DummyParser reused;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string path = dir.write("c", step.text);
    mox::node_info_t heldRecord;
    heldRecord.id = "held";
    const auto both = parseBothWays(reused, &mox::DummyParser::parseDefaultNodesFromFile, path,
                                    std::vector<mox::node_info_t>(step.held, heldRecord));
    EXPECT_EQ(both.lines[0], both.lines[1]);
    ASSERT_EQ(both.records[0].size(), both.records[1].size());
    EXPECT_TRUE(moxtest::same(both.records[0], both.records[1]));
  }
}

// A pipeline of count nodes (largeCatalogue's) with its texts and links.
std::string largePipeline(int count, bool otherShape) {
  return R"({"name":"p","stream":"s","rootNodes":["node-0"],"linkages":[)"
         R"({"from":{"name":"node-0","port":"out"},"to":{"name":"node-1","port":"in"}}],)" +
         largeCatalogue(count, otherShape).substr(1);
}

// The same for a large pipeline's nodes: its records, with the texts and
// links converted around them, and its lines are a fresh parser's; a file
// cut short leaves only what the previous file carries.
TEST(FastBindingReuse, LargePipelinesBoundAgainGiveAFreshParsersRecordsAndLines) {
  struct Step {
    const char* what;
    std::string text;
    bool held; // the caller's record holds a node and a link before the parse
    bool fails;
  };
  const std::string first = largePipeline(3000, false);
  const Step steps[] = {
      {"first", first, false, false},
      {"again, appended", first, true, false},
      {"again, cut short", first.substr(0, first.size() - 40), true, true},
      {"other shape", largePipeline(2500, true), false, false},
      {"first again", first, false, false},
  };
  TempDir dir;
  mox::DummyParser reused;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string path = dir.write("p", step.text);
    mox::pipeline_info_t held;
    if (step.held) {
      held.nodes.emplace_back().id = "held";
      held.linkages.push_back({"a", "b", "c", "d"});
    }
    const auto both = parseBothWays(reused, &mox::DummyParser::parsePipelineFromFile, path, held);
    EXPECT_EQ(both.lines[0], both.lines[1]);
    if (!step.fails) {
      EXPECT_TRUE(moxtest::same(both.records[0], both.records[1]));
      continue;
    }
    // The texts the previous file carried over stay; the lists a parse
    // empties add nothing to what the caller held.
    mox::pipeline_info_t kept = held;
    kept.name = "p";
    kept.stream = "s";
    EXPECT_TRUE(moxtest::same(both.records[0], kept));
  }
}

// A session of count streams, each with one to three formats by moreFormats
// and its place: past the size from which a parse judges the lists of the
// entries it bound over too.
std::string largeSession(int count, int moreFormats) {
  static const char* const kFormats[] = {R"("NV12")", R"("JPEG")", R"("RAW")"};
  std::string text = R"({"session":{"name":"large","usecase":{"facing":"back","stream_list":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text += ',';
    text += R"({"dir":")" + std::string(i % 3 == 0 ? "input" : "output") + R"(","max_width":)" +
            std::to_string(i) + R"(,"max_height":)" + std::to_string(count - i) + R"(,"formats":[)";
    const int formats = 1 + (i + moreFormats) % 3;
    for (int f = 0; f < formats; ++f)
      text += std::string(f > 0 ? "," : "") + kFormats[(i + f) % 3];
    text += "]}";
  }
  return text + R"(]},"pipeline":["p)" + std::to_string(count) + R"("]}})";
}

// One parser through large sessions whose lists grow and shrink from file
// to file, which has it bind the next files fresh and try reuse again, and
// through small ones between them: every file binds exactly what it binds on
// a fresh parser.
TEST(FastBindingReuse, SessionsOfOtherSizesLeaveNothingBehind) {
  struct Step {
    int count;
    int moreFormats;
  };
  const Step steps[] = {{9000, 0},  {15000, 1}, {7000, 2}, {12000, 0}, {12000, 0},
                        {20000, 2}, {50, 1},    {9000, 1}, {7500, 0},  {16000, 2}};
  TempDir dir;
  mox::DummyParser reused;
  for (const Step& step : steps) {
    const std::string text = largeSession(step.count, step.moreFormats);
    SCOPED_TRACE(std::to_string(step.count) + " streams");
    const std::string path = dir.write("s", text);
    mox::DummyParser fresh;
    mox::session_info_t fromReused;
    mox::session_info_t fromFresh;
    reused.parseSessionFromFile(path, fromReused);
    fresh.parseSessionFromFile(path, fromFresh);
    ASSERT_EQ(reused.sessionDoc.ToJson(), fresh.sessionDoc.ToJson());
    ASSERT_EQ(fromReused.pipeline, fromFresh.pipeline);
    ASSERT_EQ(fromReused.stream_list.size(), fromFresh.stream_list.size());
    for (std::size_t i = 0; i < fromFresh.stream_list.size(); ++i) {
      ASSERT_EQ(fromReused.stream_list[i].dir, fromFresh.stream_list[i].dir) << i;
      ASSERT_EQ(fromReused.stream_list[i].max_width, fromFresh.stream_list[i].max_width) << i;
      ASSERT_EQ(fromReused.stream_list[i].max_height, fromFresh.stream_list[i].max_height) << i;
      ASSERT_EQ(fromReused.stream_list[i].formats, fromFresh.stream_list[i].formats) << i;
    }
  }
}

} // namespace

namespace {

// The log sink of a program that parses another file when the library
// reports a failure: it runs on the parsing thread, in the middle of the
// failing parse, while that parse still holds its working storage and has
// yet to put back what it overwrote.
struct ParsingSink {
  static void sink(int level, const char* tag, const char* message, void* context) {
    static_cast<void>(tag);
    auto* self = static_cast<ParsingSink*>(context);
    if (level != 1 || self->parsed || std::strstr(message, "Json Load Failed") == nullptr)
      return;
    self->parsed = true; // the nested parse logs too
    self->parser.parseDefaultNodesFromFile(self->path, self->nodes);
    self->parser.parseSessionFromFile(self->sessionPath, self->session);
  }

  std::string path;
  std::string sessionPath;
  bool parsed = false;
  mox::DummyParser parser;
  std::vector<mox::node_info_t> nodes;
  mox::session_info_t session;
};

// A parse made from inside another on the same thread binds exactly what it
// binds alone, and the outer parse still puts back everything it overwrote.
TEST(FastBindingBuffers, AParseFromALogSinkInTheMiddleOfAParseBindsWhatItBindsAlone) {
  TempDir dir;
  const std::string nested = dir.write(
      "nested.json", R"({"DataLicense":"N","nodes":[{"id":"n1","inputs":["a","b"],)"
                     R"("priv":{"k":[1,{"m":"a text past any inline storage"}]}},{"id":"n2"}]})");
  const std::string session = dir.write(
      "session.json", R"({"DataLicense":"S","session":{"name":"s","usecase":{"facing":"back",)"
                      R"("stream_list":[{"dir":"output","format":"yuv"}]}}})");
  mox::DummyParser alone;
  std::vector<mox::node_info_t> nodesAlone;
  mox::session_info_t sessionAlone;
  alone.parseDefaultNodesFromFile(nested, nodesAlone);
  alone.parseSessionFromFile(session, sessionAlone);

  mox::DummyParser outer;
  std::vector<mox::node_info_t> ignored;
  outer.parseDefaultNodesFromFile(dir.write("previous.json", kPrevious), ignored);
  ParsingSink sink;
  sink.path = nested;
  sink.sessionPath = session;
  const int threshold = moxlog::threshold();
  moxlog::setThreshold(1);
  moxlog::setSink(&ParsingSink::sink, &sink);
  outer.parseDefaultNodesFromFile(
      dir.write("failing.json", R"({"DataLicense":"new","DataCopyright":"newer",)"
                                R"("nodes":[{"id":"a","priv":{"x":[1,2]}},{"id":"b"},tru]})"),
      ignored);
  moxlog::setSink(nullptr, nullptr);
  moxlog::setThreshold(threshold);

  ASSERT_TRUE(sink.parsed);
  EXPECT_EQ(sink.parser.nodesDoc.ToJson(), alone.nodesDoc.ToJson());
  ASSERT_EQ(sink.nodes.size(), nodesAlone.size());
  for (std::size_t i = 0; i < nodesAlone.size(); ++i) {
    EXPECT_EQ(sink.nodes[i].id, nodesAlone[i].id);
    EXPECT_EQ(sink.nodes[i].inputs, nodesAlone[i].inputs);
    EXPECT_TRUE(sink.nodes[i].priv == nodesAlone[i].priv) << i;
  }
  EXPECT_EQ(sink.parser.sessionDoc.ToJson(), alone.sessionDoc.ToJson());
  EXPECT_EQ(sink.session.facing, sessionAlone.facing);
  EXPECT_EQ(outer.nodesDoc.DataLicense, "L");
  EXPECT_EQ(outer.nodesDoc.DataCopyright, "C");
  EXPECT_TRUE(outer.nodesDoc.nodes.items.empty());
}

// Heap bytes in use, from the allocator's own count.
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A file whose binding needs a lot of working storage (a very long name, a
// long array, deep nesting) does not leave it kept for the thread's life.
TEST(FastBindingBuffers, AFileThatNeedsMuchWorkingStorageLeavesLittleKeptBehind) {
  TempDir dir;
  std::string huge = R"({"nodes":[{"priv":{")" + std::string(4 << 20, 'k') + R"(":[)";
  for (int i = 0; i < 200000; ++i)
    huge += "0,";
  huge += std::string(200, '[') + std::string(200, ']') + R"(]}}]})";
  const std::string small = dir.write("small.json", R"({"nodes":[{"priv":{"a":[1,2]}}]})");
  const std::string large = dir.write("large.json", huge);
  huge = std::string();
  const auto parseOnce = [](const std::string& path) {
    mox::DummyParser parser;
    std::vector<mox::node_info_t> nodes;
    parser.parseDefaultNodesFromFile(path, nodes);
    return nodes.size();
  };
  ASSERT_EQ(parseOnce(small), 1u); // the thread's storage is there from now on
  const std::size_t before = heapInUse();
  ASSERT_EQ(parseOnce(large), 1u);
  // The file's scratch ran to tens of MiB; what stays is bounded per buffer.
  EXPECT_LT(heapInUse(), before + (1u << 20));
}

} // namespace
