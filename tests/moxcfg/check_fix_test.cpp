// moxcfg check --fix, --unsafe-fixes and --diff on real files, the unified
// diff they print (applied back by patch, a tool we did not write), and the
// rules and explain subcommands with the README's rule table.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "moxcfg_process.h"
#include "test_support.h"
#include "unified_diff.h"

namespace {

using moxtest::Process;
using moxtest::readFile;
using moxtest::Result;

// Runs the built moxcfg as a child process on small files and compares its exit status, both
// output streams and the bytes left on disk. A test of the fixture writes files into dir_, starts
// moxcfg or a system program and waits for it, then reads the files back or lists the folder. dir_
// holds the files under test and is shared by the helpers within one test, so a helper that puts
// extra files there has to remove them before the folder is listed. The diff function is also
// called directly, without the fixture, and its result is handed to patch.
class CheckFixTest : public ::testing::Test {
protected:
  moxtest::TempDir dir_;
  // Kept apart from dir_ and handed to each process, so that names() lists only what the test and
  // the program under test left in dir_.
  moxtest::TempDir capture_;

  // Writing again under a name replaces the text and keeps the path, which tests rely on when they
  // change a file between two runs.
  std::string write(const std::string& name, const std::string& text) const {
    return dir_.write(name, text);
  }
  // A status other than 0 is not a failure here. It comes back in the Result with out and err, and
  // the caller decides what it expected.
  Result moxcfg(const std::vector<std::string>& args) const {
    return Process(moxtest::commandFor(MOXCFG_PATH), args, {}, capture_.path()).wait();
  }
  // Runs a program of the system (patch, diff) in the scratch folder.
  Result run(const std::vector<std::string>& command) const {
    // The first element is the program and the rest its arguments, so command must not be empty.
    std::vector<std::string> args(command.begin() + 1, command.end());
    return Process({command.front()}, args, {}, capture_.path()).wait();
  }
  // Only the top level is listed, by bare name. The iterator gives entries in no set order, so
  // they are sorted to make the comparison with a fixed list hold.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Applies a unified diff to before with patch and returns the result.
  std::string patched(const std::string& before, const std::string& diff) const {
    // Both files go into dir_ and are removed again below, or a later names() would find them. The
    // file to patch is named on the command line, so the name in the diff's header does not matter
    // here. The status is checked with EXPECT because gtest's ASSERT cannot be used in a function
    // that returns a value, and the clean-up then still runs.
    std::string file = write("patched.json", before);
    std::string patch = write("change.diff", diff);
    Result result = run({"/usr/bin/patch", "-s", file, patch});
    EXPECT_EQ(result.status, 0) << result.out << result.err << diff;
    std::string text = readFile(file);
    std::filesystem::remove(file);
    std::filesystem::remove(patch);
    return text;
  }
};

// An unfinished object: each user appends "linkages" and the closing brace. It gives "isp" an
// output "o" and "jpeg" an input "i", so a link from one to the other is sound and the misspelt
// "jepg" is the one mistake in the texts built on it.
const char kPipelineStart[] = R"({"name": "p", "stream": "s", "nodes": [{"id": "isp", )"
                              R"("outputs": ["o"]}, {"id": "jpeg", "inputs": ["i"]}], )";

// Each case: the file, what --fix (with --unsafe-fixes when unsafe) makes of
// it, and whether the fixes are unsafe (then --fix alone changes nothing).
TEST_F(CheckFixTest, FixesAppliedInPlaceAndOnlyOnce) {
  struct Case {
    const char* what;
    std::string text;
    std::string fixed;
    bool unsafe;
  };
  // Where text and fixed are equal, nothing may change. The file that does not parse is marked
  // unsafe so that it is tried with the stronger option as well as with --fix.
  const Case cases[] = {
      {"every byte that no fix touches is kept",
       "{\r\n\t\"nodes\": [{\"id\": \"is\\u0070\",   \"Outputs\": [\"o\"],\r\n"
       "\t\"priv\": {\"k\": 1.50E+2, \"k\": -0}}]}\r\n",
       "{\r\n\t\"nodes\": [{\"id\": \"is\\u0070\",   \"outputs\": [\"o\"],\r\n"
       "\t\"priv\": {\"k\": 1.50E+2, \"k\": -0}}]}\r\n",
       false},
      {"several fixes in one file",
       R"({"session": {"usecase": {"facing": "back", "stream_list": [)"
       R"({"dir": "Output ", "formats": ["nv12", "jpeg"]}]}}})",
       R"({"session": {"usecase": {"facing": "back", "stream_list": [)"
       R"({"dir": "output", "formats": ["NV12", "JPEG"]}]}}})",
       false},
      // Renaming "Usecase" lets the streams be read; their direction is
      // fixed in the next round.
      {"a fix that brings another to light",
       R"({"session": {"Usecase": {"facing": "back", "stream_list": [{"dir": "INPUT"}]}}})",
       R"({"session": {"usecase": {"facing": "back", "stream_list": [{"dir": "input"}]}}})", false},
      {"a rename onto a key the object gives",
       R"({"nodes": [{"id": "a", "outputs": [], "Outputs": ["o"]}]})",
       R"({"nodes": [{"id": "a", "outputs": [], "outputs": ["o"]}]})", true},
      {"a link pointed at the closest node",
       std::string(kPipelineStart) +
           R"("linkages": [{"from": {"name": "isp", "port": "o"}, "to": {"name": "jepg", "port": "i"}}]})",
       std::string(kPipelineStart) +
           R"("linkages": [{"from": {"name": "isp", "port": "o"}, "to": {"name": "jpeg", "port": "i"}}]})",
       true},
      {"a file that does not parse is left alone", "{\"nodes\": [{\"Outputs\": []}}",
       "{\"nodes\": [{\"Outputs\": []}}", true},
      // Without the trailing comma the file parses, and its key is fixed in
      // the next round.
      {"a syntax slip with a sure mending", "{\"nodes\": [{\"Outputs\": []},]}",
       "{\"nodes\": [{\"outputs\": []}]}", false},
      {"a missing comma put in", "{\"nodes\": [{\"id\": \"a\"}\n {\"id\": \"b\"}]}",
       "{\"nodes\": [{\"id\": \"a\"},\n {\"id\": \"b\"}]}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = write("f.json", c.text);
    // --unsafe-fixes is given without --fix, so the test also shows that it applies fixes by
    // itself.
    std::vector<std::string> fix = {"check", c.unsafe ? "--unsafe-fixes" : "--fix", file};

    // This has to run before any fixing, while the file still holds the faulty text. The status
    // tells whether there is something to change, 1 if so and 0 if not, so the file that does not
    // parse gives 0 here.
    Result diff = moxcfg({"check", "--diff", c.unsafe ? "--unsafe-fixes" : "--fix", file});
    EXPECT_EQ(readFile(file), c.text) << "--diff writes nothing";
    EXPECT_EQ(diff.status, c.fixed == c.text ? 0 : 1) << diff.err;
    // With nothing to change the diff must be empty, and patch is not run.
    if (c.fixed != c.text)
      EXPECT_EQ(patched(c.text, diff.out), c.fixed);
    else
      EXPECT_EQ(diff.out, "");

    // Also done before the real fix: once the unsafe fix is in, an unchanged file would prove
    // nothing about --fix alone.
    if (c.unsafe) {
      moxcfg({"check", "--fix", file});
      EXPECT_EQ(readFile(file), c.text) << "--fix takes no unsafe fix";
    }
    Result first = moxcfg(fix);
    EXPECT_EQ(readFile(file), c.fixed) << first.err;
    // The first run must have gone on until no fix was left. In the "Usecase" case it has to
    // rename the key and then also lower "INPUT"; had it stopped after one round, this run would
    // apply a fix and not report 0.
    Result second = moxcfg(fix);
    EXPECT_EQ(readFile(file), c.fixed);
    EXPECT_NE(second.err.find("0 fixes applied"), std::string::npos) << second.err;
    EXPECT_EQ(names(), std::vector<std::string>{"f.json"}) << "no temporary file is left";
  }
}

TEST_F(CheckFixTest, ReportsEachFixAndWhatRemains) {
  // Columns count from 1. In the second line, column 27 is the opening quote of "Outputs" and
  // column 59 the value 1.5. The rename keeps the length, so 59 is right before and after the fix.
  std::string file = write("p.json", R"({"name": "p", "stream": "s",
  "nodes": [{"id": "isp", "Outputs": ["o"], "node_major": 1.5}]})");
  Result result = moxcfg({"check", "--fix", file});
  // A fix was applied, but the wrong type remains, and a remaining finding makes the status 1.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, file + ":2:27: fixed: rename \"Outputs\" to \"outputs\" [unknown-key]\n" +
                            "moxcfg: 1 fix applied, 1 finding remains\n");
  // Remaining findings go to standard output, while the fixes and the summary go to standard
  // error. That is why the JSON run below can parse its output whole.
  EXPECT_NE(result.out.find(file + ":2:59: error: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("[wrong-type]\n"), std::string::npos);
  // An unsafe fix left is mentioned, so that it can be looked at.
  write("p.json", std::string(kPipelineStart) +
                      R"("linkages": [{"from": {"name": "isp", "port": "o"}, )" +
                      R"("to": {"name": "jepg", "port": "i"}}]})");
  result = moxcfg({"check", "--fix", "--format", "json", file});
  rapidjson::Document findings;
  findings.Parse(result.out.c_str());
  // ASSERT and not EXPECT, since rapidjson's Size() and operator[] assert on a value of the wrong
  // type and would end the whole test program.
  ASSERT_TRUE(findings.IsArray()) << result.out;
  ASSERT_EQ(findings.Size(), 1u);
  EXPECT_STREQ(findings[0]["fixes"][0]["safety"].GetString(), "unsafe");
  EXPECT_NE(result.err.find("1 more fix with --unsafe-fixes"), std::string::npos) << result.err;
}

// The file is replaced whole: its permissions stay, a symbolic link stays a
// link to the fixed file.
TEST_F(CheckFixTest, PermissionsAndLinksKept) {
  std::string target = write("target.json", R"({"nodes": [{"id": "a", "Outputs": []}]})");
  // 0604 is an unlikely mode for a newly created file, which usually gets 0644 or 0600, so finding
  // it afterwards shows that the mode was carried over.
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  std::string link = dir_.path() + "/link.json";
  // The link's text is relative and is resolved from the link's own folder, so a fix made through
  // it has to reach target.json beside it.
  ASSERT_EQ(::symlink("target.json", link.c_str()), 0);
  Result result = moxcfg({"check", "--fix", link});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(target), R"({"nodes": [{"id": "a", "outputs": []}]})");
  struct stat info;
  // lstat looks at the link itself, where stat below follows it to the file. The mask 07777 drops
  // the file type bits and leaves the permissions.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(names(), (std::vector<std::string>{"link.json", "target.json"}));
}

// The fixed files mean what the findings said was meant: the library binds
// them to the records of files written that way by hand.
TEST_F(CheckFixTest, FixedFilesBindAsMeant) {
  struct Case {
    std::string faulty;
    std::string meant;
  };
  const Case cases[] = {
      {R"({"name": "p", "stream": "s", "rootnodes": ["isp"],
          "nodes": [{"id": "isp", "Outputs": ["o"], " type": "isp"}], "linkages": []})",
       R"({"name":"p","stream":"s","rootNodes":["isp"],"nodes":[{"id":"isp","outputs":["o"],"type":"isp"}],"linkages":[]})"},
      {R"({"session": {"name": "s", "Usecase": {"facing": "back",
          "stream_list": [{"dir": "Output", "formats": ["nv12", "Jpeg"], "max_width": 640}]}}})",
       R"({"session": {"name": "s", "usecase": {"facing": "back", "stream_list":
          [{"dir": "output", "formats": ["NV12", "JPEG"], "max_width": 640}]}}})"},
  };
  for (const Case& c : cases) {
    std::string faulty = write("faulty.json", c.faulty);
    std::string meant = write("meant.json", c.meant);
    Result fixed = moxcfg({"check", "--fix", faulty});
    // Empty output means that no finding is left after the safe fixes alone. The two files may
    // still differ in spacing, so what parse prints is compared and not their bytes.
    EXPECT_EQ(fixed.out, "") << fixed.err;
    Result fromFixed = moxcfg({"parse", faulty});
    Result fromMeant = moxcfg({"parse", meant});
    EXPECT_EQ(fromFixed.status, 0);
    EXPECT_EQ(fromFixed.out, fromMeant.out);
  }
}

// A baseline holds today's findings by what they are, not by their line:
// after lines move and one new mistake comes, only that one is reported;
// a mistake mended since is counted as stale.
TEST_F(CheckFixTest, BaselineRoundTrip) {
  std::string file = write("nodes.json", R"({"nodes": [{"id": "a", "Outputs": []},
    {"id": "b", "node_major": 1.5}, {"id": "c", "node_major": 1.5}]})");
  std::string baseline = dir_.path() + "/baseline.json";
  Result written = moxcfg({"check", "--write-baseline", baseline, file});
  // Recording a baseline succeeds although there are findings: the key "Outputs" and the two
  // values 1.5 make the three.
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_NE(written.err.find("3 findings recorded"), std::string::npos) << written.err;

  write("nodes.json", R"({

  "nodes": [{"id": "new", "inputs": 3}, {"id": "a", "Outputs": []},
    {"id": "b", "node_major": 1.5}, {"id": "c", "node_major": 2}]})");
  Result checked = moxcfg({"check", "--format", "json", "--baseline", baseline, file});
  rapidjson::Document findings;
  findings.Parse(checked.out.c_str());
  ASSERT_TRUE(findings.IsArray()) << checked.out;
  ASSERT_EQ(findings.Size(), 1u) << checked.out;
  EXPECT_STREQ(findings[0]["rule"].GetString(), "wrong-type");
  EXPECT_EQ(findings[0]["line"].GetInt(), 3);
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("2 findings in the baseline not shown; 1 baseline entry no longer "
                             "found"),
            std::string::npos)
      << checked.err;

  // With the new mistake mended, the baseline's findings fail nothing.
  write("nodes.json", R"({"nodes": [{"id": "a", "Outputs": []}, {"id": "b", "node_major": 1.5}]})");
  // Node c is gone altogether, so its entry is stale, and a stale entry does not fail the check
  // either.
  EXPECT_EQ(moxcfg({"check", "--baseline", baseline, file}).status, 0);
  // Sound JSON of the wrong shape. Being unable to use the baseline gives status 2, apart from the
  // 1 that findings give.
  write("bad.json", "[]");
  Result refused = moxcfg({"check", "--baseline", dir_.path() + "/bad.json", file});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("not a baseline"), std::string::npos) << refused.err;
}

// A folder is checked as its sets: the two products of a project file, each
// with its own catalogue.
TEST_F(CheckFixTest, FolderWithTwoSets) {
  std::filesystem::create_directories(dir_.path() + "/a");
  std::filesystem::create_directories(dir_.path() + "/b");
  write("a/nodes.json", R"({"nodes": [{"id": "isp"}]})");
  write("a/pipeline.json", R"({"name": "p", "stream": "s", "nodes": [{"id": "isp"}]})");
  write("b/nodes.json", R"({"nodes": [{"id": "jpeg"}]})");
  // The same text as a's pipeline, on purpose. Were the two sets checked as one, "isp" would be
  // found in a's catalogue and the name "p" would be given twice; kept apart, only the missing
  // node in b is left to report.
  write("b/pipeline.json", R"({"name": "p", "stream": "s", "nodes": [{"id": "isp"}]})");
  write("tsconfig.json", R"({"compilerOptions": {}})");
  write("moxcfg.json",
        R"({"sets": [{"name": "a", "files": ["a/*"]}, {"name": "b", "files": ["b/*"]}]})");
  Result result = moxcfg({"check", dir_.path()});
  EXPECT_EQ(result.status, 1);
  // Only b's pipeline names a node its catalogue lacks.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  EXPECT_NE(result.out.find(dir_.path() + "/b/pipeline.json:1:"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(dir_.path() + "/tsconfig.json: skipped"), std::string::npos)
      << result.err;
}

// Our diffs, applied back by patch, give the text they were made from.
TEST(UnifiedDiffTest, PatchAppliesItBack) {
  std::string many;
  for (int i = 1; i <= 30; ++i)
    many += "line " + std::to_string(i) + "\n";
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = many;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string before;
    std::string after;
  };
  // Among them are changes to the first and the last line, a lost final line feed, a line removed
  // while another is added, text made from nothing and reduced to nothing, and lines ended by
  // \r\n.
  const Case cases[] = {
      {many, replaced("line 1\n", "line one\n")},
      {many, replaced("line 30\n", "line 30")},
      {many, replaced("line 5\n", "") + "line 31\n"},
      {many, replaced("line 3\n", "3\n").replace(0, 0, "")},
      {replaced("line 2\n", "two\n"), replaced("line 28\n", "twenty-eight\n")},
      {many, replaced("line 10\n", "ten\n").replace(many.find("line 15"), 7, "fifteen")},
      {"", "{}\n"},
      {"{}\n", ""},
      {"a\r\nb\r\n", "a\r\nB\r\n"},
  };
  moxtest::TempDir dir;
  moxtest::TempDir capture;
  for (const Case& c : cases) {
    std::string diff = moxcfg::unifiedDiff("f.json", c.before, c.after);
    std::string file = dir.write("f.json", c.before);
    dir.write("change.diff", diff);
    // Here patch finds the file by the name in the diff's header: -d moves it into the folder and
    // -p0 takes "f.json" as it stands. The header is thus tested too, unlike in patched().
    Result result = Process({"/usr/bin/patch"},
                            {"-s", "-p0", "-d", dir.path(), "-i", dir.path() + "/change.diff"}, {},
                            capture.path())
                        .wait();
    EXPECT_EQ(result.status, 0) << result.out << result.err << diff;
    EXPECT_EQ(readFile(file), c.after) << diff;
  }
  EXPECT_EQ(moxcfg::unifiedDiff("f.json", many, many), "");
  // Both sides have two lines, hence 1,2 twice. "a" is context, "b" goes and "c" comes, and the
  // marker follows "+c" because only the new text lacks its final line feed.
  EXPECT_EQ(moxcfg::unifiedDiff("f.json", "a\nb\n", "a\nc"),
            "--- f.json\n+++ f.json\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n");
}

TEST_F(CheckFixTest, RulesAndExplainComeFromTheTable) {
  Result rules = moxcfg({"rules", "--format", "json"});
  EXPECT_EQ(rules.status, 0);
  rapidjson::Document table;
  table.Parse(rules.out.c_str());
  ASSERT_TRUE(table.IsArray()) << rules.out;
  // Guards the loop below, which would pass without checking anything if the table were empty.
  ASSERT_GT(table.Size(), 20u);
  Result text = moxcfg({"rules"});
  // The plain listing has one line for each rule, so its line feeds must match the size of the
  // JSON table.
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')),
            table.Size());
  for (const rapidjson::Value& rule : table.GetArray()) {
    std::string id = rule["id"].GetString();
    Result explain = moxcfg({"explain", id});
    EXPECT_EQ(explain.status, 0) << id;
    // rfind from position 0 tests for a prefix: the explanation must open with the id and the
    // severity that the JSON table gives.
    EXPECT_EQ(explain.out.rfind(id + " (" + rule["severity"].GetString() + "): ", 0), 0u)
        << explain.out;
    EXPECT_NE(explain.out.find(rule["help"].GetString()), std::string::npos);
    EXPECT_NE(explain.out.find("\nRight: "), std::string::npos) << id;
  }
  // A misspelt id: the closest of the table, as the checker suggests names;
  // none where nothing is close.
  const std::pair<const char*, const char*> misspelt[] = {{"unknwon-key", "unknown-key"},
                                                          {"Dangling-Link", "dangling-link"},
                                                          {"duplicate-pipe", "duplicate-pipeline"},
                                                          {"no-such-rule", nullptr}};
  // A null meant stands for an id with nothing close to it. The status is 2 with or without a
  // suggestion, and "Dangling-Link" shows that a difference in case alone is suggested and not
  // accepted.
  for (const auto& [id, meant] : misspelt) {
    Result unknown = moxcfg({"explain", id});
    EXPECT_EQ(unknown.status, 2) << id;
    EXPECT_NE(unknown.err.find("moxcfg rules lists them"), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.err.find("did you mean") != std::string::npos, meant != nullptr)
        << unknown.err;
    // The check also keeps a null pointer from being joined to a string.
    if (meant != nullptr) {
      EXPECT_NE(unknown.err.find(std::string("did you mean \"") + meant + "\"?"), std::string::npos)
          << unknown.err;
    }
  }
}

// The README's rule table is the one moxcfg prints.
TEST_F(CheckFixTest, ReadmeRuleTableIsTheTable) {
  std::string readme = readFile(moxtest::examplesDir() + "/../README.md");
  Result markdown = moxcfg({"rules", "--format", "markdown"});
  const std::string header = "| Rule | Severity | Finds |\n";
  std::size_t start = readme.find(header);
  ASSERT_NE(start, std::string::npos);
  // The table ends at the first blank line. The 1 added below takes in the line feed of its last
  // row, which the printed table ends with as well.
  std::size_t end = readme.find("\n\n", start);
  EXPECT_EQ(readme.substr(start, end - start + 1), markdown.out)
      << "regenerate it with: moxcfg rules --format markdown";
}

} // namespace
