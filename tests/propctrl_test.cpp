/*
 * Feeds property-control JSON to the Priorityroot tree and to parsePriorityFromFile, and compares
 * exact texts. The document tests go from JSON to tree and back to JSON. The parser tests write a
 * file into a temporary directory, parse it, and then compare two records: the property writes in
 * the journal, as ordered "key=value" texts, and the lines the parser logged. Small builders make
 * the input items and the matching expected writes, so a change in key order has to be made in
 * both. Journal and log are shared by all parses of a test and are cleared before each parse.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "moxparser/dummy_parser.h"
#include "moxparser/propctrl.h"
#include "test_support.h"

namespace {

using Texts = std::vector<std::string>;

// Same "key=value" form as PropertyJournal::writes() returns, so expected and recorded writes
// compare as plain strings.
std::string write(const std::string& key, const std::string& value) { return key + "=" + value; }

// --- The document ------------------------------------------------------------

TEST(PropctrlDocument, WritesEveryKeyInTableOrderAndReadsItBack) {
  // Keys in reverse order, an unknown key, a list item that leaves keys out,
  // and the ends of the int range.
  const std::string input = R"({"priority":{
    "performance":{"test_list":[{"enable":1,"type":"Bypass_AF_Alg"}]},
    "loglevel":{
      "moxlog_list":[{"enable":1,"bufferManager":"f","bufferPool":"e","PipelineContext":"d",
                      "Node":"c","CameraSession":"b","ConfigurationManager":"a"}],
      "log_list":[{"enable":2147483647,"moxlogoff":-2147483648,"arithmetic":"6","trA_ctrl":"5",
                   "sensor":"4","MW_PM":"3","oem":"2","hal":"1","comment":"not kept"}]},
    "nodes":{"bypass_list":[{"enable":1,"port":"out0","type":"nodeA"},{"type":"cap_HDR"}]},
    "arithmetic":{"support_list":[{"vendor":"v","enable":2,"type":"mfnr"}]},
    "name":"cfg"}})";
  // Keys that an item leaves out come back with their defaults: {"type":"cap_HDR"} gains "port":""
  // and "enable":0. The unknown key "comment" is dropped. Adjacent raw literals join into one
  // string, so the expected text has no line breaks.
  const std::string expected =
      R"({"priority":{"name":"cfg",)"
      R"("arithmetic":{"support_list":[{"type":"mfnr","enable":2,"vendor":"v"}]},)"
      R"("nodes":{"bypass_list":[{"type":"nodeA","port":"out0","enable":1},)"
      R"({"type":"cap_HDR","port":"","enable":0}]},)"
      R"("loglevel":{"log_list":[{"hal":"1","oem":"2","MW_PM":"3","sensor":"4","trA_ctrl":"5",)"
      R"("arithmetic":"6","moxlogoff":-2147483648,"enable":2147483647}],)"
      R"("moxlog_list":[{"ConfigurationManager":"a","CameraSession":"b","Node":"c",)"
      R"("PipelineContext":"d","bufferPool":"e","bufferManager":"f","enable":1}]},)"
      R"("performance":{"test_list":[{"type":"Bypass_AF_Alg","enable":1}]}}})";

  Priorityroot tree;
  JsonHelper::FromJson(&tree, input);
  const std::string written = tree.ToJson();
  EXPECT_EQ(written, expected);
  // Comparing with a hand-typed text does not prove that it is well-formed JSON, so the output
  // also goes through the checker.
  EXPECT_TRUE(mox::checkJsonText(written).ok());

  // A second, untouched tree takes the written text; if it writes the same text again, nothing was
  // lost or reordered on the way through.
  Priorityroot fresh;
  JsonHelper::FromJson(&fresh, written);
  EXPECT_EQ(fresh.ToJson(), written);
}

// Pins the shape of empty objects: lists appear as [] and texts as "", and no key is left out
// because its value is a default. The last test of the parser fixture that compares with
// Priorityroot().ToJson() leans on this empty form.
TEST(PropctrlDocument, DefaultObjectsWriteEveryKeyOnOneLine) {
  EXPECT_EQ(Priorityroot().ToJson(),
            R"({"priority":{"name":"","arithmetic":{"support_list":[]},"nodes":{"bypass_list":[]},)"
            R"("loglevel":{"log_list":[],"moxlog_list":[]},"performance":{"test_list":[]}}})");
  EXPECT_EQ(support_list().ToJson(), R"({"type":"","enable":0,"vendor":""})");
  EXPECT_EQ(bypass_list().ToJson(), R"({"type":"","port":"","enable":0})");
  EXPECT_EQ(log_list().ToJson(), R"({"hal":"","oem":"","MW_PM":"","sensor":"","trA_ctrl":"",)"
                                 R"("arithmetic":"","moxlogoff":0,"enable":0})");
  EXPECT_EQ(moxlog_list().ToJson(),
            R"({"ConfigurationManager":"","CameraSession":"","Node":"","PipelineContext":"",)"
            R"("bufferPool":"","bufferManager":"","enable":0})");
  EXPECT_EQ(test_list().ToJson(), R"({"type":"","enable":0})");
}

// The same key name stands for a string inside a log_list item and for an object directly under
// "priority". Both occur in one input here, so a lookup by name alone, without regard to the
// enclosing object, would fail.
TEST(PropctrlDocument, ArithmeticIsATextInALogEntryAndASectionInPriority) {
  Priorityroot tree;
  JsonHelper::FromJson(&tree, R"({"priority":{
      "arithmetic":{"support_list":[{"type":"mfnr","enable":1,"vendor":"v"}]},
      "loglevel":{"log_list":[{"arithmetic":"7"}]}}})");
  const ::priority& body = tree.priority_;
  // ASSERT rather than EXPECT, because front() on an empty vector is undefined behaviour.
  ASSERT_EQ(body.arithmetic_.support_list_.items.size(), 1u);
  EXPECT_EQ(body.arithmetic_.support_list_.items.front().type, "mfnr");
  ASSERT_EQ(body.loglevel_.log_list_.items.size(), 1u);
  EXPECT_EQ(body.loglevel_.log_list_.items.front().arithmetic_, "7");
}

// --- parsePriorityFromFile -----------------------------------------------------

constexpr const char kBypassAll[] = "persist.vendor.cam.moxbypass.all";
constexpr const char kNodeBypass[] = "persist.vendor.cam.moxbypass";
constexpr const char kSceneBypass[] = "persist.vendor.cam.scene.bypass";
constexpr const char kNodeCtrlLine[] = "parsePriorityFromFile: node bypass ctrl is : 1";

// The three writes expected at the start of every sequence in which an enabled total_enable is
// found. They put each property back to "off" before the real values follow, which is why the
// scene key shows up twice in such a sequence.
Texts nodeReset() {
  return {write(kBypassAll, "0"), write(kNodeBypass, "0"), write(kSceneBypass, "000000")};
}

// The six levels travel as one text, so logItem("433241", 0, 1) is expected to give
// loglevel=433241 and then plog.off=0. The second argument is the moxlogoff number as text.
Texts logWrites(const std::string& levels, const std::string& off) {
  return {write("persist.vendor.cam.mlog.loglevel", levels),
          write("persist.vendor.cam.plog.off", off)};
}

// The six framework modules set to one level text each, in key order.
Texts moxlogWrites(const std::string& levels) {
  // Must stay in the order of the keys in moxlogItem, since both pick levels by position.
  const char* modules[] = {"ConfigurationManager", "CameraSession", "Node",
                           "PipelineContext",      "bufferPool",    "bufferManager"};
  Texts out;
  // Each module takes one character: "123456" gives ConfigurationManager=1 up to bufferManager=6.
  // The text needs at least six characters.
  for (int i = 0; i < 6; ++i)
    out.push_back(write(std::string("persist.vendor.cam.plog.") + modules[i],
                        std::string(1, levels[static_cast<std::size_t>(i)])));
  return out;
}

// Joins the parts in the order given, which is the order in which the writes have to happen. An
// empty part adds nothing.
Texts concat(std::initializer_list<Texts> parts) {
  Texts out;
  for (const Texts& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A moxlog_list item with the one-character levels of `levels`.
std::string moxlogItem(const std::string& levels, int enable) {
  // The keys and six single characters come to well under 256 bytes for any int in enable. A
  // longer format would be cut off by snprintf without a crash, leaving broken JSON.
  char item[256];
  std::snprintf(item, sizeof(item),
                R"({"ConfigurationManager":"%c","CameraSession":"%c","Node":"%c",)"
                R"("PipelineContext":"%c","bufferPool":"%c","bufferManager":"%c","enable":%d})",
                levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], enable);
  return item;
}

// A log_list item with the one-character levels of `levels`.
std::string logItem(const std::string& levels, int moxlogoff, int enable) {
  // The characters fill hal, oem, MW_PM, sensor, trA_ctrl and arithmetic in turn, the same order
  // in which the joined loglevel property lists them. An enable of 0 still produces a complete
  // item.
  char item[256];
  std::snprintf(item, sizeof(item),
                R"({"hal":"%c","oem":"%c","MW_PM":"%c","sensor":"%c","trA_ctrl":"%c",)"
                R"("arithmetic":"%c","moxlogoff":%d,"enable":%d})",
                levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], moxlogoff,
                enable);
  return item;
}

// Both arguments are the inside of a JSON array: items already separated by commas, with no
// brackets and no trailing comma.
std::string loglevelFile(const std::string& logList, const std::string& moxlogList) {
  return R"({"priority":{"loglevel":{"log_list":[)" + logList + R"(],"moxlog_list":[)" +
         moxlogList + "]}}}";
}

// GoogleTest builds a new fixture for each TEST_F, but within one test the same parser_ serves
// every parse call. A test with several files therefore also notices state left behind by an
// earlier one.
class ParsePriority : public ::testing::Test {
protected:
  // Parses text as a property-control file; the lines the operation logs
  // itself (all but the one with the file's text) go to parserLines_.
  int parse(const std::string& text) { return parsePath(dir_.write("propctrl.json", text)); }

  // Clears log and journal first, so that what they hold afterwards belongs to this call alone.
  // Clearing the journal leaves the stored property values in place, hence the tests look at
  // writes and not at the store.
  int parsePath(const std::string& path) {
    mox::priority_info_t info;
    log_.clear();
    moxprop::clearJournal();
    int result = parser_.parsePriorityFromFile(path, info);
    parserLines_.clear();
    // The 19 added to the prefix length below is the length of "readfile jsonstring"; change one
    // and the other must follow. The line with the file's text is skipped because it repeats the
    // whole input.
    const std::string own = "parsePriorityFromFile: ";
    for (const std::string& text : log_.texts())
      if (text.compare(0, own.size(), own) == 0 &&
          text.compare(0, own.size() + 19, own + "readfile jsonstring") != 0)
        parserLines_.push_back(text);
    return result;
  }

  // The two extra characters are the ": " after the function name, so a function whose name merely
  // begins with the same letters does not match.
  Texts linesOf(const std::string& function) const {
    Texts out;
    for (const std::string& text : log_.texts())
      if (text.compare(0, function.size() + 2, function + ": ") == 0)
        out.push_back(text);
    return out;
  }

  moxtest::TempDir dir_;
  moxtest::PropertyJournal props_;
  moxtest::LogCapture log_;
  mox::DummyParser parser_;
  Texts parserLines_;
};

TEST_F(ParsePriority, AppliesNodeBypassThenLogLevels) {
  // One file with its complete expected effect. An empty list is a real expectation, namely that
  // nothing was written or logged.
  struct Case {
    const char* title;
    std::string file;
    Texts writes;
    Texts lines; // the operation's own lines
  };
  // Node names count only if some entry has exactly the type "total_enable" and a nonzero enable;
  // "Total_enable" or a key spelled "Enable" does nothing. Scenes become digits: cap_HDR gives
  // 100000, cap_MFNR 010000, raw_xdr 000001. Other names are joined with "+", and the name write
  // is absent if there are none. For logs, enable decides on the entry's own two writes, while
  // moxlogoff equal to 0 decides separately whether the moxlog_list items are visited. So enable 0
  // with moxlogoff 0 writes only the framework levels, and moxlogoff -1 skips them.
  const Case cases[] = {
      {"enabled names without an enabled total_enable",
       R"({"priority":{"nodes":{"bypass_list":[
           {"type":"nodeA","enable":1},{"type":"cap_HDR","enable":1},{"type":"all","enable":1},
           {"type":"total_enable","enable":0},{"type":"Total_enable","enable":1},
           {"type":"total_enable","Enable":1},{"type":"total_enable"}]}}})",
       {},
       {}},
      {"total_enable last: every enabled name before it",
       R"({"priority":{"nodes":{"bypass_list":[
           {"type":"nodeA","enable":1},{"type":"nodeB","enable":0},{"type":"cap_MFNR","enable":1},
           {"type":"nodeC","enable":1},{"type":"total_enable","enable":1}]}}})",
       concat({nodeReset(), {write(kSceneBypass, "010000"), write(kNodeBypass, "nodeA+nodeC")}}),
       {kNodeCtrlLine}},
      {"total_enable first: names after it too, any nonzero enable",
       R"({"priority":{"nodes":{"bypass_list":[
           {"type":"total_enable","port":"","enable":1},{"type":"nodeA","port":"out0","enable":2},
           {"type":"all","enable":-1},{"type":"nodeB","enable":1},{"type":"nodeC","Enable":1},
           {"type":"nodeD"}]}}})",
       concat({nodeReset(),
               {write(kBypassAll, "1"), write(kSceneBypass, "000000"),
                write(kNodeBypass, "nodeA+nodeB")}}),
       {kNodeCtrlLine}},
      {"two total_enable entries: one Priority_node call",
       R"({"priority":{"nodes":{"bypass_list":[
           {"type":"total_enable","enable":1},{"type":"nodeA","enable":1},
           {"type":"total_enable","enable":1}]}}})",
       concat({nodeReset(), {write(kSceneBypass, "000000"), write(kNodeBypass, "nodeA")}}),
       {kNodeCtrlLine, kNodeCtrlLine}},
      {"two bypass_list arrays are one list",
       R"({"priority":{"nodes":{"bypass_list":[{"type":"nodeA","enable":1}],
                                "bypass_list":[{"type":"total_enable","enable":1},
                                               {"type":"raw_xdr","enable":1}]}}})",
       concat({nodeReset(), {write(kSceneBypass, "000001"), write(kNodeBypass, "nodeA")}}),
       {kNodeCtrlLine}},
      {"no log_list: framework log entries never applied",
       R"({"priority":{"loglevel":{"moxlog_list":[)" + moxlogItem("123456", 1) + "]}}}",
       {},
       {}},
      {"two log entries with moxlogoff 0: framework entries visited twice",
       loglevelFile(logItem("433241", 0, 1) + "," + logItem("555555", 0, 1),
                    moxlogItem("123456", 1) + "," + moxlogItem("999999", 0)),
       concat({logWrites("433241", "0"), moxlogWrites("123456"), logWrites("555555", "0"),
               moxlogWrites("123456")}),
       {"parsePriorityFromFile: loglevel enable 1", "parsePriorityFromFile: mox loglevel enable 1",
        "parsePriorityFromFile: mox loglevel enable 0", "parsePriorityFromFile: loglevel enable 1",
        "parsePriorityFromFile: mox loglevel enable 1",
        "parsePriorityFromFile: mox loglevel enable 0"}},
      {"log entry disabled, moxlogoff 0: framework entries still applied",
       loglevelFile(logItem("433241", 0, 0), moxlogItem("123456", 1)),
       moxlogWrites("123456"),
       {"parsePriorityFromFile: loglevel enable 0",
        "parsePriorityFromFile: mox loglevel enable 1"}},
      {"log entry enabled, moxlogoff 1: framework entries not visited",
       loglevelFile(logItem("433241", 1, 1), moxlogItem("123456", 1)),
       logWrites("433241", "1"),
       {"parsePriorityFromFile: loglevel enable 1"}},
      {"log entries with moxlogoff -1 and 0 in turn",
       loglevelFile(logItem("111111", -1, 0) + "," + logItem("222222", 0, 1),
                    moxlogItem("333333", 7)),
       concat({logWrites("222222", "0"), moxlogWrites("333333")}),
       {"parsePriorityFromFile: loglevel enable 0", "parsePriorityFromFile: loglevel enable 1",
        "parsePriorityFromFile: mox loglevel enable 7"}},
      {"node bypass before log levels, whatever the key order",
       R"({"priority":{"loglevel":{"log_list":[)" + logItem("433241", 1, 1) + R"(]},
           "nodes":{"bypass_list":[{"type":"total_enable","enable":1},
                                   {"type":"cap_HDR","enable":1}]}}})",
       concat({nodeReset(), {write(kSceneBypass, "100000")}, logWrites("433241", "1")}),
       {kNodeCtrlLine, "parsePriorityFromFile: loglevel enable 1"}},
      {"only support_list and test_list entries",
       R"({"priority":{"name":"x","arithmetic":{"support_list":[{"type":"mfnr","enable":1}]},
           "performance":{"test_list":[{"type":"Camera_Power_Test_Mode","enable":1}]}}})",
       {},
       {}},
      {"not JSON",
       R"({"priority":{"nodes":{"bypass_list":[{"type":"total_enable","enable":1})",
       {},
       {}},
  };
  // The cases run in sequence on one parser, so a disabled entry in one case would pick up
  // leftovers from the case before it if the parser kept any.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The result is 0 for the malformed file too, so it tells a caller nothing about success; the
    // writes are what distinguishes the cases.
    EXPECT_EQ(parse(c.file), 0);
    EXPECT_EQ(props_.writes(), c.writes);
    EXPECT_EQ(parserLines_, c.lines);
  }
}

TEST_F(ParsePriority, MissingFileWritesNothing) {
  // A braced list in a range-for needs a single element type, so the empty path is spelled
  // std::string() and not "".
  for (const std::string& path : {dir_.path() + "/absent.json", std::string()}) {
    SCOPED_TRACE("path \"" + path + "\"");
    EXPECT_EQ(parsePath(path), 0);
    EXPECT_EQ(props_.writes(), Texts());
    EXPECT_EQ(parserLines_, Texts());
  }
}

TEST_F(ParsePriority, NothingCarriesOverToTheNextFile) {
  parse(R"({"priority":{"name":"first",
      "arithmetic":{"support_list":[{"type":"mfnr","enable":1}]},
      "nodes":{"bypass_list":[{"type":"total_enable","enable":1},{"type":"nodeA","enable":1}]},
      "loglevel":{"log_list":[)" +
        logItem("433241", 0, 1) + R"(],"moxlog_list":[)" + moxlogItem("123456", 1) + R"(]},
      "performance":{"test_list":[{"type":"Bypass_AF_Alg","enable":1}]}}})");
  // Without writes from the first file, the empty lists checked below would prove nothing.
  ASSERT_FALSE(props_.writes().empty());

  EXPECT_EQ(parsePath(dir_.path() + "/absent.json"), 0);
  EXPECT_EQ(props_.writes(), Texts());
  // A file that can't be read still resets the parser's document to its default form, rather than
  // leaving the first file's tree there.
  EXPECT_EQ(parser_.priorityDoc.ToJson(), Priorityroot().ToJson());

  // nodeB is enabled but this file has no total_enable. Had the one from the first file survived,
  // the reset writes and nodeB would appear here.
  EXPECT_EQ(parse(R"({"priority":{"nodes":{"bypass_list":[{"type":"nodeB","enable":1}]}}})"), 0);
  EXPECT_EQ(props_.writes(), Texts());
}

TEST_F(ParsePriority, MoreThan32EnabledEntriesAllReachPriorityNode) {
  // 40 enabled entries: a scene and the master switch beyond the 32nd.
  std::string list;
  // Collects the 38 plain names; the scene and the master switch are not nodes and stay out of
  // both this list and the expected log lines.
  std::vector<std::string> nodeNames;
  Texts indexLines;
  for (int i = 0; i < 40; ++i) {
    std::string type;
    // Positions 34 and 39 both lie past the 32nd entry. total_enable comes last, so stopping at 32
    // would miss the switch and produce no writes at all.
    if (i == 34) {
      type = "raw_xdr";
    } else if (i == 39) {
      type = "total_enable";
    } else {
      // "node" with two digits and the terminator needs 7 bytes. The fixed two digits keep all
      // names the same length.
      char name[16];
      std::snprintf(name, sizeof(name), "node%02d", i);
      type = name;
      nodeNames.push_back(type);
      // The escapes are the UTF-8 bytes of a full-width colon, which the logged line contains. The
      // number is the entry's position in the list, not a count of names, so it goes from 33
      // straight to 35.
      indexLines.push_back("Priority_node: index\xEF\xBC\x9A " + std::to_string(i) +
                           ", bypass: " + type);
    }
    list += (i == 0 ? "" : ",") + std::string(R"({"type":")") + type + R"(","enable":1})";
  }
  // 38 names of 6 characters and 37 plus signs make 265 characters.
  std::string joined;
  for (const std::string& name : nodeNames)
    joined += (joined.empty() ? "" : "+") + name;

  EXPECT_EQ(parse(R"({"priority":{"nodes":{"bypass_list":[)" + list + "]}}}"), 0);
  // The joined text is longer than the store takes; the journal keeps the
  // write as the library made it.
  EXPECT_EQ(props_.writes(),
            concat({nodeReset(), {write(kSceneBypass, "000001"), write(kNodeBypass, joined)}}));
  EXPECT_EQ(parserLines_, Texts({kNodeCtrlLine}));
  Texts nodeLines = linesOf("Priority_node");
  // Two more lines than there are names: the last one is checked below, the one before it only
  // counted. ASSERT keeps the begin() + 38 that follows within the vector.
  ASSERT_EQ(nodeLines.size(), indexLines.size() + 2);
  EXPECT_EQ(Texts(nodeLines.begin(), nodeLines.begin() + 38), indexLines);
  EXPECT_EQ(nodeLines.back(), "Priority_node: this is need to bypass " + joined);
  // One line for each of the 40 entries, the scene and total_enable included.
  EXPECT_EQ(linesOf("Match_node").size(), 40u);
}

} // namespace
