/*
 * Checks which properties and log lines the static IPriority calls produce, and in what order. A
 * journal records the property writes, a log capture records the lines, and the tests compare both
 * with literal expectations. Match_node sorts one name into scene flags, control words or node
 * names; Priority_node takes an array of names, gathers the flags in one record and writes the
 * result. The later tests cover the log level and performance calls. Writes are compared as
 * ordered lists, so two swapped writes fail a test even where the final values agree.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "moxparser/ipriority.h"
#include "test_support.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char kBypassAll[] = "persist.vendor.cam.moxbypass.all";
constexpr const char kNodeBypass[] = "persist.vendor.cam.moxbypass";
constexpr const char kSceneBypass[] = "persist.vendor.cam.scene.bypass";

// Gives the "key=value" form in which the journal reports a write, so expectations can be compared
// with it as plain strings.
std::string write(const std::string& key, const std::string& value) { return key + "=" + value; }

// The six scene flags as digits in record order, e.g. "010001".
std::string digits(const bypass_scene& s) {
  // The order of the flags here must agree with isMatchLine, which puts digit 0 after "hdr scene"
  // and digit 5 after "xdr_scene". The tests pass the same digits to both.
  std::string out;
  for (int32_t flag :
       {s.hdr_scene, s.mfnr_scene, s.mfsr_scene, s.mfnr_hdr_scene, s.raw_mfnr_scene, s.xdr_scene})
    out += std::to_string(flag);
  return out;
}

// The is_match line of Match_node for a result and the flags as digits.
std::string isMatchLine(int result, const std::string& flags) {
  // The flags must hold at least six characters, since indexes 0 to 5 are read without a check.
  // The fixed text is under 150 characters, so with any int result the line fits in the 256 bytes
  // and is not cut.
  char line[256];
  std::snprintf(line, sizeof(line),
                "Match_node: is_match %d, match bypass hdr scene %c, mfnr scene: %c, mfsr scene: "
                "%c, mfnr_hdr_scene: %c, raw_mfnr_scene: %c, xdr_scene: %c",
                result, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]);
  return line;
}

// Keeps the order of the texts. A text shorter than the prefix compares unequal and is dropped,
// and an empty prefix would keep them all.
Texts startingWith(const Texts& texts, const std::string& prefix) {
  Texts out;
  for (const std::string& text : texts)
    if (text.compare(0, prefix.size(), prefix) == 0)
      out.push_back(text);
  return out;
}

// GoogleTest constructs a new fixture object for each test, so the journal and the capture start
// anew and one test's writes do not reach the next.
class IPriorityTest : public ::testing::Test {
protected:
  moxtest::PropertyJournal props_;
  moxtest::LogCapture log_;
};

// --- Match_node ------------------------------------------------------------

TEST_F(IPriorityTest, MatchNodeSpellsOutTheIsMatchLine) {
  // The record is passed without setting a flag first; the five zeros in the expected line rely on
  // its flags starting at 0.
  bypass_scene scene;
  EXPECT_EQ(mox::IPriority::Match_node("cap_HDR", scene), 1);
  EXPECT_EQ(log_.texts(),
            Texts({"Match_node: is_match 1, match bypass hdr scene 1, mfnr scene: 0, mfsr scene: "
                   "0, mfnr_hdr_scene: 0, raw_mfnr_scene: 0, xdr_scene: 0"}));
  for (const moxtest::LogLine& line : log_.lines()) {
    EXPECT_EQ(line.tag, "PropctrlContext");
    EXPECT_EQ(line.level, 4);
  }
}

TEST_F(IPriorityTest, MatchNodeSortsOutSceneNamesControlWordsAndNodeNames) {
  // The name is a std::string rather than a C string because one case carries a NUL inside, which
  // a plain pointer would cut off.
  struct Case {
    std::string name;
    int result;
    const char* flags; // the record afterwards, as digits
  };
  // The result tells the caller whether the name was consumed: 1 for a scene name or control word,
  // 0 for a node name. Matching is exact, so "cap_MFN" and "cap_MFNR_" are node names although
  // both are close to "cap_MFNR". The eight-character "raw_xdr" with its trailing NUL is also a
  // node name, which shows that the full length counts and not just the text before the NUL.
  const Case cases[] = {
      {"cap_HDR", 1, "100000"},
      {"cap_MFNR", 1, "010000"},
      {"cap_MFSR", 1, "001000"},
      {"cap_MFNR_HDR", 1, "000100"},
      {"raw_mfnr", 1, "000010"},
      {"raw_xdr", 1, "000001"},
      // Consumed without any effect.
      {"total_enable", 1, "000000"},
      // Node names: other letter case, blanks, prefixes, a NUL inside.
      {"CAP_HDR", 0, "000000"},
      {"Cap_Mfnr", 0, "000000"},
      {" cap_HDR", 0, "000000"},
      {"cap_HDR ", 0, "000000"},
      {"cap_MFNR_", 0, "000000"},
      {"cap_MFN", 0, "000000"},
      {"RAW_XDR", 0, "000000"},
      {std::string("raw_xdr\0", 8), 0, "000000"},
      {"Total_enable", 0, "000000"},
      {"total_enable ", 0, "000000"},
      {"ALL", 0, "000000"},
      {" all", 0, "000000"},
      {"", 0, "000000"},
      {"FaceDetectNode", 0, "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    // A journal per case holds only the writes of that case, while the log capture is shared by
    // the loop and has to be cleared by hand.
    moxtest::PropertyJournal props;
    log_.clear();
    bypass_scene scene;
    EXPECT_EQ(mox::IPriority::Match_node(c.name, scene), c.result);
    EXPECT_EQ(digits(scene), c.flags);
    EXPECT_EQ(props.writes(), Texts());
    // Comparing the whole list also shows that a single line is logged per name, including names
    // that are not consumed.
    EXPECT_EQ(log_.texts(), Texts({isMatchLine(c.result, c.flags)}));
  }
}

TEST_F(IPriorityTest, MatchNodeAllWritesBypassAllThenLogsTwoLines) {
  bypass_scene scene;
  // A flag set beforehand shows that "all" leaves the scene record alone: the digits are still
  // "001000" afterwards, and the is_match line prints them as they stand.
  scene.mfsr_scene = 1;
  EXPECT_EQ(mox::IPriority::Match_node("all", scene), 1);
  EXPECT_EQ(digits(scene), "001000");
  // Match_node writes this property itself. The scene and node names in the table above cause no
  // write, as their effects are left to the caller.
  EXPECT_EQ(props_.writes(), Texts({write(kBypassAll, "1")}));
  EXPECT_EQ(log_.texts(), Texts({"Match_node: bypass all mox now", isMatchLine(1, "001000")}));
}

TEST_F(IPriorityTest, MatchNodeGathersScenesInTheCallersRecord) {
  bypass_scene scene;
  scene.hdr_scene = 1; // set by the caller: never cleared
  mox::IPriority::Match_node("cap_MFNR", scene);
  // The same scene is given twice to show that a flag is set to 1 and not counted up: the last
  // digit stays 1. The node name that follows returns 0, yet its line still prints the flags
  // gathered so far, "110001".
  mox::IPriority::Match_node("raw_xdr", scene);
  mox::IPriority::Match_node("raw_xdr", scene);
  mox::IPriority::Match_node("nodeA", scene);
  EXPECT_EQ(digits(scene), "110001");
  EXPECT_EQ(log_.texts(), Texts({isMatchLine(1, "110000"), isMatchLine(1, "110001"),
                                 isMatchLine(1, "110001"), isMatchLine(0, "110001")}));
}

// --- Priority_node -----------------------------------------------------------

TEST_F(IPriorityTest, PriorityNodeFiveNameExample) {
  // One name of each kind: "total_enable" has no effect, "nodeA" and "nodeB" are collected,
  // "cap_MFNR" sets the second flag, and "all" causes a write of its own.
  std::vector<std::string> names = {"total_enable", "nodeA", "cap_MFNR", "all", "nodeB"};
  EXPECT_EQ(mox::IPriority::Priority_node(names.data(), 5), 0);

  // The three resets come first. The "1" for "all" is written while the names are still being
  // read, before the scene digits and the joined node names, which are known only at the end. Were
  // the reset to come later, it would undo that "1".
  EXPECT_EQ(props_.writes(), Texts({
                                 write(kBypassAll, "0"),
                                 write(kNodeBypass, "0"),
                                 write(kSceneBypass, "000000"),
                                 write(kBypassAll, "1"),
                                 write(kSceneBypass, "010000"),
                                 write(kNodeBypass, "nodeA+nodeB"),
                             }));
  // The colon after "index" is the full-width U+FF1A, not an ASCII colon.
  EXPECT_EQ(log_.texts(), Texts({
                              isMatchLine(1, "000000"),
                              isMatchLine(0, "000000"),
                              "Priority_node: index\xEF\xBC\x9A 1, bypass: nodeA",
                              isMatchLine(1, "010000"),
                              "Match_node: bypass all mox now",
                              isMatchLine(1, "010000"),
                              isMatchLine(0, "010000"),
                              "Priority_node: index\xEF\xBC\x9A 4, bypass: nodeB",
                              "Priority_node: Bypass sceneCtrl: 010000",
                              "Priority_node: this is need to bypass nodeA+nodeB",
                          }));
  // The lines of Match_node and Priority_node share one tag and level, so a single loop covers
  // both.
  for (const moxtest::LogLine& line : log_.lines()) {
    EXPECT_EQ(line.tag, "PropctrlContext");
    EXPECT_EQ(line.level, 4);
  }
}

TEST_F(IPriorityTest, PriorityNodeWritesAfterTheReset) {
  // The count is separate from the names so that a case can pass fewer than it lists, or a
  // negative number.
  struct Case {
    const char* title;
    std::vector<std::string> names;
    int count;
    Texts writes; // after the three reset writes
    Texts lines;  // Priority_node's own lines
  };
  // The index logged is the position in the whole array, not among the node names. With
  // "cap_MFSR", "nodeA", "raw_mfnr", "nodeA" the two node lines carry 1 and 3. Repeated node names
  // are kept, so the property becomes "nodeA+nodeA".
  const std::string index = "Priority_node: index\xEF\xBC\x9A ";
  // The scene digits are written even when no scene was named, but the node list is written only
  // if a node name was found; otherwise the property keeps the "0" of the reset. A count of 0 or
  // -1 reads no name at all: the negative case holds "nodeA" and it does not appear.
  const Case cases[] = {
      {"count 0",
       {},
       0,
       {write(kSceneBypass, "000000")},
       {"Priority_node: Bypass sceneCtrl: 000000"}},
      {"negative count",
       {"nodeA"},
       -1,
       {write(kSceneBypass, "000000")},
       {"Priority_node: Bypass sceneCtrl: 000000"}},
      {"only scenes and control words",
       {"cap_HDR", "raw_mfnr", "total_enable", "raw_xdr", "cap_HDR"},
       5,
       {write(kSceneBypass, "100011")},
       {"Priority_node: Bypass sceneCtrl: 100011"}},
      {"one node name",
       {"nodeA"},
       1,
       {write(kSceneBypass, "000000"), write(kNodeBypass, "nodeA")},
       {index + "0, bypass: nodeA", "Priority_node: Bypass sceneCtrl: 000000",
        "Priority_node: this is need to bypass nodeA"}},
      {"the same node twice among scenes",
       {"cap_MFSR", "nodeA", "raw_mfnr", "nodeA", "cap_MFNR_HDR"},
       5,
       {write(kSceneBypass, "001110"), write(kNodeBypass, "nodeA+nodeA")},
       {index + "1, bypass: nodeA", index + "3, bypass: nodeA",
        "Priority_node: Bypass sceneCtrl: 001110",
        "Priority_node: this is need to bypass nodeA+nodeA"}},
      {"a scene name in other case is a node",
       {"CAP_HDR", "cap_HDR"},
       2,
       {write(kSceneBypass, "100000"), write(kNodeBypass, "CAP_HDR")},
       {index + "0, bypass: CAP_HDR", "Priority_node: Bypass sceneCtrl: 100000",
        "Priority_node: this is need to bypass CAP_HDR"}},
      {"all after the nodes",
       {"nodeA", "nodeB", "nodeC", "all"},
       4,
       {write(kBypassAll, "1"), write(kSceneBypass, "000000"),
        write(kNodeBypass, "nodeA+nodeB+nodeC")},
       {index + "0, bypass: nodeA", index + "1, bypass: nodeB", index + "2, bypass: nodeC",
        "Priority_node: Bypass sceneCtrl: 000000",
        "Priority_node: this is need to bypass nodeA+nodeB+nodeC"}},
      {"only the first count names",
       {"nodeA", "cap_HDR", "nodeB"},
       2,
       {write(kSceneBypass, "100000"), write(kNodeBypass, "nodeA")},
       {index + "0, bypass: nodeA", "Priority_node: Bypass sceneCtrl: 100000",
        "Priority_node: this is need to bypass nodeA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    moxtest::PropertyJournal props;
    log_.clear();
    // The table is const, so a copy supplies a pointer to strings that are not const.
    std::vector<std::string> names = c.names;
    EXPECT_EQ(mox::IPriority::Priority_node(names.data(), c.count), 0);
    // The resets are the same in every case, so they are put in front here and the table lists
    // only what differs.
    Texts expected = {write(kBypassAll, "0"), write(kNodeBypass, "0"),
                      write(kSceneBypass, "000000")};
    expected.insert(expected.end(), c.writes.begin(), c.writes.end());
    EXPECT_EQ(props.writes(), expected);
    // Match_node logs a line per name as well. Those are filtered out here, since the five-name
    // example already fixes how both kinds of line interleave.
    EXPECT_EQ(startingWith(log_.texts(), "Priority_node: "), c.lines);
  }
}

TEST_F(IPriorityTest, PriorityNodeReplacesWhatTheLastCallLeft) {
  // The first call leaves all three properties changed: "1", "nodeA" and "100000". The second
  // names only a scene, so the first two can return to "0" only through the reset, and the third
  // must be "010000" and not the merged "110000".
  std::vector<std::string> first = {"all", "nodeA", "cap_HDR"};
  mox::IPriority::Priority_node(first.data(), 3);
  std::vector<std::string> second = {"cap_MFNR"};
  mox::IPriority::Priority_node(second.data(), 1);
  EXPECT_EQ(props_.value(kBypassAll), "0");
  EXPECT_EQ(props_.value(kNodeBypass), "0");
  EXPECT_EQ(props_.value(kSceneBypass), "010000");
}

// --- Priority_log and Priority_moxlog -----------------------------------------

TEST_F(IPriorityTest, PriorityLogJoinsTheLevelsAndWritesTheSwitchInFull) {
  // The levels are texts and the switch is an int, as in the call itself. An empty level is
  // therefore possible and differs from "0".
  struct Case {
    std::string hal, oem, mwPm, sensor, trA, arithmetic;
    int moxlogoff;
    const char* levels;
    const char* off;
    const char* line;
  };
  // The property joins the six levels with nothing between them, so "10", "2", "", "5", "", "3"
  // become "10253" and the empty ones leave no trace. The log line separates them with commas,
  // where an empty level still shows as a gap. The switch is not part of the joined text.
  const Case cases[] = {
      {"4", "3", "3", "2", "4", "1", 0, "433241", "0",
       "Priority_log:  this is need to set level 4, 3, 3, 2, 4, 1, 0"},
      {"", "", "", "", "", "", 0, "", "0",
       "Priority_log:  this is need to set level , , , , , , 0"},
      {"10", "2", "", "5", "", "3", 1, "10253", "1",
       "Priority_log:  this is need to set level 10, 2, , 5, , 3, 1"},
      {"1", "1", "1", "1", "1", "1", -1, "111111", "-1",
       "Priority_log:  this is need to set level 1, 1, 1, 1, 1, 1, -1"},
      {"1", "1", "1", "1", "1", "1", -99999999, "111111", "-99999999",
       "Priority_log:  this is need to set level 1, 1, 1, 1, 1, 1, -99999999"},
      {"1", "1", "1", "1", "1", "1", 999999999, "111111", "999999999",
       "Priority_log:  this is need to set level 1, 1, 1, 1, 1, 1, 999999999"},
      // Longer than nine characters: still written in full.
      {"1", "1", "1", "1", "1", "1", 1000000000, "111111", "1000000000",
       "Priority_log:  this is need to set level 1, 1, 1, 1, 1, 1, 1000000000"},
      {"1", "1", "1", "1", "1", "1", INT_MAX, "111111", "2147483647",
       "Priority_log:  this is need to set level 1, 1, 1, 1, 1, 1, 2147483647"},
      {"1", "1", "1", "1", "1", "1", INT_MIN, "111111", "-2147483648",
       "Priority_log:  this is need to set level 1, 1, 1, 1, 1, 1, -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    moxtest::PropertyJournal props;
    log_.clear();
    EXPECT_EQ(mox::IPriority::Priority_log(c.hal, c.oem, c.mwPm, c.sensor, c.trA, c.arithmetic,
                                           c.moxlogoff),
              0);
    // Both properties are written in every case, the levels before the switch, even if the joined
    // text is empty.
    EXPECT_EQ(props.writes(), Texts({write("persist.vendor.cam.mlog.loglevel", c.levels),
                                     write("persist.vendor.cam.plog.off", c.off)}));
    EXPECT_EQ(log_.texts(), Texts({c.line}));
    // ASSERT rather than EXPECT, because the next two checks index the first line and must not run
    // on an empty list.
    ASSERT_EQ(log_.lines().size(), 1u);
    EXPECT_EQ(log_.lines()[0].tag, "PropctrlContext");
    EXPECT_EQ(log_.lines()[0].level, 4);
  }
}

TEST_F(IPriorityTest, PriorityMoxlogWritesEachModuleInOrderAndLogsNothing) {
  // The empty third argument is still written, as an empty value, so a module without a level is
  // not skipped. The six values are kept apart here, unlike the joined text of Priority_log.
  EXPECT_EQ(mox::IPriority::Priority_moxlog("3", "4", "", "10", "1", "2"), 0);
  EXPECT_EQ(props_.writes(), Texts({
                                 write("persist.vendor.cam.plog.ConfigurationManager", "3"),
                                 write("persist.vendor.cam.plog.CameraSession", "4"),
                                 write("persist.vendor.cam.plog.Node", ""),
                                 write("persist.vendor.cam.plog.PipelineContext", "10"),
                                 write("persist.vendor.cam.plog.bufferPool", "1"),
                                 write("persist.vendor.cam.plog.bufferManager", "2"),
                             }));
  EXPECT_TRUE(log_.lines().empty());
}

// --- Priority_performance ------------------------------------------------------

TEST_F(IPriorityTest, PriorityPerformanceModeTable) {
  const std::string af = "persist.vendor.cam.isp.af.bypass";
  const std::string zoom = "persist.vendor.cam.ip.OpticsZoom";
  const std::string multi = "persist.vendor.cam.multi.camera.enable";
  const std::string id = "persist.vendor.cam.id";
  const std::string awb = "debug.isp.awb.bypass";
  const std::string fd = "persist.vendor.fdtop.fdv3";
  const std::string pdaf = "persist.vendor.camera.bypass.pdaf";
  const std::string idle = "persist.sys.camera.idlesleep";
  // An empty list of writes means that the call must leave the properties untouched and only log.
  struct Case {
    std::string name;
    int value;
    Texts writes;
  };
  // Two modes are switches that accept only 0 and 1: with 2 or -1 they write nothing.
  // Camera_Power_Test_Mode writes three properties, and the zoom value runs opposite to the mode:
  // 1 gives "0" and 0 gives "1". Bypass_MultiCamera with 0 writes the four-letter text "NULL", not
  // an empty value. The other modes pass the number on in decimal without a range check, from
  // INT_MIN to INT_MAX.
  const Case cases[] = {
      {"Camera_Power_Test_Mode", 1, {write(af, "1"), write(zoom, "0"), write(multi, "2")}},
      {"Camera_Power_Test_Mode", 0, {write(af, "0"), write(zoom, "1"), write(multi, "1")}},
      {"Camera_Power_Test_Mode", 2, {}},
      {"Camera_Power_Test_Mode", -1, {}},
      {"Bypass_AF_Alg", 0, {write(af, "0")}},
      {"Bypass_AF_Alg", 7, {write(af, "7")}},
      {"Bypass_AWB_Alg", 5, {write(awb, "5")}},
      {"Bypass_AWB_Alg", -1, {write(awb, "-1")}},
      {"Bypass_FD_Alg", 1, {write(fd, "1")}},
      {"Bypass_FD_Alg", 999999999, {write(fd, "999999999")}},
      {"Bypass_FDAF_Alg", -99999999, {write(pdaf, "-99999999")}},
      {"Bypass_FDAF_Alg", INT_MIN, {write(pdaf, "-2147483648")}},
      {"Camera_idle_sleep", 1000000000, {write(idle, "1000000000")}},
      {"Camera_idle_sleep", INT_MAX, {write(idle, "2147483647")}},
      {"Bypass_MultiCamera", 1, {write(af, "1"), write(id, "0")}},
      {"Bypass_MultiCamera", 0, {write(af, "0"), write(id, "NULL")}},
      {"Bypass_MultiCamera", 2, {}},
      // Names outside the table: only the log line.
      {"camera_power_test_mode", 1, {}},
      {"BYPASS_AWB_ALG", 5, {}},
      {"Bypass_AWB_Alg ", 5, {}},
      {" Bypass_AWB_Alg", 5, {}},
      {"Bypass_AF", 1, {}},
      {std::string("Bypass_AF_Alg\0", 14), 1, {}},
      {"", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\" " + std::to_string(c.value));
    moxtest::PropertyJournal props;
    log_.clear();
    // The return value is 0 for unknown names and refused values too, so a caller cannot tell from
    // it whether anything was written.
    EXPECT_EQ(mox::IPriority::Priority_performance(c.name, c.value), 0);
    EXPECT_EQ(props.writes(), c.writes);
    // Passing the name through c_str() cuts it at a NUL. "Bypass_AF_Alg" with a trailing NUL thus
    // logs like the real mode, although it matches nothing and writes nothing.
    EXPECT_EQ(log_.texts(),
              Texts({"Priority_performance:  this is the performance that is " +
                     std::string(c.name.c_str()) + ", need to set " + std::to_string(c.value)}));
  }
}

} // namespace
