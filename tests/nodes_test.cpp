/*
 * Checks how node JSON becomes node_info_t records, how the free-form "priv" value is held as a
 * tree, and how a bound document is written back as JSON. Text is bound with JsonHelper::FromJson
 * and converted by makeNodeInfo, or goes through a file and
 * DummyParser::parseDefaultNodesFromFile, which does both and appends to the caller's list.
 * Results are mostly compared through describe, so a mismatch shows up as text. The round-trip
 * tests write a document, bind the output again and compare both the records and the text. A
 * parser keeps its nodesDoc between calls, so tests that need a clean start create a new
 * DummyParser.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moxparser/moxparser.h"
#include "test_support.h"

namespace {

using mox::parser_data_t;
using moxtest::describe;
using moxtest::LogCapture;
using moxtest::TempDir;

// Builds deeply nested JSON for the nesting tests. A count of zero or less skips the loop and
// gives an empty string.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

// The argument is spliced in unquoted, so it must be JSON text itself: a string value needs its
// own quotes, as in "\"x\"". The result has passed through both the binding and makeNodeInfo, so a
// loss in either step shows up in the tests that use it.
parser_data_t privOf(const std::string& json) {
  Nodes node;
  JsonHelper::FromJson(&node, R"({"priv":)" + json + "}");
  return mox::makeNodeInfo(node).priv;
}

// Sets one field and leaves the rest at their defaults, so comparing with this value also catches
// a number that landed in a second field. The three builders below work the same way. A zero, a
// false or an empty string built like this equals a default tree.
parser_data_t intValue(int64_t value) {
  parser_data_t data;
  data.int_value = value;
  return data;
}

parser_data_t doubleValue(double value) {
  parser_data_t data;
  data.double_value = value;
  return data;
}

parser_data_t boolValue(bool value) {
  parser_data_t data;
  data.bool_value = value;
  return data;
}

parser_data_t stringValue(const std::string& value) {
  parser_data_t data;
  data.string_value = value;
  return data;
}

// Converts in document order, so index i of two results refers to the same node when two documents
// are compared.
std::vector<mox::node_info_t> recordsOf(const NodesRoot& doc) {
  std::vector<mox::node_info_t> out;
  for (const Nodes& entry : doc.nodes.items)
    out.push_back(mox::makeNodeInfo(entry));
  return out;
}

// --- makeNodeInfo -------------------------------------------------------------

TEST(MakeNodeInfo, CopiesTheEntryAndKeepsTheLowEightBitsOfTheVersions) {
  Nodes node;
  // Each version number leaves a different remainder: 258 is 256 + 2 and gives 2, 300 is 256 + 44
  // and gives 44, and -1 has all bits set and gives 255. The value 7 already fits and stays as it
  // is.
  JsonHelper::FromJson(&node, R"({"type":"t","id":"n","vendor":"v","node_major":258,
      "node_minor":300,"data_major":-1,"data_minor":7,"inputs":["i1","i2"],"outputs":["o"],
      "priv":{"k":"v"}})");
  mox::node_info_t info = mox::makeNodeInfo(node);
  EXPECT_EQ(info.type, "t");
  EXPECT_EQ(info.id, "n");
  EXPECT_EQ(info.vendor, "v");
  EXPECT_EQ(info.node_major, 2);
  EXPECT_EQ(info.node_minor, 44);
  EXPECT_EQ(info.data_major, 255);
  EXPECT_EQ(info.data_minor, 7);
  EXPECT_EQ(info.inputs, (std::vector<std::string>{"i1", "i2"}));
  EXPECT_EQ(info.outputs, std::vector<std::string>{"o"});
  // The expected tree is built by hand rather than taken from the bound node, so an error in
  // binding cannot cancel itself out.
  parser_data_t priv;
  priv.object["k"] = stringValue("v");
  EXPECT_EQ(describe(info.priv), describe(priv));

  struct Case {
    const char* json;
    int low8;
  };
  // Negative input wraps: -129 + 256 is 127, and -256 is a whole multiple of 256, so it gives 0.
  // 4294967297 is 2^32 + 1, wider than 32 bits, and still gives its low byte, 1. A fraction is not
  // rounded or cut to its whole part: 1.5 gives 0, not 1.
  const Case cases[] = {{"0", 0},      {"255", 255},      {"256", 0},          {"-256", 0},
                        {"-129", 127}, {"4294967297", 1}, {"2147483647", 255}, {"1.5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Nodes entry;
    // The same number goes into all four version keys, so the loop shows that each field follows
    // the same rule.
    JsonHelper::FromJson(&entry, std::string(R"({"node_major":)") + c.json + R"(,"node_minor":)" +
                                     c.json + R"(,"data_major":)" + c.json + R"(,"data_minor":)" +
                                     c.json + "}");
    mox::node_info_t record = mox::makeNodeInfo(entry);
    EXPECT_EQ(record.node_major, c.low8);
    EXPECT_EQ(record.node_minor, c.low8);
    EXPECT_EQ(record.data_major, c.low8);
    EXPECT_EQ(record.data_minor, c.low8);
  }
}

TEST(MakeNodeInfo, AnEntryWithoutKeysGivesAnEmptyRecord) {
  mox::node_info_t info = mox::makeNodeInfo(Nodes());
  EXPECT_EQ(describe(info), describe(mox::node_info_t()));
}

// --- The "priv" value tree ----------------------------------------------------

TEST(NodePriv, BindsEveryKindOfValueIntoItsOwnField) {
  parser_data_t expected;
  expected.object["a"] = intValue(1);
  expected.object["b"] = doubleValue(2.5);
  expected.object["c"] = stringValue("x");
  expected.object["d"] = boolValue(true);
  expected.object["e"].array = {intValue(1), intValue(2)};
  // A null member keeps its name in the parent object and has an empty value, so "g" must be
  // present in the expected tree as well.
  expected.object["f"].object["g"] = parser_data_t();
  parser_data_t tree = privOf(R"({"a":1,"b":2.5,"c":"x","d":true,"e":[1,2],"f":{"g":null}})");
  EXPECT_EQ(describe(tree), describe(expected));
  // describe makes a failure readable, while this line exercises the tree's own operator==, on
  // which later tests rely.
  EXPECT_TRUE(tree == expected);
}

TEST(NodePriv, ScalarsSetTheFieldOfTheirKind) {
  struct Case {
    const char* json;
    parser_data_t expected;
  };
  const Case cases[] = {
      {"7", intValue(7)},
      {"-5", intValue(-5)},
      {"2147483648", intValue(2147483648)},
      {"4294967295", intValue(4294967295)},
      {"-2147483649", intValue(-2147483649)},
      {"9223372036854775807", intValue(9223372036854775807)},
      {"-9223372036854775808", intValue(-9223372036854775807 - 1)},
      {"18446744073709551615", intValue(-1)},
      {"2.5", doubleValue(2.5)},
      {"1e3", doubleValue(1000.0)},
      {"-0.0", doubleValue(-0.0)},
      {"18446744073709551616", doubleValue(18446744073709551616.0)},
      {"true", boolValue(true)},
      {"false", parser_data_t()},
      {"null", parser_data_t()},
      {R"("x")", stringValue("x")},
      {R"("a\u0000b")", stringValue("a")},
      {"[]", parser_data_t()},
      {"{}", parser_data_t()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(describe(privOf(c.json)), describe(c.expected));
  }
}

TEST(NodePriv, TheFirstOccurrenceOfANameWins) {
  parser_data_t expected;
  expected.object["k"] = intValue(1);
  expected.object["n"].object["a"] = intValue(1);
  EXPECT_EQ(describe(privOf(R"({"k":1,"n":{"a":1},"k":2,"n":{"b":2},"k\u0000cut":3})")),
            describe(expected));
}

TEST(NodePriv, ANodeWithoutPrivGetsAnEmptyTree) {
  Nodes node;
  JsonHelper::FromJson(&node, R"({"id":"n"})");
  EXPECT_EQ(describe(mox::makeNodeInfo(node).priv), describe(parser_data_t()));
}

TEST(NodePriv, WritesTheJsonValueItHolds) {
  struct Case {
    const char* priv; // null: no "priv" key
    const char* written;
  };
  // The tree does not record which kind of value it was given, so whatever leaves it at its
  // defaults (false, 0, an empty text, array or object) is written as null. 1e3 is written as
  // 1000.0, because without the decimal point it would bind as an integer next time. In the last
  // case the first "b" wins, and the members come out in name order, not in file order.
  const Case cases[] = {
      {nullptr, "null"},
      {"null", "null"},
      {"false", "null"},
      {"0", "null"},
      {R"("")", "null"},
      {"[]", "null"},
      {"{}", "null"},
      {"true", "true"},
      {"7", "7"},
      {"-5", "-5"},
      {"18446744073709551615", "-1"},
      {"2.5", "2.5"},
      {"1e3", "1000.0"},
      {"-0.0", "-0.0"},
      {R"("x\"y")", R"("x\"y")"},
      {R"([1,[2,{}],"s"])", R"([1,[2,null],"s"])"},
      {R"({"b":1,"a":{"c":null},"b":2})", R"({"a":{"c":null},"b":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priv != nullptr ? c.priv : "(none)");
    Nodes node;
    // Both arms of the conditional must be std::string, since one of them is a concatenation and
    // the other a plain literal.
    JsonHelper::FromJson(&node, c.priv != nullptr ? std::string(R"({"priv":)") + c.priv + "}"
                                                  : std::string("{}"));
    // The whole node text is compared, which also fixes the key order and shows that keys absent
    // from the input are written with empty or zero values.
    EXPECT_EQ(node.ToJson(), std::string(R"({"type":"","id":"","vendor":"","node_major":0,)"
                                         R"("node_minor":0,"data_major":0,"data_minor":0,)"
                                         R"("inputs":[],"outputs":[],"priv":)") +
                                 c.written + "}");
  }
}

// rapidjson's default reading is not exact: the shortest digits of a value do
// not always read back as that value, and a number just past the largest
// double reads as infinity. Each must still be written as a JSON number that
// binds to the very same double.
TEST(NodePriv, DoublesWriteBackToNumbersThatBindToTheSameValue) {
  const char* numbers[] = {
      "2.5",
      "1.3927926388013963e-143",
      "-3.1656550389409077e-137",
      "1.3601891060877914e+291",
      "1.209380552920433e-91",
      "1.8871693925396e+130",
      "4.9e-324",
      "1603888800000000000000000000010477821956498624055",
      "1.8e308",
      "-2e308",
  };
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    Nodes first;
    // Wrapping the number in an array lets the size check below prove that a value was bound at
    // all; a bare number that failed to bind would look like a default tree.
    JsonHelper::FromJson(&first, std::string(R"({"priv":[)") + number + "]}");
    ASSERT_EQ(first.priv.data.array.size(), 1u);
    std::string written = first.ToJson();
    // JSON has no literal for infinity, so this check fails if an overflowed value such as 1.8e308
    // is written as a word instead of as a number.
    ASSERT_TRUE(mox::checkJsonText(written).ok()) << written;
    Nodes second;
    JsonHelper::FromJson(&second, written);
    ASSERT_EQ(second.priv.data.array.size(), 1u) << written;
    double before = first.priv.data.array[0].double_value;
    double after = second.priv.data.array[0].double_value;
    // 0.0 and -0.0 compare equal, so the sign is checked separately. Infinity equals itself, which
    // lets the two overflowing inputs pass the same test.
    EXPECT_TRUE(before == after && std::signbit(before) == std::signbit(after)) << written;
    // The written form has to be stable: writing what was just read must give the same text, not
    // merely an equal value.
    EXPECT_EQ(second.ToJson(), written);
  }
}

// --- parseDefaultNodesFromFile ------------------------------------------------

const char kThreeNodes[] = R"({"DataLicense":"L","DataCopyright":"C","nodes":[
    {"type":"t","id":"n","inputs":["a","b"]},
    {"type":"u","id":"m","inputs":[]},
    {"type":"v","id":"o","inputs":["x","y","z"],"outputs":["w"]}]})";

TEST(ParseDefaultNodes, AppendsOneRecordPerNodeAndLogsEach) {
  TempDir dir;
  std::string path = dir.write("nodes.json", kThreeNodes);
  mox::DummyParser parser;
  // The list starts with one entry owned by the caller, so the test can tell appending from
  // replacing: three nodes make four entries, with the caller's still first.
  std::vector<mox::node_info_t> list(1);
  list[0].id = "callers";
  LogCapture log;
  EXPECT_EQ(parser.parseDefaultNodesFromFile(path, list), 0);
  // The list is compared whole, so an extra, missing or reordered line fails. Both numbers at the
  // end of a node line follow the inputs: the third node has three inputs and one output and still
  // logs "3 3".
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "parseDefaultNodesFromFile: DefaultNodes " + path,
                std::string("parseDefaultNodesFromFile: readfile jsonstring ") + kThreeNodes,
                "parseDefaultNodesFromFile: pipe t n node size 2 2",
                "parseDefaultNodesFromFile: pipe u m node size 0 0",
                "parseDefaultNodesFromFile: pipe v o node size 3 3",
            }));
  for (const moxtest::LogLine& line : log.lines())
    EXPECT_EQ(line.tag, "DummyParser");
  // Index 2 is the first node line, after the path line and the line with the file's text.
  EXPECT_EQ(log.lines()[2].level, 5);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].id, "callers");
  EXPECT_EQ(list[1].id, "n");
  EXPECT_EQ(list[3].outputs, std::vector<std::string>{"w"});

  // The same file again, into the same list: the three records once more.
  EXPECT_EQ(parser.parseDefaultNodesFromFile(path, list), 0);
  ASSERT_EQ(list.size(), 7u);
  // Entries 1 to 3 come from the first pass and 4 to 6 from the second; entry 0 is the caller's
  // and is left out.
  EXPECT_EQ(describe(std::vector<mox::node_info_t>(list.begin() + 1, list.begin() + 4)),
            describe(std::vector<mox::node_info_t>(list.begin() + 4, list.end())));
  // The document holds only the nodes of the latest file, although the caller's list has grown to
  // seven.
  EXPECT_EQ(parser.nodesDoc.nodes.items.size(), 3u);
}

TEST(ParseDefaultNodes, AFileWithoutNodesLeavesTheListAndKeepsTheTextsOfTheLastFile) {
  TempDir dir;
  mox::DummyParser parser;
  std::vector<mox::node_info_t> list;
  // This first parse puts "L" and "C" into the parser's document and three records into the list,
  // the state that the files below must leave alone.
  parser.parseDefaultNodesFromFile(dir.write("a.json", kThreeNodes), list);
  ASSERT_EQ(list.size(), 3u);
  // Three ways of having no nodes: an empty array, a missing key, and a root that is an array
  // instead of an object. The node array is emptied each time, while the two texts stay because no
  // new value replaces them.
  for (const char* text : {R"({"nodes":[]})", "{}", "[]"}) {
    SCOPED_TRACE(text);
    LogCapture log;
    parser.parseDefaultNodesFromFile(dir.write("b.json", text), list);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_FALSE(log.contains("node size"));
    EXPECT_TRUE(parser.nodesDoc.nodes.items.empty());
    EXPECT_EQ(parser.nodesDoc.DataLicense, "L");
    EXPECT_EQ(parser.nodesDoc.DataCopyright, "C");
  }
}

// --- Writing back -----------------------------------------------------------

const char kRichNodes[] = R"({"DataLicense":"L \"q\" \\ \u00e9 \ud83d\ude00","DataCopyright":"",
  "nodes":[
    {"type":"isp","id":"isp0","vendor":"v","node_major":258,"node_minor":-1,"data_major":2147483647,
     "data_minor":-2147483648,"inputs":["in0","in\u0000cut","\t"],"outputs":[],
     "priv":{"int":1,"neg":-5,"big":4294967295,"huge":18446744073709551615,"min":-9223372036854775808,
       "frac":2.5,"small":-1.25e-7,"exp":6.02214076e23,"whole":1e3,"max":1.7976931348623157e308,
       "over":18446744073709551616,"text":"a\"b\\c\/d\b\f\n\r\t\u0001","empty":"","t":true,"f":false,
       "n":null,"zero":0,"dup":1,"dup":2,"list":[1,[2,[3,{"deep":[true,null,"x"]}]],{},[],""],
       "obj":{"":{"\u0000":1},"b":{"c":{"d":[0.5]}}},"k\u0000cut":7}},
    {"id":"plain"},
    {"type":"scalar","priv":7},
    {"type":"text","priv":"only"},
    {"type":"array","priv":[1.5,"x",false]},
    {"type":"flag","priv":true},
    {"type":"none","priv":null}
  ]})";

TEST(NodesRoundTrip, WritingABoundDocumentAndBindingItAgainGivesTheSameRecords) {
  NodesRoot first;
  {
    // The inner block ends the capture right after the binding, so the check covers only what
    // FromJson logs for this document.
    LogCapture log;
    JsonHelper::FromJson(&first, kRichNodes);
    ASSERT_TRUE(log.lines().empty());
  }
  std::string written = first.ToJson();
  mox::JsonStatus status = mox::checkJsonText(written);
  // Checked before binding again, so that malformed output is reported with its code and offset
  // and not as a puzzling difference between records.
  ASSERT_TRUE(status.ok()) << "code " << status.code << " at " << status.offset << ": " << written;

  NodesRoot second;
  JsonHelper::FromJson(&second, written);
  std::vector<mox::node_info_t> before = recordsOf(first);
  std::vector<mox::node_info_t> after = recordsOf(second);
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(describe(after), describe(before));
  // Compares the trees directly as well, so the result does not rest on describe alone.
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(after[i].priv == before[i].priv) << i;
  EXPECT_EQ(second.DataLicense, first.DataLicense);
  EXPECT_EQ(second.ToJson(), written);

  // The same through the parse operation, file to records.
  TempDir dir;
  mox::DummyParser parser;
  std::vector<mox::node_info_t> fromFile;
  std::vector<mox::node_info_t> fromWritten;
  parser.parseDefaultNodesFromFile(dir.write("rich.json", kRichNodes), fromFile);
  // A parser that has already read the first file would carry its texts over, so the written file
  // gets a new one.
  mox::DummyParser fresh;
  fresh.parseDefaultNodesFromFile(dir.write("written.json", written), fromWritten);
  EXPECT_EQ(describe(fromWritten), describe(fromFile));
}

// --- Nesting inside "priv" ----------------------------------------------------

// The node document around a "priv" value takes three levels: the root
// object, the "nodes" array and the node object.
std::string nodeWithPriv(const std::string& priv) {
  return R"({"DataLicense":"new","nodes":[{"id":"deep","priv":)" + priv + "}]}";
}

TEST(NodePrivNesting, ATreeUpToTheLimitBindsAndWritesBack) {
  // Three levels of the limit are taken by the surrounding document. With a limit of 1024, the
  // figure named in the failure message, 1021 levels remain for the value.
  const int levels = mox::kMaxJsonDepth - 3;
  // Each "[{" pair adds two levels, and an odd total gets one more array around the 7. For 1021
  // levels that is 510 pairs plus "[7]".
  std::string priv =
      repeat(R"([{"a":)", levels / 2) + (levels % 2 ? "[7]" : "7") + repeat("}]", levels / 2);
  NodesRoot doc;
  LogCapture log;
  JsonHelper::FromJson(&doc, nodeWithPriv(priv));
  EXPECT_TRUE(log.lines().empty());
  ASSERT_EQ(doc.nodes.items.size(), 1u);

  int depth = 0;
  // Walks down through the first child of each array or object and counts the steps. The leaf 7
  // has neither children nor members, which ends the loop, so depth equals the number of
  // containers passed.
  const parser_data_t* tree = &doc.nodes.items.front().priv.data;
  while (true) {
    if (!tree->array.empty())
      tree = &tree->array.front();
    else if (!tree->object.empty())
      tree = &tree->object.begin()->second;
    else
      break;
    ++depth;
  }
  EXPECT_EQ(depth, levels);
  EXPECT_EQ(tree->int_value, 7);

  std::string written = doc.ToJson();
  ASSERT_TRUE(mox::checkJsonText(written).ok());
  NodesRoot again;
  JsonHelper::FromJson(&again, written);
  ASSERT_EQ(again.nodes.items.size(), 1u);
  // Comparing two trees of this depth also shows that operator== copes with the deepest tree
  // allowed.
  EXPECT_TRUE(again.nodes.items.front().priv.data == doc.nodes.items.front().priv.data);
}

TEST(NodePrivNesting, DeeperTreesAreRefusedWithoutCrashing) {
  struct Case {
    const char* shape;
    std::string priv;
  };
  // The first case has kMaxJsonDepth - 2 arrays, which with the three outer levels is one too
  // many. The last case is never closed, yet must give the same depth message as the others, so
  // the limit has to be noticed before the end of the text.
  const Case cases[] = {
      {"one level beyond",
       repeat("[", mox::kMaxJsonDepth - 2) + repeat("]", mox::kMaxJsonDepth - 2)},
      {"100000 arrays", repeat("[", 100000) + repeat("]", 100000)},
      {"100000 objects", repeat(R"({"a":)", 100000) + "1" + repeat("}", 100000)},
      {"100000 unclosed", repeat(R"([{"a":)", 100000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // A new parser for each case, so that the empty DataLicense checked below cannot be affected
    // by an earlier document.
    mox::DummyParser parser;
    TempDir dir;
    std::vector<mox::node_info_t> list;
    LogCapture log;
    parser.parseDefaultNodesFromFile(dir.write("deep.json", nodeWithPriv(c.priv)), list);
    ASSERT_EQ(log.failures().size(), 1u);
    // rfind with position 0 returns 0 only when the message starts with this text. The offset that
    // follows differs from case to case and is not compared.
    EXPECT_EQ(log.failures()[0].rfind(
                  "FromJson: Json Load Failed: nested deeper than 1024 levels at ", 0),
              0u)
        << log.failures()[0];
    EXPECT_TRUE(list.empty());
    // "DataLicense":"new" stands before the deep value in the text, so an empty field here shows
    // that a refused document is not bound even in part.
    EXPECT_EQ(parser.nodesDoc.DataLicense, "");
  }
}

} // namespace
