// moxcfg diff and graph --diff as a reviewer runs them: the built binary on
// pairs and folders of small files, its output and exit status checked.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "moxcfg_process.h"
#include "test_support.h"

namespace {

using moxtest::Process;
using moxtest::Result;

// Starts the built program on small files and checks what `diff` reports and how it exits. Each
// test writes its inputs into a temporary folder of its own, often by making a textual edit to one
// base text, and passes their paths on the command line. The summary line, the detail lines and
// the exit status are then compared with fixed expectations. The status separates three outcomes:
// 0 for nothing to report, 1 for a difference and 2 for a request that could not be carried out.
// Line numbers in expected reports are counted by hand in the base texts, so adding or joining
// lines there breaks them.
const char kMoxcfg[] = MOXCFG_PATH;

// A pipeline of two nodes and one link; each case changes one thing in it.
#define MOX_CAM                                                                                    \
  R"({"id": "cam", "type": "source", "outputs": ["raw"], "priv": {"gain": 1, "mode": "auto"}})"
// Each node is a macro because the compiler joins adjacent string literals, which lets the same
// text be spliced into kPipeline; a char array could not be used there.
#define MOX_ISP R"({"id": "isp", "type": "isp", "inputs": ["raw"], "outputs": ["yuv"]})"
// Built from the same macro as kPipeline, so swapped() can find this node in the pipeline byte for
// byte.
const char kCam[] = MOX_CAM;
const char kIsp[] = MOX_ISP;
const char kPipeline[] = R"({
  "name": "preview",
  "stream": "main",
  "rootNodes": ["cam"],
  "nodes": [
    )" MOX_CAM R"(,
    )" MOX_ISP R"(
  ],
  "linkages": [
    {"from": {"name": "cam", "port": "raw"}, "to": {"name": "isp", "port": "raw"}}
  ]
}
)";

// Changes the first occurrence only, so `from` must be long enough to pick out the intended place:
// `"port": "raw"` alone would hit the "from" end of the link, not its "to" end. If `from` is
// absent, the running test is marked as failed and the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE does not stop the function, and std::string::replace throws when given npos as a
  // position.
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// The byte \x01 holds the place of `a` while `b` is overwritten. Replacing `a` by `b` directly
// would leave two copies of `b`, and the next step could not tell which one to turn back. The text
// itself must not contain that byte.
std::string swapped(const std::string& text, const std::string& a, const std::string& b) {
  return replaced(replaced(replaced(text, a, "\x01"), b, a), "\x01", b);
}

// Text without a newline comes back whole, because find() then gives npos and substr() takes
// everything. The report's first line is its summary.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// GoogleTest builds a new fixture object for each test, so files never carry over from one test to
// another. Within a test they stay, and writing a name such as new.json again replaces its content
// for the next run.
class DiffTest : public ::testing::Test {
protected:
  moxtest::TempDir dir_;
  // Given to Process as a directory apart from dir_, so that nothing placed there can turn up
  // among the files being compared.
  moxtest::TempDir capture_;

  // Creates the parent folders first, so a name like "old/a/target.json" works without further
  // setup. The returned string is what the tests pass to the program as a path.
  std::string write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(
        std::filesystem::path(dir_.path() + "/" + name).parent_path());
    return dir_.write(name, text);
  }
  // Only builds the name and creates nothing, which is how a test refers to a file that is meant
  // to be missing.
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  // Runs the program to its end and returns its status, output and error text. commandFor gives a
  // list of words rather than one path, since the binary may have to be started through another
  // program.
  Result moxcfg(const std::vector<std::string>& args, const moxtest::Env& env = {}) const {
    return Process(moxtest::commandFor(kMoxcfg), args, env, capture_.path()).wait();
  }
};

// ---- pairs of files, one kind of change each

TEST_F(DiffTest, EachKindOfChangeIsReportedByWhatTheLibraryReads) {
  // One row is an edit of kPipeline with the report it must give. Several rows sit on either side
  // of a boundary: with "type" written twice the last value counts, so "isp" then "scaler" is a
  // change, while "scaler" then "isp" is none.
  struct Case {
    const char* name;
    std::string newText;
    std::vector<std::string> options;
    // Not implied by the summary: the --exit-zero row reports a changed pipeline and still expects
    // 0.
    int status;
    const char* summary;
    // Carries the leading spaces of the report, so the indentation is checked as well.
    const char* detail; // a line of the report, or empty
  };
  // Includes the "to" key, so that the edit lands on the receiving end of the link.
  const std::string oldLink = R"("to": {"name": "isp", "port": "raw"})";
  // The exponent row works at the edge of 32-bit arithmetic: its fraction has 10 digits, and
  // -2147483639 - 10 = -2147483649 is one below the smallest 32-bit int. The value must still come
  // out as -0.0. The re-indentation row also puts a line break before the first node, which moves
  // all later lines down by one, so a shift in line numbers alone must not count as a change.
  const Case cases[] = {
      {"a field changed",
       replaced(kPipeline, R"("type": "isp")", R"("type": "isp2")"),
       {},
       1,
       "1 node changed",
       "      type: \"isp\" -> \"isp2\" (line 7 -> 7)"},
      {"a node added",
       replaced(kPipeline, R"("outputs": ["yuv"]})", R"("outputs": ["yuv"]}, {"id": "out"})"),
       {},
       1,
       "1 node added",
       "  + node out (new line 7)"},
      {"a node moved", swapped(kPipeline, kCam, kIsp), {}, 0, "no change", ""},
      {"a link re-pointed",
       replaced(kPipeline, oldLink, R"("to": {"name": "isp", "port": "yuv"})"),
       {},
       1,
       "1 link added, 1 removed",
       "  - link cam:raw -> isp:raw (old line 10)"},
      {"a priv value changed in type only",
       replaced(kPipeline, R"("gain": 1)", R"("gain": "1")"),
       {},
       1,
       "1 node changed",
       "      priv.gain: 1 -> \"1\" (line 6 -> 6)"},
      {"1.0 against 1",
       replaced(kPipeline, R"("gain": 1)", R"("gain": 1.0)"),
       {},
       1,
       "1 node changed",
       "      priv.gain: 1 -> 1.0 (line 6 -> 6)"},
      {"a number whose exponent overflows the raw reader's arithmetic",
       replaced(kPipeline, R"("gain": 1)", R"("gain": -0.0000000001e-2147483639)"),
       {},
       1,
       "1 node changed",
       "      priv.gain: 1 -> -0.0 (line 6 -> 6)"},
      {"a duplicate key whose winner changes",
       replaced(kPipeline, R"("type": "isp")", R"("type": "isp", "type": "scaler")"),
       {},
       1,
       "1 node changed",
       "      type: \"isp\" -> \"scaler\" (line 7 -> 7)"},
      {"a duplicate key whose winner stays",
       replaced(kPipeline, R"("type": "isp")", R"("type": "scaler", "type": "isp")"),
       {},
       0,
       "no change",
       ""},
      {"re-indentation only",
       replaced(replaced(kPipeline, "\n  ", "\n\t\t"), "{\"id\"", "\n{\"id\""),
       {},
       0,
       "no change",
       ""},
      {"a key in the wrong case, which the library ignores",
       replaced(kPipeline, R"("inputs": ["raw"])", R"("inputs": ["raw"], "Outputs": ["x"])"),
       {},
       0,
       "no change",
       ""},
      {"a key put in the wrong case, which the library no longer reads",
       replaced(kPipeline, R"("outputs": ["yuv"])", R"("Outputs": ["yuv"])"),
       {},
       1,
       "1 node changed",
       "      outputs: [\"yuv\"] -> [] (old line 7)"},
      {"--exit-zero",
       replaced(kPipeline, R"("stream": "main")", R"("stream": "aux")"),
       {"--exit-zero"},
       0,
       "1 pipeline changed",
       "      stream: \"main\" -> \"aux\" (line 3 -> 3)"},
  };
  std::string old = write("old.json", kPipeline);
  // old.json stays the same for all rows, while new.json is overwritten by each one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = write("new.json", c.newText);
    std::vector<std::string> args = {"diff", old, changed};
    // Options go after the two paths, so this also requires the program to accept them there.
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result result = moxcfg(args);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(firstLine(result.out), c.summary) << result.out;
    if (*c.detail != '\0') {
      // The added newline pins the end of the line, so a report with extra text after the expected
      // detail does not pass.
      EXPECT_TRUE(contains(result.out, std::string(c.detail) + "\n")) << result.out;
    }
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(DiffTest, OrderIsReportedOnRequest) {
  std::string old = write("old.json", kPipeline);
  std::string moved = write("new.json", swapped(kPipeline, kCam, kIsp));
  // The same pair without the option must count as equal; this shows that the status 1 below comes
  // from --order alone.
  EXPECT_EQ(moxcfg({"diff", old, moved}).status, 0);
  Result ordered = moxcfg({"diff", "--order", old, moved});
  EXPECT_EQ(ordered.status, 1);
  EXPECT_EQ(firstLine(ordered.out), "1 node moved") << ordered.out;
  // Leaves the node's name open: when two neighbours trade places, either one can be described as
  // the one that moved.
  EXPECT_TRUE(contains(ordered.out, "  > node ")) << ordered.out;
}

TEST_F(DiffTest, StreamsAreMatchedByDirectionAndSizeThenInOrder) {
  const char* base = R"({"session": {"name": "s", "usecase": {"stream_list": [
    {"dir": "output", "max_width": 1920, "max_height": 1080, "formats": ["NV12"]},
    {"dir": "output", "max_width": 640, "max_height": 480, "formats": ["NV12"]}]}}})";
  std::string old = write("old.json", base);
  // The two streams swapped, and one of them resized: the swap is no change,
  // the resized stream is changed rather than removed and added.
  std::string changed = write("new.json", R"({"session": {"name": "s", "usecase": {"stream_list": [
    {"dir": "output", "max_width": 320, "max_height": 240, "formats": ["NV12"]},
    {"dir": "output", "max_width": 1920, "max_height": 1080, "formats": ["NV12"]}]}}})");
  Result result = moxcfg({"diff", old, changed});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(firstLine(result.out), "1 stream changed") << result.out;
  EXPECT_TRUE(contains(result.out, "      max_width: 640 -> 320 (line 3 -> 2)\n"
                                   "      max_height: 480 -> 240 (line 3 -> 2)\n"))
      << result.out;
}

TEST_F(DiffTest, LinesAreFoundInLongListsAndLargeObjects) {
  // Beyond a few children, a value's children are looked up in a table
  // instead of walked: a list of 40 nodes, each with a priv block of 20 keys,
  // takes that road. The new side lists the nodes in reverse, one a line,
  // under two "nodes" keys, whose elements the library appends (so element
  // indices run on across the second array).
  auto node = [](int i, int k17) {
    // Keys k0 to k19 hold their own index as value, except k17, which takes the argument. With 17
    // passed in, the node looks regular, and any other number gives exactly one changed field.
    std::string priv;
    for (int k = 0; k < 20; ++k)
      priv += (k > 0 ? ", " : "") + std::string("\"k") + std::to_string(k) +
              "\": " + std::to_string(k == 17 ? k17 : k);
    return R"({"id": "n)" + std::to_string(i) + R"(", "priv": {)" + priv + "}}";
  };
  std::string old = "{\"nodes\": [\n";
  for (int i = 0; i < 40; ++i)
    old += node(i, 17) + (i < 39 ? ",\n" : "\n");
  old += "]}\n";
  std::string changed = "{\"nodes\": [\n";
  for (int i = 39; i >= 0; --i) {
    changed += node(i, i == 31 ? 99 : 17);
    changed += i == 20 ? "\n],\n\"nodes\": [\n" : i > 0 ? ",\n" : "\n";
  }
  changed += "]}\n";
  // n31 is on line 33 of the old side (line 2 holds n0); on the new side,
  // line 2 holds n39, so n31 is on line 10.
  Result result = moxcfg({"diff", write("old.json", old), write("new.json", changed)});
  EXPECT_EQ(result.status, 1) << result.err;
  // The reversed order and the split array must add nothing to the report: n31 is the only node
  // whose content differs.
  EXPECT_EQ(firstLine(result.out), "1 node changed") << result.out;
  EXPECT_TRUE(contains(result.out, "  ~ node n31 (line 33 -> 10)\n"
                                   "      priv.k17: 17 -> 99 (line 33 -> 10)\n"))
      << result.out;
  // A node of the second array (n19 is on line 24, after the two lines
  // between the arrays).
  std::string second = replaced(changed, R"({"id": "n3", "priv": {"k0": 0, "k1": 1)",
                                R"({"id": "n3", "priv": {"k0": 0, "k1": 5)");
  Result both = moxcfg({"diff", write("old.json", old), write("new.json", second)});
  EXPECT_EQ(firstLine(both.out), "2 nodes changed") << both.out;
  EXPECT_TRUE(contains(both.out, "  ~ node n3 (line 5 -> 40)\n"
                                 "      priv.k1: 1 -> 5 (line 5 -> 40)\n"))
      << both.out;
}
TEST_F(DiffTest, PropertyControlFilesCompareTheDeviceState) {
  const char* base = R"({"priority": {"loglevel": {"log_list": [
    {"hal": "4", "oem": "3", "MW_PM": "3", "sensor": "2", "trA_ctrl": "4", "arithmetic": "1",
     "moxlogoff": 0, "enable": 1}]}}})";
  // The six log levels appear in the property value as one digit each, here in the order they are
  // written: 4, 3, 3, 2, 4, 1 give "433241". Lowering "hal" to 2 changes the first digit only.
  std::string old = write("old.json", base);
  std::string changed = write("new.json", replaced(base, R"("hal": "4")", R"("hal": "2")"));
  Result result = moxcfg({"diff", old, changed});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(firstLine(result.out), "1 property changed") << result.out;
  EXPECT_TRUE(contains(result.out, "  ~ property persist.vendor.cam.mlog.loglevel\n"))
      << result.out;
  EXPECT_TRUE(contains(result.out, "      value: \"433241\" -> \"233241\"\n")) << result.out;

  // The write sequence, on request; the same file has the same state.
  Result writes = moxcfg({"diff", "--writes", old, old});
  // The write list is extra output and not a difference, so comparing a file with itself still
  // ends in 0.
  EXPECT_EQ(writes.status, 0);
  EXPECT_TRUE(contains(writes.out, "  writes of the new side, in order:\n"
                                   "    [persist.vendor.cam.mlog.loglevel]: [433241]\n"))
      << writes.out;

  // A pair of them beside a pipeline.
  std::string pipeline = write("p.json", kPipeline);
  // The pipeline is compared with itself, so the status 1 and the summary can only come from the
  // pair after --with-propctrl.
  Result with = moxcfg({"diff", pipeline, pipeline, "--with-propctrl", old, changed});
  EXPECT_EQ(with.status, 1);
  EXPECT_EQ(firstLine(with.out), "1 property changed") << with.out;
}

TEST_F(DiffTest, ABrokenSideIsShownWithItsFindingNotAsEverythingRemoved) {
  std::string old = write("old.json", kPipeline);
  struct Case {
    const char* name;
    std::string newPath;
    const char* finding;
  };
  const Case cases[] = {
      {"not valid JSON", write("bad.json", "{\"nodes\": [\n"),
       "bad.json:2:1: error: not valid JSON"},
      {"missing", path("missing.json"), "missing.json:1:1: error: cannot read the file"},
      {"of no kind", write("other.json", R"({"colour": "red"})"), "[unknown-kind]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result result = moxcfg({"diff", old, c.newPath});
    // An unreadable side counts as a difference here, not as the error status 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(firstLine(result.out), "1 file the library cannot read") << result.out;
    EXPECT_TRUE(contains(result.out, "  ! the library cannot read the new side:\n")) << result.out;
    EXPECT_TRUE(contains(result.out, c.finding)) << result.out;
    // Guards against treating the unreadable side as empty, which would list every node and link
    // of the old side as removed.
    EXPECT_FALSE(contains(result.out, "removed")) << result.out;
  }
  // /dev/null is git's side of an added file: everything is added.
  Result added = moxcfg({"diff", "/dev/null", old});
  EXPECT_EQ(added.status, 1);
  // The counts follow kPipeline: one entry in "rootNodes", two nodes and one link, besides the
  // pipeline and the file themselves.
  EXPECT_EQ(firstLine(added.out),
            "1 file added, 1 pipeline added, 1 root node added, 2 nodes added, 1 link added")
      << added.out;
}

TEST_F(DiffTest, ErrorsNeverExitWithTheStatusOfADifference) {
  std::string file = write("p.json", kPipeline);
  std::filesystem::create_directories(path("folder"));
  // The first entry names its type so that the loop's list type can be deduced; the other braced
  // lists then convert to it. The three requests are a missing second path, an unknown format, and
  // a file set against a folder.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"diff", file},
                                               {"diff", "--format", "yaml", file, file},
                                               {"diff", file, path("folder")}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(moxcfg(args).status, 2);
  }
}

// ---- the JSON form

TEST_F(DiffTest, TheJsonFormReadsBackWithItsVersion) {
  std::string old = write("old.json", kPipeline);
  std::string changed = write("new.json", replaced(kPipeline, R"("gain": 1)", R"("gain": 1.0)"));
  Result result = moxcfg({"diff", "--format", "json", old, changed});
  EXPECT_EQ(result.status, 1);
  rapidjson::Document doc;
  doc.Parse(result.out.c_str());
  // Stops the test on a parse error, because the lookups below need the parsed members to be
  // there.
  ASSERT_FALSE(doc.HasParseError()) << result.out;
  EXPECT_STREQ(doc["format"].GetString(), "moxcfg-diff");
  EXPECT_EQ(doc["version"].GetInt(), 1);
  EXPECT_FALSE(doc["same"].GetBool());
  EXPECT_STREQ(doc["summary"]["text"].GetString(), "1 node changed");
  const rapidjson::Value& file = doc["files"][0];
  EXPECT_STREQ(file["status"].GetString(), "changed");
  EXPECT_STREQ(file["new"]["kind"].GetString(), "pipeline");
  const rapidjson::Value& change = file["changes"][0];
  EXPECT_STREQ(change["change"].GetString(), "changed");
  EXPECT_STREQ(change["what"].GetString(), "node");
  EXPECT_STREQ(change["identity"]["id"].GetString(), "cam");
  const rapidjson::Value& field = change["fields"][0];
  EXPECT_STREQ(field["name"].GetString(), "priv.gain");
  // The JSON form has to keep the number types apart: 1 reads back as an int and 1.0 as a double,
  // although the two are numerically equal.
  EXPECT_TRUE(field["old"].IsInt());
  EXPECT_TRUE(field["new"].IsDouble());
  EXPECT_EQ(field["old_line"].GetInt(), 6);
  EXPECT_EQ(field["new_line"].GetInt(), 6);

  // Texts that are not UTF-8 still give JSON that reads back.
  std::string odd =
      write("odd.json", replaced(kPipeline, "\"main\"", "\"m\xff\\u001b[31m\u0085\""));
  Result oddResult = moxcfg({"diff", "--format", "json", old, odd});
  rapidjson::Document oddDoc;
  // RapidJSON does not check the encoding by default; with this flag, output that copied the stray
  // byte 0xFF through would fail to parse.
  oddDoc.Parse<rapidjson::kParseValidateEncodingFlag>(oddResult.out.c_str());
  EXPECT_FALSE(oddDoc.HasParseError()) << oddResult.out;
  // And the text form shows them without passing them to the terminal.
  Result oddText = moxcfg({"diff", old, odd});
  EXPECT_FALSE(contains(oddText.out, "\x1b")) << oddText.out;
  EXPECT_TRUE(contains(oddText.out, "\\xFF")) << oddText.out;
}

TEST_F(DiffTest, ColourOnRequest) {
  std::string old = write("old.json", kPipeline);
  std::string changed =
      write("new.json", replaced(kPipeline, R"("type": "isp")", R"("type": "x")"));
  // Without the option, this captured output must hold no colour codes.
  EXPECT_FALSE(contains(moxcfg({"diff", old, changed}).out, "\x1b["));
  Result coloured = moxcfg({"diff", "--color", "always", old, changed});
  EXPECT_TRUE(contains(coloured.out, "\x1b[33m  ~ node isp")) << coloured.out;
}

// ---- sets of files

TEST_F(DiffTest, ACatalogueChangeShowsThePipelinesItConcerns) {
  const char* catalogue = R"({"nodes": [
    {"id": "cam", "type": "source", "outputs": ["raw"]},
    {"id": "isp", "type": "isp", "inputs": ["raw"], "outputs": ["yuv"]}]})";
  // Both nodes are repeated inside the pipeline and keep the old outputs on both sides. The
  // catalogue is thus the only place where a node differs.
  auto pipeline = [](const std::string& name) {
    return R"({"name": ")" + name + R"(", "nodes": [{"id": "cam", "type": "source",
      "outputs": ["raw"]}, {"id": "isp", "type": "isp", "inputs": ["raw"], "outputs": ["yuv"]}]})";
  };
  write("old/nodes.json", catalogue);
  write("old/preview.json", pipeline("preview"));
  write("old/video.json", pipeline("video"));
  // Valid JSON that is no configuration file; in a folder it must be named as skipped and must not
  // make the run fail.
  write("old/readme.json", R"({"about": "not a configuration file"})");
  write("new/nodes.json",
        replaced(catalogue, R"("outputs": ["yuv"])", R"("outputs": ["yuv", "raw"])"));
  // Renamed but the same pipeline: matched by its name.
  write("new/pipelines/preview_v2.json", pipeline("preview"));
  write("new/video.json", pipeline("video"));

  Result result = moxcfg({"diff", path("old"), path("new")});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(firstLine(result.out), "1 node changed") << result.out;
  EXPECT_TRUE(contains(result.out, "      outputs: [\"yuv\"] -> [\"yuv\",\"raw\"] (line 3 -> 3)\n"
                                   "      concerns pipelines preview, video\n"))
      << result.out;
  EXPECT_TRUE(contains(result.out, "skipped " + path("old/readme.json"))) << result.out;

  Result json = moxcfg({"diff", "--format", "json", path("old"), path("new")});
  rapidjson::Document doc;
  doc.Parse(json.out.c_str());
  ASSERT_FALSE(doc.HasParseError()) << json.out;
  const rapidjson::Value& usedBy = doc["files"][0]["changes"][0]["used_by"];
  // An ASSERT, since the next line reads the second element.
  ASSERT_EQ(usedBy.Size(), 2u);
  EXPECT_STREQ(usedBy[1].GetString(), "video");

  // Files only one side has are added or removed, each with its entries.
  write("new/extra.json", pipeline("extra"));
  Result added = moxcfg({"diff", path("old"), path("new")});
  // The two added nodes are those of the extra pipeline, while "1 changed" is still the
  // catalogue's isp node. No root node or link is counted, because this pipeline text has neither.
  EXPECT_EQ(firstLine(added.out), "1 file added, 2 nodes added, 1 changed, 1 pipeline added")
      << added.out;
}

TEST_F(DiffTest, SetsOfAProjectFileAreComparedByName) {
  const char* project = R"({"sets": [{"name": "phone_a", "files": ["a/*.json"]},
                                     {"name": "phone_b", "files": ["b/*.json"]}]})";
  // The project file and the phone_b target are the same on both sides, so only phone_a can
  // differ.
  for (const char* side : {"old", "new"}) {
    write(std::string(side) + "/moxcfg.json", project);
    write(std::string(side) + "/b/target.json", R"({"id": "b", "usecase": {"TargetList": []}})");
  }
  write("old/a/target.json",
        R"({"id": "a", "usecase": {"TargetList": [{"name": "n", "value": "1"}]}})");
  write("new/a/target.json",
        R"({"id": "a", "usecase": {"TargetList": [{"name": "n", "value": "2"}]}})");
  Result result = moxcfg({"diff", path("old"), path("new")});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(firstLine(result.out), "1 target entry changed") << result.out;
  EXPECT_TRUE(contains(result.out, "set phone_a: target " + path("old/a/target.json")))
      << result.out;
  // A set without differences must not be mentioned at all.
  EXPECT_FALSE(contains(result.out, "phone_b")) << result.out;

  // A project file that cannot be read forms no set: an error, not a difference.
  write("new/moxcfg.json", "{\"sets\": [");
  Result broken = moxcfg({"diff", path("old"), path("new")});
  // The old side is still readable here, so one broken project file is enough to give the error
  // status.
  EXPECT_EQ(broken.status, 2);
  EXPECT_TRUE(contains(broken.err, "moxcfg.json")) << broken.err;
}

// ---- git

// git's diff driver and difftool, set up as the README shows, in a
// repository of its own.
TEST_F(DiffTest, GitShowsTheLibrarysReadingOfACommittedChange) {
  std::string git = moxtest::onPath("git");
  if (git.empty())
    GTEST_SKIP() << "git is not installed";
  // moxcfg as a shell starts it (through the emulator under a cross build).
  std::string moxcfgCommand;
  // Each word is put in single quotes because git hands the configured command to a shell, which
  // would otherwise split a path at its spaces.
  for (const std::string& part : moxtest::commandFor(kMoxcfg))
    moxcfgCommand += (moxcfgCommand.empty() ? "'" : " '") + part + "'";
  std::string repo = path("repo");
  std::filesystem::create_directories(repo);
  // Keeps the run independent of the machine: HOME points into the temporary folder, system-wide
  // git settings are off, the identity that a commit needs is supplied, and the pager only copies
  // its input.
  moxtest::Env env = {{"HOME", path("")},          {"GIT_CONFIG_NOSYSTEM", "1"},
                      {"GIT_AUTHOR_NAME", "t"},    {"GIT_AUTHOR_EMAIL", "t@example.com"},
                      {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@example.com"},
                      {"GIT_PAGER", "cat"}};
  // Runs git inside the test repository. A failing command is recorded but does not end the test,
  // and `args` must not be empty because its first word labels the failure.
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-C", repo};
    all.insert(all.end(), args.begin(), args.end());
    Result result = Process({git}, all, env, capture_.path()).wait();
    EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
    return result;
  };
  run({"init", "-q"});
  // git appends a file's path to this command and compares the printed text in place of the file
  // itself.
  run({"config", "diff.moxcfg.textconv", moxcfgCommand + " -q parse"});
  // LOCAL and REMOTE are set by git when it starts the tool, so they are passed on here
  // unexpanded.
  run({"config", "difftool.moxcfg.cmd", moxcfgCommand + " diff \"$LOCAL\" \"$REMOTE\""});
  // Ties the .json files to the driver configured above; without it git would compare their raw
  // text.
  write("repo/.gitattributes", "*.json diff=moxcfg\n");
  write("repo/pipeline.json", kPipeline);
  run({"add", "."});
  run({"commit", "-q", "-m", "a pipeline"});
  // Re-indented, and one value changed.
  write("repo/pipeline.json", replaced(replaced(kPipeline, "\n  ", "\n    "), R"("stream": "main")",
                                       R"("stream": "aux")"));
  run({"commit", "-q", "-a", "-m", "another stream"});

  // The empty format leaves out the commit header, so the output holds the patch alone.
  Result log = run({"log", "-p", "-1", "--format="});
  EXPECT_TRUE(contains(log.out, "-  \"stream\": \"main\",\n+  \"stream\": \"aux\",\n")) << log.out;
  // Only the changed line differs; the new indentation is not shown.
  std::size_t removed = 0;
  // Looks at each line that starts with a minus sign and skips the "--- " line that names the old
  // file. The edit also re-indented the "name" line, so comparing raw text would give two removed
  // lines instead of one.
  for (std::size_t at = log.out.find("\n-"); at != std::string::npos;
       at = log.out.find("\n-", at + 1))
    removed += log.out.compare(at, 5, "\n--- ") != 0;
  EXPECT_EQ(removed, 1u) << log.out;

  // git diff between the two commits shows the same.
  Result diff = run({"diff", "HEAD~1", "HEAD"});
  EXPECT_TRUE(contains(diff.out, "-  \"stream\": \"main\",\n+  \"stream\": \"aux\",\n"))
      << diff.out;

  // -y suppresses the question before the tool starts. moxcfg itself exits with 1 here, but git
  // difftool does not pass that on unless told to, so the check for 0 in run() still holds.
  Result tool = run({"difftool", "-y", "-t", "moxcfg", "HEAD~1", "HEAD"});
  EXPECT_TRUE(contains(tool.out, "1 pipeline changed\n")) << tool.out;
  // The tool reads the files themselves and not the converted text, so the line numbers are those
  // of the committed files.
  EXPECT_TRUE(contains(tool.out, "      stream: \"main\" -> \"aux\" (line 3 -> 3)\n")) << tool.out;
}

} // namespace
