// moxcfg as a user runs it: the built binary, started with posix_spawn on
// real files in a scratch folder, its standard output, standard error and
// exit status checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include <moxparser/version.h>

#include "moxcfg_process.h"
#include "test_support.h"

namespace {

using moxtest::Env;
using moxtest::onPath;
using moxtest::Process;
using moxtest::readFile;
using moxtest::Result;

// The macro must expand to a string literal, since it initialises an array. The path is fixed at
// compile time and Process uses posix_spawn, which does not search PATH, so a test may replace
// PATH and still start this same binary.
const char kMoxcfg[] = MOXCFG_PATH;

// A path that does not exist gives false. Other failures to look it up throw
// std::filesystem::filesystem_error, which GoogleTest reports as a failed test.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The names directly in the folder, without their paths; subfolders are listed but not entered.
// Files whose names start with a dot count too, so a comparison with an exact list also catches
// hidden leftovers.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives its entries in no specified order. Sorting lets the tests compare
  // with a literal list, which must therefore be written in byte order, as "store.json" before
  // "store.json.lock".
  std::sort(names.begin(), names.end());
  return names;
}

// A syntax error does not throw: the document is then null and HasParseError() is true. Reading a
// member of a null document trips RapidJSON's own assertion, so callers test IsObject, IsArray or
// HasParseError first where the output could be something else. Text after the root value is an
// error as well, so a successful parse shows that the text held one JSON value.
rapidjson::Document parsedJson(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  return doc;
}

// The object's keys, comma-separated, in the order they were written.
std::string keysOf(const rapidjson::Value& object) {
  // RapidJSON keeps members in the order it read them, so one string comparison checks which keys
  // are there, their order and that none is doubled: {"b": 1, "a": 2} gives "b,a". The value must
  // be an object, or GetObject trips RapidJSON's assertion.
  std::string keys;
  for (const auto& member : object.GetObject())
    keys += (keys.empty() ? "" : ",") + std::string(member.name.GetString());
  return keys;
}

// GoogleTest builds a new fixture object for each test, so each test gets TempDir objects of its
// own. The helpers build on each other: moxcfg() is start() followed by wait(), and a test calls
// start() itself only when it has something to do while the program runs.
class MoxcfgTest : public ::testing::Test {
protected:
  // Scratch files live in a folder of their own; captured output beside it,
  // so that a test can check what a run left in the folder.
  moxtest::TempDir dir_;
  // Process puts its .out-N and .err-N files here, and wait() removes them. In dir_ they would
  // show up in the exact listings that several tests take with namesIn.
  moxtest::TempDir capture_;

  // This only joins the names and creates nothing, so tests also use it for files that must be
  // missing, or that only the tool may create.
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  // Returns the path to hand to the tool. Loops that write the same name again depend on the new
  // text taking the place of the old.
  std::string write(const std::string& name, const std::string& text) const {
    return dir_.write(name, text);
  }

  // Returns while the program may still be running. The caller must call wait() once on the
  // result, because that is what reaps the child, reads the captured files and removes them.
  Process start(const std::vector<std::string>& args, const Env& env = {}) const {
    return Process(moxtest::commandFor(kMoxcfg), args, env, capture_.path());
  }
  // Blocks until the program ends, with no time limit. A program that could not be started gives
  // status -1 and one stopped by a signal gives 128 plus the signal, so neither passes for the 0,
  // 1 or 2 the tests expect. Unless env sets them, MOX_PROPERTY_FILE and MOX_LOG_LEVEL are unset
  // in the child, whatever the shell that runs the tests has.
  Result moxcfg(const std::vector<std::string>& args, const Env& env = {}) const {
    return start(args, env).wait();
  }
};

// ---- conventions

TEST_F(MoxcfgTest, VersionAndHelpExitZeroWithAnExample) {
  // The whole output is compared with the version from the library's header, so a tool built
  // against another header, or one that prints an extra line, fails here.
  Result version = moxcfg({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("moxcfg ") + MOXPARSER_VERSION_STRING + "\n");

  // The usage text is looked for as a part of the help, so the wording around it can change
  // freely; the program name, the subcommand and the order of its arguments cannot.
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: moxcfg [OPTIONS] [SUBCOMMAND]"},
      {{"parse", "--help"}, "Usage: moxcfg parse [OPTIONS] FILE..."},
      {{"check", "--help"}, "Usage: moxcfg check [OPTIONS] FILE..."},
      {{"schema", "--help"}, "Usage: moxcfg schema [OPTIONS] KIND"},
      {{"apply", "--help"}, "Usage: moxcfg apply [OPTIONS] FILE"},
      {{"mode", "--help"}, "Usage: moxcfg mode [OPTIONS] NAME VALUE"},
      {{"getprop", "--help"}, "Usage: moxcfg getprop [OPTIONS] [KEY]"},
      {{"graph", "--help"}, "Usage: moxcfg graph [OPTIONS] [FILE]"},
      {{"diff", "--help"}, "Usage: moxcfg diff [OPTIONS] OLD NEW"},
      {{"rules", "--help"}, "Usage: moxcfg rules [OPTIONS]"},
      {{"explain", "--help"}, "Usage: moxcfg explain [OPTIONS] RULE"},
  };
  for (const Case& c : cases) {
    // Names the failing row in GoogleTest's messages. Taking args[0] is valid because no row here
    // has an empty argument list.
    SCOPED_TRACE(c.args[0]);
    Result help = moxcfg(c.args);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(c.usage), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Example"), std::string::npos) << help.out;
  }
  // parse warns that a property-control file is applied while parsed.
  EXPECT_NE(moxcfg({"parse", "--help"}).out.find("parsing it also applies it"), std::string::npos);
}

// Status 2 stands for a command the user has to change, as opposed to 1 for a file that could not
// be used. A script can tell the two apart, so moving a case from one to the other changes the
// tool's interface.
TEST_F(MoxcfgTest, UsageErrorsExitTwo) {
  std::string file = write("t.json", R"({"id": "t"})");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The messages are fragments, except where the full line with its "moxcfg:" prefix is given. The
  // last row depends on Process dropping MOX_PROPERTY_FILE: with that variable inherited from the
  // shell, getprop would have a store to read and would not be misused.
  const Case cases[] = {
      {{},
       "moxcfg: a subcommand is required: parse, check, schema, apply, mode, getprop, graph, lsp, "
       "diff, rules or explain\n"},
      {{"frobnicate"}, "not expected: frobnicate"},

      {{"parse"}, "FILE is required"},
      {{"parse", "--kind", "pipelines", file}, "pipelines"},
      {{"mode", "Bypass_AF_Alg"}, "VALUE is required"},
      {{"mode", "Bypass_AF_Alg", "one"}, "one"},
      {{"graph", file, "-o", path("t.pdf")}, "must end in .dot, .svg or .png"},
      {{"-q", "-v", "parse", file}, "excludes"},
      {{"getprop"},
       "moxcfg: getprop: no property store to read: give --store PATH or set "
       "MOX_PROPERTY_FILE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    Result result = moxcfg(c.args);
    EXPECT_EQ(result.status, 2);
    // Nothing may reach standard output on a usage error, so that a program reading the tool
    // through a pipe does not take the message for a result.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

// The two inputs yield one log line at each end of the scale, and whether each line shows tells
// where the threshold stood. Both files parse, so only the log output differs between rows.
TEST_F(MoxcfgTest, VerbosityMovesTheLibraryThresholdFromItsStart) {
  // The target operation logs its id at level 4; an unknown stream direction
  // is a failure line, level 1.
  std::string target = write("target.json", R"({"id": "t1"})");
  // The stream is an empty object. It has no "dir", which is enough to make the library log the
  // unknown direction.
  std::string session = write("session.json", R"({"session": {"usecase": {"stream_list": [{}]}}})");
  const char* idLine = "parseTargetFromFile: target_info.id t1";
  const char* failureLine = "parseSessionFromFile: error unknown stream direction from json";
  struct Case {
    const char* level; // MOX_LOG_LEVEL, or null for unset
    std::vector<std::string> flags;
    bool idShown;
    bool failureShown;
  };
  // The rows pin the starting threshold at 1. With the variable unset the level 1 line shows, two
  // -v reach 3 and still hide the level 4 line, and three reach 4 and show it. From "3" a single
  // -v is enough. One -q hides even the level 1 line, from the default as well as from "5", so it
  // silences the log rather than taking one step down.
  const Case cases[] = {
      {nullptr, {}, false, true},
      {nullptr, {"-v", "-v"}, false, true},
      {nullptr, {"-vvv"}, true, true},
      {"3", {"-v"}, true, true},
      {"4", {}, true, true},
      {"5", {"-q"}, false, false},
      {nullptr, {"--quiet"}, false, false},
  };
  for (const Case& c : cases) {
    Env env;
    // For a null level the variable is left out altogether. Process has already dropped an
    // inherited one, so the child really sees it unset, not empty.
    if (c.level != nullptr)
      env.emplace_back("MOX_LOG_LEVEL", c.level);
    std::vector<std::string> args = c.flags;
    // The flags end up between the subcommand and the files, as in "parse -v -v target.json
    // session.json". The usage test puts them before the subcommand instead.
    args.insert(args.begin(), "parse");
    args.push_back(target);
    args.push_back(session);
    SCOPED_TRACE(std::string(c.level != nullptr ? c.level : "unset") + " " +
                 (c.flags.empty() ? "" : c.flags[0]));
    Result result = moxcfg(args, env);
    // The library's failure line about the direction does not make parse fail: the file was read
    // and its record printed.
    EXPECT_EQ(result.status, 0);
    // Comparing two booleans checks both ways, so a line that shows when it should be hidden fails
    // as well as one that is missing.
    EXPECT_EQ(result.err.find(idLine) != std::string::npos, c.idShown) << result.err;
    EXPECT_EQ(result.err.find(failureLine) != std::string::npos, c.failureShown) << result.err;
    // The library's lines never reach standard output.
    EXPECT_EQ(result.out.find("parse"), std::string::npos);
  }
}

// ---- files that cannot be read or are not JSON

TEST_F(MoxcfgTest, UnreadableAndInvalidFilesAreNamedWithLineAndColumn) {
  // Only the path is made here. The apply runs below are given it as their store, and the last
  // check of the test is that none of them created it.
  std::string store = path("store.json");
  // Both messages start with a colon because the file's path is put before them. The first is the
  // JSON reader's own complaint; the second, if there is one, points to the likely cause, often at
  // an earlier place.
  struct Case {
    const char* name;
    const char* content; // null: no such file
    std::string message;
    std::string slip; // the second line, naming a common mistake, or empty
  };
  // The folder has to exist before the loop. Its row has null content, so nothing is written there
  // and the tool meets a directory where it expects a file.
  std::filesystem::create_directory(path("folder"));
  const Case cases[] = {
      {"missing.json", nullptr, ": cannot read: No such file or directory", ""},
      {"folder", nullptr, ": cannot read: Is a directory", ""},
      {"empty.json", "", ":1:1: not valid JSON: The document is empty.", ""},
      {"comma.json", "{\n  \"nodes\": [1,,2]\n}\n", ":2:15: not valid JSON: Invalid value.", ""},
      // Columns count characters: the two bytes of the e with acute are one.
      {"utf8.json", "{\"\xC3\xA9\": tru}", ":1:10: not valid JSON: Invalid value.", ""},
      {"trailing.json", "{}\n{}",
       ":2:1: not valid JSON: The document root must not be followed by other values.",
       ":2:1: a second document after the end of the first (two files pasted together?): a "
       "file holds one JSON value"},
      {"comma2.json", "{\"a\": [1\n 2]}",
       ":2:2: not valid JSON: Missing a comma or ']' after an array element.",
       ":1:9: a missing comma: the element before this place needs a comma after it"},
      // The common slips are named at their own character.
      {"last.json", "{\"a\": [1, 2,\n]}", ":2:1: not valid JSON: Invalid value.",
       ":1:12: a trailing comma before \"]\": JSON allows no comma after the last element, so "
       "this one must go"},
      {"lastkey.json", "{\"a\": 1,\n}", ":2:1: not valid JSON: Missing a name for object member.",
       ":1:8: a trailing comma before \"}\": JSON allows no comma after the last member, so this "
       "one must go"},
      {"member.json", "{\"a\": \"x\"\n \"b\": 2}",
       ":2:2: not valid JSON: Missing a comma or '}' after an object member.",
       ":1:10: a missing comma: the member before this place needs a comma after it"},
      {"comment.json", "{\"a\": 1 // one\n}",
       ":1:9: not valid JSON: Missing a comma or '}' after an object member.",
       ":1:9: a comment: JSON has none, so the comment must go"},
      {"quotes.json", "{'a': 1}", ":1:2: not valid JSON: Missing a name for object member.",
       ":1:2: single quotes: JSON quotes texts and keys with double quotes only"},
      {"bare.json", "{a: 1}", ":1:2: not valid JSON: Missing a name for object member.",
       ":1:2: a key without quotes: JSON keys are texts in double quotes"},
      {"bom.json", "\xEF\xBB\xBF{}", ":1:1: not valid JSON: Invalid value.",
       ":1:1: the file begins with a byte-order mark (the bytes EF BB BF), which JSON readers "
       "refuse; save the file as UTF-8 without a BOM"},
  };
  for (const Case& c : cases) {
    // Null content means that only the path is built: missing.json stays missing, and folder is
    // the directory made above. An empty string is different, since it writes a file of no bytes.
    std::string file = c.content != nullptr ? write(c.name, c.content) : path(c.name);
    std::string expected = "moxcfg: " + file + c.message + "\n";
    if (!c.slip.empty())
      expected += "moxcfg: " + file + c.slip + "\n";
    // The first list names its type because the compiler deduces the element type from it; the
    // bare lists after it cannot be deduced on their own. The subcommands must all give the same
    // text, and the run with --kind shows that naming a kind does not hide a syntax error.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"parse", file},
                                                 {"parse", "--kind", "session", file},
                                                 {"apply", file, "--store", store},
                                                 {"graph", file}}) {
      SCOPED_TRACE(args[0] + " " + c.name);
      Result result = moxcfg(args);
      EXPECT_EQ(result.status, 1);
      // The whole of standard error is compared, so a second complaint about the same file, such
      // as one about its kind, would fail.
      EXPECT_EQ(result.err, expected);
      EXPECT_EQ(result.out, "");
    }
  }
  // After apply has been refused for each bad file, the store it was given must still not exist.
  EXPECT_FALSE(exists(store));
}

TEST_F(MoxcfgTest, InputsOfUnknownSizeAreReadUpToTheLimit) {
  // A device that never ends is unreadable past the limit, in every
  // subcommand that reads a file, and so is a store.
  const std::string endless =
      ": cannot read: it is not a regular file and goes on past 1 KiB, the most read from a "
      "file of unknown size (--read-limit changes it)";
  // Standard error is compared in full, path included, so each row holds its complete line.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The getprop row reuses the same ending. ": cannot read" is 13 characters long, so cutting it
  // off leaves ": it is not a regular file and goes on...", which then follows "cannot read the
  // property store".
  const Case cases[] = {
      {{"parse", "/dev/zero"}, "moxcfg: /dev/zero" + endless + "\n"},
      {{"graph", "/dev/zero"}, "moxcfg: /dev/zero" + endless + "\n"},
      {{"getprop", "--store", "/dev/zero"},
       "moxcfg: /dev/zero: cannot read the property store" +
           endless.substr(std::string(": cannot read").size()) + "\n"},
  };
  for (const Case& c : cases) {
    // The limit comes before the subcommand here and after it in the check run below, and is
    // written once as 1KiB and once as 1024. Both places and both spellings must give the same
    // limit.
    std::vector<std::string> args = {"--read-limit", "1KiB"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result result = moxcfg(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
  Result checked = moxcfg({"check", "/dev/zero", "--read-limit", "1024"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("/dev/zero:1:1: error: cannot read the file: it is not a regular file "
                             "and goes on past 1 KiB"),
            std::string::npos)
      << checked.out;
  // The default limit holds too: 64 MiB of zeros, then a refusal.
  Result byDefault = moxcfg({"parse", "/dev/zero"});
  EXPECT_EQ(byDefault.status, 1);
  EXPECT_NE(byDefault.err.find("goes on past 64 MiB"), std::string::npos) << byDefault.err;

  // Within the limit, a pipe is read as a file is (by check, which reads
  // each file once).
  std::string fifo = path("fifo.json");
  // This has to succeed before going on: without the pipe, the stream below would create an
  // ordinary file and the test would no longer be about pipes.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // moxcfg() cannot be used here. It would wait for the program to end while the program waits for
  // someone to write to the pipe, and neither would move. start() lets the test do the writing in
  // between.
  Process check = start({"check", fifo});
  {
    // The block around this stream matters. Leaving it closes the write end, which is what gives
    // the reader its end of file; with the stream still open, the wait() below would not return.
    std::ofstream feed(fifo); // opens once moxcfg has opened its end
    feed << R"({"id": "t1", "TargetLis": []})";
  }
  // The text sent has the key "TargetLis", and a finding that quotes it proves that the bytes came
  // through the pipe.
  Result fed = check.wait();
  EXPECT_NE(fed.out.find("unknown key \"TargetLis\""), std::string::npos) << fed.out;
}

// A bad file comes first on purpose: the good one after it must still be printed, and its success
// must not turn the exit status back to 0.
TEST_F(MoxcfgTest, ParseGoesOnPastABadFileAndExitsOne) {
  std::string good = write("target.json", R"({"id": "t1"})");
  Result result = moxcfg({"parse", path("missing.json"), good});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "moxcfg: " + path("missing.json") +
                            ": cannot read: No such file or "
                            "directory\n");
  // The whole of standard output parses as one document, so the unreadable file left nothing
  // there, not even an empty record.
  EXPECT_EQ(parsedJson(result.out)["id"].GetString(), std::string("t1"));
}

// ---- parse

TEST_F(MoxcfgTest, ParsePrintsTheRecordOfEachKindAsJson) {
  // The lambdas capture nothing, so they convert to a plain function pointer. They return void, as
  // the ASSERT macros require. A failed ASSERT leaves only the lambda, and the loop goes on with
  // the same case.
  struct Case {
    const char* kind;
    const char* content;
    // Checks the printed record.
    void (*check)(const rapidjson::Value& record);
  };
  const Case cases[] = {
      {"nodes",
       R"({"DataLicense": "L", "nodes": [{"type": "isp", "id": "n1", "node_major": 300,
           "inputs": ["a", "b"], "outputs": ["c"],
           "priv": {"a": 1, "b": [true, "x"], "c": 2.5, "d": {"e": -7}, "a": 2}}]})",
       [](const rapidjson::Value& record) {
         // Both assertions must hold before record[0] is read, since indexing something else than
         // an array, or past its end, trips RapidJSON's assertion instead of failing the test
         // cleanly.
         ASSERT_TRUE(record.IsArray());
         ASSERT_EQ(record.Size(), 1u);
         const rapidjson::Value& node = record[0];
         // vendor, node_minor and the data versions are not in the input. The record prints its
         // full set of fields, in its own order, whatever the file left out.
         EXPECT_EQ(keysOf(node), "type,id,vendor,node_major,node_minor,data_major,data_minor,"
                                 "inputs,outputs,priv");
         // 300 is 256 + 44, so 44 remains.
         EXPECT_EQ(node["node_major"].GetInt(), 44); // the record's low 8 bits
         EXPECT_EQ(node["inputs"][1].GetString(), std::string("b"));
         // The tree as the value it came from; the first "a" wins.
         rapidjson::Document expected =
             parsedJson(R"({"a":1,"b":[true,"x"],"c":2.5,"d":{"e":-7}})");
         // RapidJSON compares objects without regard to the order of their members but needs equal
         // member counts. A second "a" kept in the tree would make five members against four and
         // fail.
         EXPECT_TRUE(node["priv"] == expected);
       }},
      {"nodes", R"({"nodes": []})",
       [](const rapidjson::Value& record) {
         // An empty catalogue must print as an empty array, not as null and not as nothing.
         ASSERT_TRUE(record.IsArray());
         EXPECT_EQ(record.Size(), 0u);
       }},
      {"pipeline",
       R"({"name": "p", "stream": "preview", "rootNodes": ["src"],
           "nodes": [{"id": "src", "outputs": ["out"]}, {"id": "sink", "inputs": ["in"]}],
           "linkages": [{"from": {"name": "src", "port": "out"}, "to": {"name": "sink"}}]})",
       [](const rapidjson::Value& record) {
         EXPECT_EQ(keysOf(record), "name,stream,rootNodes,nodes,linkages");
         EXPECT_EQ(record["stream"].GetString(), std::string("preview"));
         EXPECT_EQ(record["rootNodes"][0].GetString(), std::string("src"));
         EXPECT_EQ(record["nodes"][1]["id"].GetString(), std::string("sink"));
         // The second node has no "priv". The key is printed all the same, with null as its value,
         // so a reader can rely on its being there.
         EXPECT_TRUE(record["nodes"][1]["priv"].IsNull());
         // The nested "from" and "to" of the file become four flat fields. The link's "to" gives
         // no port, and the missing text prints as an empty string, where a missing "priv" prints
         // as null.
         const rapidjson::Value& link = record["linkages"][0];
         EXPECT_EQ(keysOf(link), "from_name,from_port,to_name,to_port");
         EXPECT_EQ(link["to_name"].GetString(), std::string("sink"));
         EXPECT_EQ(link["to_port"].GetString(), std::string(""));
       }},
      // Only "nodes" and "linkages": the links make it a pipeline.
      {"pipeline", R"({"nodes": [], "linkages": []})",
       [](const rapidjson::Value& record) { EXPECT_TRUE(record.HasMember("linkages")); }},
      {"session",
       R"({"DataLicense": "L", "session": {"name": "s", "usecase": {"facing": "back",
           "stream_list": [{"dir": "input", "max_width": 640, "formats": ["RAW", "NV12", "RAW"]}]},
           "pipeline": ["p1", "p2"]}})",
       [](const rapidjson::Value& record) {
         EXPECT_EQ(keysOf(record), "name,facing,stream_list,pipeline");
         EXPECT_EQ(record["facing"].GetString(), std::string("back"));
         const rapidjson::Value& stream = record["stream_list"][0];
         EXPECT_EQ(keysOf(stream), "dir,max_width,max_height,formats");
         // The direction is printed as the library's number, not as the word in the file: "input"
         // gives 1.
         EXPECT_EQ(stream["dir"].GetInt(), 1);
         EXPECT_EQ(stream["max_width"].GetInt(), 640);
         // Three names go in with RAW twice, and two codes come out in ascending order.
         ASSERT_EQ(stream["formats"].Size(), 2u); // the codes, ordered, once each
         EXPECT_EQ(stream["formats"][0].GetInt(), 2);
         EXPECT_EQ(stream["formats"][1].GetInt(), 5);
         EXPECT_EQ(record["pipeline"][1].GetString(), std::string("p2"));
       }},
      {"plugin",
       R"({"Plugin": {"id": "pl", "usecase": {"Plugin_list": [{"name": "c1", "bufType": 3,
           "plugin_nodes": ["x", "x"]}]}}})",
       [](const rapidjson::Value& record) {
         EXPECT_EQ(keysOf(record), "id,Plugin_list");
         const rapidjson::Value& item = record["Plugin_list"][0];
         EXPECT_EQ(keysOf(item), "name,type,pipetype,bufType,need_return,copy_num,src_node,"
                                 "dst_node,dst_port,plugin_nodes");
         EXPECT_EQ(item["bufType"].GetInt(), 3);
         // Unlike a stream's formats, this list keeps its repeats: "x" twice stays two entries.
         EXPECT_EQ(item["plugin_nodes"].Size(), 2u);
       }},
      {"target",
       R"({"comment": "keys no kind knows are ignored", "id": "tg",
           "usecase": {"TargetList": [{"name": "n", "value": "007"}]}})",
       [](const rapidjson::Value& record) {
         EXPECT_EQ(keysOf(record), "id,TargetList");
         // The value stays text. Read as a number it would lose its leading zeros.
         EXPECT_EQ(record["TargetList"][0]["value"].GetString(), std::string("007"));
       }},
      // No record: the bound document, every key in its written order.
      {"propctrl",
       R"({"priority": {"performance": {"test_list": [{"type": "Bypass_AF_Alg", "x": 1}]},
           "name": "cfg"}})",
       [](const rapidjson::Value& record) {
         const rapidjson::Value& priority = record["priority"];
         // The file has "performance" before "name" and lacks the other three keys. The output has
         // all five, in the order the library binds them.
         EXPECT_EQ(keysOf(priority), "name,arithmetic,nodes,loglevel,performance");
         EXPECT_EQ(priority["name"].GetString(), std::string("cfg"));
         const rapidjson::Value& test = priority["performance"]["test_list"][0];
         // The unknown "x" is gone, and "enable", which the file does not give, is printed.
         EXPECT_EQ(keysOf(test), "type,enable");
       }},
  };
  // Numbers the files, so that each case has a file of its own: file0.json, file1.json and so on.
  int n = 0;
  for (const Case& c : cases) {
    std::string file = write("file" + std::to_string(n++) + ".json", c.content);
    SCOPED_TRACE(std::string(c.kind) + ": " + c.content);
    Result recognised = moxcfg({"parse", file});
    EXPECT_EQ(recognised.status, 0) << recognised.err;
    rapidjson::Document record = parsedJson(recognised.out);
    // On a parse error the record is null and the checks would index into nothing, so the test
    // stops here and shows the output.
    ASSERT_FALSE(record.HasParseError()) << recognised.out;
    c.check(record);
    // Naming the kind gives the same record.
    Result named = moxcfg({"parse", "--kind", c.kind, file});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, recognised.out);
  }
}

// Guessing wrong would print a record of the wrong kind without a sign of it, so the tool must
// refuse, say what it saw and name the option that settles the matter.
TEST_F(MoxcfgTest, AFileThatCouldBeMoreThanOneKindIsRefused) {
  const char* askForKind =
      "; say which kind it is with --kind (one of nodes, pipeline, session, plugin, target, "
      "propctrl)\n";
  struct Case {
    const char* content;
    const char* problem;
  };
  // The rows are the different ways of failing to tell a kind: keys that several kinds share, keys
  // that contradict each other, no known key, and no object to take keys from.
  const Case cases[] = {
      {R"({"DataLicense": "L", "DataCopyright": "C"})",
       "it could be a node catalogue, a pipeline, a session or a target (top-level keys "
       "\"DataLicense\", \"DataCopyright\")"},
      {R"({"nodes": [], "priority": {}})",
       "its top-level keys belong to different kinds: \"nodes\" (node catalogue or pipeline) and "
       "\"priority\" (property-control file)"},
      {R"({"comment": "x"})", "it has no top-level key of any kind of configuration file"},
      {"[]", "its top level is not a JSON object, so its kind cannot be told"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string file = write("file" + std::to_string(n++) + ".json", c.content);
    SCOPED_TRACE(c.content);
    Result result = moxcfg({"parse", file});
    // The file itself is readable and valid JSON. What is missing is an option on the command
    // line, hence 2 and not 1.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "moxcfg: " + file + ": " + c.problem + askForKind);
  }
  // Told the kind, the tool parses it.
  std::string file = write("license.json", R"({"DataLicense": "L", "DataCopyright": "C"})");
  Result named = moxcfg({"parse", "--kind", "session", file});
  EXPECT_EQ(named.status, 0);
  // None of the session's own keys is in the file, yet the full record is printed, since --kind
  // alone decides which record it is.
  EXPECT_EQ(keysOf(parsedJson(named.out)), "name,facing,stream_list,pipeline");
}

TEST_F(MoxcfgTest, AKindToldThroughAMisspeltKeyIsSaid) {
  // Its other keys alone could be several kinds; "Session" is a slip for the
  // session's key, which the library will not read.
  std::string file = write("s.json", R"({"DataLicense": "x", "Session": {"name": "s"}})");
  Result result = moxcfg({"parse", file});
  EXPECT_EQ(result.status, 0) << result.err;
  // The remark goes to standard error while the status stays 0, so the record on standard output
  // remains usable.
  EXPECT_EQ(result.err, "moxcfg: " + file +
                            ": top-level key \"Session\" is taken for \"session\" to tell the "
                            "kind; the library does not read it, and binds nothing from it "
                            "(moxcfg check says more)\n");
  // The file does hold a name, "s", but under the misspelt key. The empty name shows that the
  // guess served only to choose the kind.
  EXPECT_EQ(parsedJson(result.out)["name"].GetString(), std::string(""));
}

TEST_F(MoxcfgTest, EachFileIsParsedOnItsOwn) {
  // One parser for both would carry the first file's name into the second.
  std::string first = write("first.json", R"({"name": "first", "linkages": []})");
  // This file has no "name". With a fresh parser its name must be empty; "first" would mean that
  // state was carried over.
  std::string second = write("second.json", R"({"stream": "video", "linkages": []})");
  Result result = moxcfg({"parse", first, second});
  ASSERT_EQ(result.status, 0);
  // The second record starts with a brace at the very start of a line. Cutting there leaves the
  // newline out of the second half, and each half has to parse as a document by itself.
  std::size_t split = result.out.find("\n{");
  ASSERT_NE(split, std::string::npos) << result.out;
  EXPECT_EQ(parsedJson(result.out.substr(0, split))["name"].GetString(), std::string("first"));
  EXPECT_EQ(parsedJson(result.out.substr(split + 1))["name"].GetString(), std::string(""));
}

TEST_F(MoxcfgTest, ParsingAPropertyControlFileKeepsNothing) {
  std::string file = write("p.json", R"({"priority": {"loglevel": {"log_list": [
      {"hal": "1", "moxlogoff": 1, "enable": 1}]}}})");
  // The variable names a store that parse could write to. The library applies this file while
  // parsing it, so this shows that parse lets none of those writes reach the store.
  Result result = moxcfg({"parse", file}, {{"MOX_PROPERTY_FILE", path("store.json")}});
  EXPECT_EQ(result.status, 0);
  // The exact listing rules out a store, a lock file and a temporary file in one check.
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"p.json"});
}

// ---- apply

const char kPropctrl[] = R"({"priority": {
  "nodes": {"bypass_list": [{"type": "NodeA", "enable": 1}, {"type": "cap_HDR", "enable": 1},
                            {"type": "NodeB", "enable": 0}, {"type": "total_enable", "enable": 1}]},
  "loglevel": {
    "log_list": [{"hal": "4", "oem": "3", "MW_PM": "", "sensor": "2", "trA_ctrl": "1",
                  "arithmetic": "0", "moxlogoff": 0, "enable": 1}],
    "moxlog_list": [{"ConfigurationManager": "3", "CameraSession": "4", "Node": "2",
                     "PipelineContext": "1", "bufferPool": "0", "bufferManager": "5",
                     "enable": 1}]}}})";

// One line for each write, not for each key, so moxbypass and scene.bypass appear twice, first
// reset and then set. The log level joins the log_list values in order, 4, 3, 2, 1 and 0; the
// empty MW_PM adds nothing, which gives 43210. NodeB has enable 0 and does not appear.
const char kPropctrlWrites[] = "[persist.vendor.cam.moxbypass.all]: [0]\n"
                               "[persist.vendor.cam.moxbypass]: [0]\n"
                               "[persist.vendor.cam.scene.bypass]: [000000]\n"
                               "[persist.vendor.cam.scene.bypass]: [100000]\n"
                               "[persist.vendor.cam.moxbypass]: [NodeA]\n"
                               "[persist.vendor.cam.mlog.loglevel]: [43210]\n"
                               "[persist.vendor.cam.plog.off]: [0]\n"
                               "[persist.vendor.cam.plog.ConfigurationManager]: [3]\n"
                               "[persist.vendor.cam.plog.CameraSession]: [4]\n"
                               "[persist.vendor.cam.plog.Node]: [2]\n"
                               "[persist.vendor.cam.plog.PipelineContext]: [1]\n"
                               "[persist.vendor.cam.plog.bufferPool]: [0]\n"
                               "[persist.vendor.cam.plog.bufferManager]: [5]\n";

TEST_F(MoxcfgTest, ApplyPrintsEveryWriteInOrderAndLeavesNothingBehind) {
  std::string file = write("propctrl.json", kPropctrl);
  Result result = moxcfg({"apply", file});
  EXPECT_EQ(result.status, 0);
  // Comparing the full text fixes the order of the writes as well as their values. The order
  // counts because a later write to the same key replaces the earlier one.
  EXPECT_EQ(result.out, kPropctrlWrites);
  EXPECT_EQ(result.err, "");
  // In memory: no store, no lock file, no temporary file.
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"propctrl.json"});
}

TEST_F(MoxcfgTest, ApplyMarksARefusedWriteAndKeepsItOutOfTheStore) {
  // One character more than the 91 bytes a value may have, so this is the shortest value that is
  // refused.
  std::string longLevel(92, '4');
  std::string file = write("long.json", R"({"priority": {"loglevel": {"log_list": [
      {"hal": ")" + longLevel + R"(", "moxlogoff": 1, "enable": 1}]}}})");
  std::string store = path("store.json");
  Result result = moxcfg({"apply", file, "--store", store});
  // A refused write is reported in the output but does not fail the run, and the write after it
  // still takes place.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "[persist.vendor.cam.mlog.loglevel]: [" + longLevel +
                            "] (refused: value longer than 91 bytes)\n"
                            "[persist.vendor.cam.plog.off]: [1]\n");
  // The refused key is absent, not stored cut short or empty. The comparison also fixes the layout
  // of the file: two spaces of indent, one property on a line and a final newline.
  EXPECT_EQ(readFile(store), "{\n  \"persist.vendor.cam.plog.off\": \"1\"\n}\n");
}

TEST_F(MoxcfgTest, ApplySaysWhenNothingWasWritten) {
  struct Case {
    const char* content;
    const char* remark;
  };
  // The first file is of the right kind but asks for nothing that leads to a write. The second is
  // of another kind altogether, and only that one earns the extra remark.
  const Case cases[] = {
      {R"({"priority": {"arithmetic": {"support_list": [{"type": "mfnr", "enable": 1}]}}})", ""},
      {R"({"name": "p", "linkages": []})", " (it looks like a pipeline)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string file = write("file" + std::to_string(n++) + ".json", c.content);
    Result result = moxcfg({"apply", file, "--store", path("store.json")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "moxcfg: " + file + ": no property written" + c.remark + "\n");
  }
  // A run without writes must not create the store it was given.
  EXPECT_FALSE(exists(path("store.json")));
}

// ---- mode

TEST_F(MoxcfgTest, ModePrintsItsWritesOrSaysWhyThereAreNone) {
  // Output and errors are compared in full. Where the status is 2, the output must be empty and
  // the message must say that nothing was written.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  // "-1" has to be taken as the mode's value, not as an option. Names are matched with their case,
  // so the lower-case spelling is unknown, and an empty name is quoted so that the message still
  // reads properly.
  const Case cases[] = {
      {{"Camera_Power_Test_Mode", "1"},
       0,
       "[persist.vendor.cam.isp.af.bypass]: [1]\n"
       "[persist.vendor.cam.ip.OpticsZoom]: [0]\n"
       "[persist.vendor.cam.multi.camera.enable]: [2]\n",
       ""},
      {{"Bypass_AWB_Alg", "-1"}, 0, "[debug.isp.awb.bypass]: [-1]\n", ""},
      {{"Bypass_MultiCamera", "0"},
       0,
       "[persist.vendor.cam.isp.af.bypass]: [0]\n[persist.vendor.cam.id]: [NULL]\n",
       ""},
      {{"Camera_Power_Test_Mode", "2"},
       2,
       "",
       "moxcfg: mode Camera_Power_Test_Mode does not take the value 2; nothing written\n"},
      {{"camera_power_test_mode", "1"},
       2,
       "",
       "moxcfg: no mode is named \"camera_power_test_mode\"; nothing written (moxcfg mode --help "
       "lists them)\n"},
      {{"", "0"},
       2,
       "",
       "moxcfg: no mode is named \"\"; nothing written (moxcfg mode --help lists them)\n"},
  };
  // The text has the layout the tool itself writes, and its one key is not written by the modes in
  // the table. A successful mode therefore has to change the text, and a refused one must leave it
  // byte for byte.
  const std::string storeText = "{\n  \"persist.sys.camera.idlesleep\": \"3\"\n}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"mode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result memory = moxcfg(args);
    EXPECT_EQ(memory.status, c.status);
    EXPECT_EQ(memory.out, c.out);
    EXPECT_EQ(memory.err, c.err);

    // With a store, a mode that writes nothing leaves it as it was.
    std::string store = write("store.json", storeText);
    // The same arguments run again, now with a store. The printed writes must not depend on where
    // they are kept.
    args.push_back("--store");
    args.push_back(store);
    Result stored = moxcfg(args);
    EXPECT_EQ(stored.status, c.status);
    EXPECT_EQ(stored.out, c.out);
    if (c.status != 0)
      EXPECT_EQ(readFile(store), storeText);
    else
      EXPECT_NE(readFile(store), storeText);
  }
}

// ---- the property store

TEST_F(MoxcfgTest, StoreKeepsEveryByteOfItsValuesAndStaysSorted) {
  // Written by hand, out of order, with values a line-based format would
  // break: line ends, quotes, '=', a backslash, a NUL, non-ASCII text.
  std::string store = write("store.json", R"({
  "z.last": "a=b=c",
  "m.quote": "say \"hi\"\\n",
  "a.lines": "line one\nline two\r\n",
  "n.nul": "x\u0000y",
  "u.text": "caf\u00e9 \u6f22"
})");
  // Setting one key makes the tool read the whole store and write it back, so the other values
  // make a full round trip through its reader and writer.
  Result mode = moxcfg({"mode", "Camera_idle_sleep", "7", "--store", store});
  ASSERT_EQ(mode.status, 0) << mode.err;
  EXPECT_EQ(mode.out, "[persist.sys.camera.idlesleep]: [7]\n");

  rapidjson::Document saved = parsedJson(readFile(store));
  ASSERT_TRUE(saved.IsObject());
  // The input starts with "z.last"; the saved file must be in key order, with the new key in its
  // place among the others.
  EXPECT_EQ(keysOf(saved), "a.lines,m.quote,n.nul,persist.sys.camera.idlesleep,u.text,z.last");
  // Builds the string from its length. Taken as a C string, the value of "n.nul" would end at its
  // NUL and compare as "x".
  auto value = [&](const char* key) {
    return std::string(saved[key].GetString(), saved[key].GetStringLength());
  };
  EXPECT_EQ(value("a.lines"), "line one\nline two\r\n");
  EXPECT_EQ(value("m.quote"), "say \"hi\"\\n");
  // The length 3 is needed here for the same reason: without it the expected text would stop after
  // the x.
  EXPECT_EQ(value("n.nul"), std::string("x\0y", 3));
  EXPECT_EQ(value("u.text"), "caf\xC3\xA9 \xE6\xBC\xA2");
  EXPECT_EQ(value("z.last"), "a=b=c");

  // getprop gives the value back exactly, and lists like Android's getprop.
  EXPECT_EQ(moxcfg({"getprop", "a.lines", "--store", store}).out, "line one\nline two\r\n\n");
  // A key that is not in the store prints an empty line.
  EXPECT_EQ(moxcfg({"getprop", "not.set", "--store", store}).out, "\n");
  Result all = moxcfg({"getprop", "--store", store});
  EXPECT_EQ(all.status, 0);
  // The list keeps one line per property, escaping what would break it.
  EXPECT_EQ(all.out.substr(0, all.out.find("[n.nul]")),
            "[a.lines]: [line one\\nline two\\r\\n]\n[m.quote]: [say \"hi\"\\\\n]\n");
  EXPECT_NE(all.out.find("[persist.sys.camera.idlesleep]: [7]\n[u.text]"), std::string::npos);

  // The run leaves the store and its lock file, nothing else.
  EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"store.json", "store.json.lock"}));
}

TEST_F(MoxcfgTest, NoTextFromAFileReachesTheTerminalRaw) {
  // Keys and values that would split a line, recolour or clear the screen,
  // or are not UTF-8: every one-line form escapes them.
  std::string store = write("store.json", "{\"k\\n\\u001b[31m\": \"v\\u001b[2J\\u009b1m\xE9\"}");
  Result all = moxcfg({"getprop", "--store", store});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, "[k\\n\\x1B[31m]: [v\\x1B[2J\\u009B1m\\xE9]\n");
  // To a pipe, the value alone stays exact.
  EXPECT_EQ(moxcfg({"getprop", "k\n\x1b[31m", "--store", store}).out, "v\x1b[2J\xC2\x9B"
                                                                      "1m\xE9\n");

  // A refusal of the store quotes its key on one line.
  std::string bad = write("bad.json", "{\"a\\nb\\u001b[31m\": 1}");
  Result refused = moxcfg({"getprop", "--store", bad});
  EXPECT_EQ(refused.status, 1);
  // The key holds a line feed and an escape character. Both are quoted in escaped form, so the
  // message stays on one line.
  EXPECT_EQ(refused.err, "moxcfg: " + bad +
                             ": not a property store: the value of \"a\\nb\\x1B[31m\" is not a "
                             "JSON string (the property store is left as it is)\n");

  // apply prints a node name from the file as it prints a store's texts.
  std::string propctrl = write("p.json", R"({"priority": {"nodes": {"bypass_list": [
      {"type": "Node\u001b[2J", "enable": 1}, {"type": "total_enable", "enable": 1}]}}})");
  Result applied = moxcfg({"apply", propctrl});
  EXPECT_NE(applied.out.find("[persist.vendor.cam.moxbypass]: [Node\\x1B[2J]\n"), std::string::npos)
      << applied.out;
  // Not one raw escape byte may be left anywhere in the output, not only in the line checked
  // above.
  EXPECT_EQ(applied.out.find('\x1b'), std::string::npos);
}

TEST_F(MoxcfgTest, StoreCarriesWritesFromRunToRun) {
  std::string file = write("propctrl.json", kPropctrl);
  std::string store = path("props.json");
  // The store is named through the environment alone, so apply, mode and getprop must all honour
  // the variable.
  Env env = {{"MOX_PROPERTY_FILE", store}};
  ASSERT_EQ(moxcfg({"apply", file}, env).status, 0);
  ASSERT_EQ(moxcfg({"mode", "Bypass_MultiCamera", "1"}, env).status, 0);
  Result all = moxcfg({"getprop"}, env);
  // The list shows the final state, not the history: moxbypass was written as 0 and then NodeA,
  // and only NodeA is left. The first two lines come from the mode run, the others from apply.
  // Sorting is by bytes, so the capital letters of PipelineContext come before bufferManager.
  EXPECT_EQ(all.out, "[persist.vendor.cam.id]: [0]\n"
                     "[persist.vendor.cam.isp.af.bypass]: [1]\n"
                     "[persist.vendor.cam.mlog.loglevel]: [43210]\n"
                     "[persist.vendor.cam.moxbypass]: [NodeA]\n"
                     "[persist.vendor.cam.moxbypass.all]: [0]\n"
                     "[persist.vendor.cam.plog.CameraSession]: [4]\n"
                     "[persist.vendor.cam.plog.ConfigurationManager]: [3]\n"
                     "[persist.vendor.cam.plog.Node]: [2]\n"
                     "[persist.vendor.cam.plog.PipelineContext]: [1]\n"
                     "[persist.vendor.cam.plog.bufferManager]: [5]\n"
                     "[persist.vendor.cam.plog.bufferPool]: [0]\n"
                     "[persist.vendor.cam.plog.off]: [0]\n"
                     "[persist.vendor.cam.scene.bypass]: [100000]\n");
  // --store wins over the variable.
  std::string other = path("other.json");
  ASSERT_EQ(moxcfg({"mode", "Bypass_FD_Alg", "1", "--store", other}, env).status, 0);
  // The key must be missing from the store the variable names and present in the other, which
  // shows that the write went to one place only.
  EXPECT_EQ(moxcfg({"getprop", "persist.vendor.fdtop.fdv3"}, env).out, "\n");
  EXPECT_EQ(moxcfg({"getprop", "persist.vendor.fdtop.fdv3", "--store", other}).out, "1\n");
}

TEST_F(MoxcfgTest, AStoreThatIsNoStoreIsRefusedAndLeftAlone) {
  std::string propctrl = write("propctrl.json", kPropctrl);
  struct Case {
    const char* content;
    const char* message; // after "moxcfg: STORE"
  };
  const Case cases[] = {
      {"{\"a\": \"1\",\n \"b\": }",
       ":2:7: not valid JSON: Invalid value. (the property store is left as it is)"},
      {"persist.a=1\n",
       ":1:1: not valid JSON: Invalid value. (the property store is left as it is)"},
      {"[\"a\"]", ": not a property store: it must be a JSON object of key to value (the property "
                  "store is left as it is)"},
      {"{\"a\": 1}", ": not a property store: the value of \"a\" is not a JSON string (the "
                     "property store is left as it is)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::string store = write("store.json", c.content);
    std::string expected = std::string("moxcfg: ") + store + c.message + "\n";
    // Two subcommands that would write and one that only reads. Each must refuse in the same
    // words, and apply and mode must do so before they print a write.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"apply", propctrl, "--store", store},
          {"mode", "Bypass_AF_Alg", "1", "--store", store},
          {"getprop", "--store", store}}) {
      Result result = moxcfg(args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, expected);
      // Checked after each run, so a subcommand that replaced the bad file with a new store is
      // caught before the next one reads it.
      EXPECT_EQ(readFile(store), c.content);
    }
  }
}

TEST_F(MoxcfgTest, RunsAtOnceOnOneStoreLoseNoWrite) {
  // Each round starts, at the same moment, an apply that writes the log keys
  // and five modes that write one key each, all with the round's number.
  const char* modes[] = {"Bypass_AF_Alg", "Bypass_AWB_Alg", "Bypass_FD_Alg", "Bypass_FDAF_Alg",
                         "Camera_idle_sleep"};
  // The first five keys belong to the five modes, in the same order; the sixth is the log level
  // that apply writes. The loop below adds one key for each component, which makes twelve.
  // plog.off is left out because it is 0 in every round and would not show a lost write.
  std::vector<std::string> keys = {
      "persist.vendor.cam.isp.af.bypass", "debug.isp.awb.bypass",
      "persist.vendor.fdtop.fdv3",        "persist.vendor.camera.bypass.pdaf",
      "persist.sys.camera.idlesleep",     "persist.vendor.cam.mlog.loglevel"};
  const char* components[] = {"ConfigurationManager", "CameraSession", "Node",
                              "PipelineContext",      "bufferPool",    "bufferManager"};
  for (const char* component : components)
    keys.push_back(std::string("persist.vendor.cam.plog.") + component);

  std::string store = path("store.json");
  // The store is kept from round to round and the number changes, so a lost write shows as the
  // number of an earlier round, or in the first round as a missing key.
  for (int round = 1; round <= 25; ++round) {
    std::string n = std::to_string(round);
    SCOPED_TRACE("round " + n);
    std::string levels;
    // Each entry ends in a comma and a space. That is valid JSON because "enable" follows the last
    // one in the text below.
    for (const char* component : components)
      levels += "\"" + std::string(component) + "\": \"" + n + "\", ";
    std::string file =
        write("propctrl.json", R"({"priority": {"loglevel": {"log_list": [{"hal": ")" + n +
                                   R"(", "moxlogoff": 0, "enable": 1}],
        "moxlog_list": [{)" + levels +
                                   R"("enable": 1}]}}})");

    // Started without waiting, so that the six runs overlap. The vector may copy its elements when
    // it grows, which works because a Process holds only a process id and paths and has no
    // destructor that acts on them.
    std::vector<Process> runs;
    runs.push_back(start({"apply", file, "--store", store}));
    for (const char* mode : modes)
      runs.push_back(start({"mode", mode, n, "--store", store}));
    std::vector<Result> results;
    // Every run is waited for before a result is checked. A failed ASSERT leaves the test at once,
    // and with the two loops joined it would leave children running in a folder about to go.
    for (Process& run : runs)
      results.push_back(run.wait());
    for (const Result& result : results)
      ASSERT_EQ(result.status, 0) << result.err;

    rapidjson::Document saved = parsedJson(readFile(store));
    ASSERT_TRUE(saved.IsObject()) << readFile(store);
    for (const std::string& key : keys) {
      ASSERT_TRUE(saved.HasMember(key.c_str())) << key;
      ASSERT_EQ(saved[key.c_str()].GetString(), n) << key;
    }
  }
  // After 150 runs, only the store, its lock file and the input are left; a temporary file that
  // was not renamed or removed would show here.
  EXPECT_EQ(namesIn(dir_.path()),
            (std::vector<std::string>{"propctrl.json", "store.json", "store.json.lock"}));
}

// ---- check

// A pipeline with one fault of each severity, each on a line of its own.
const char kFaultyPipeline[] = R"({
  "name": "p",
  "stream": "preview",
  "nodes": [{
    "id": "isp",
    "node_major": "2",
    "vendr": "x"
  }]
})";

// The summary goes to standard error and the findings to standard output, so sending the output to
// a file keeps just the findings.
TEST_F(MoxcfgTest, CheckPrintsOneFindingALineInTheCompilersForm) {
  std::string file = write("p.json", kFaultyPipeline);
  Result result = moxcfg({"check", file});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "2 errors in 1 file\n");
  std::vector<std::string> lines;
  std::stringstream out(result.out);
  for (std::string line; std::getline(out, line);)
    lines.push_back(line);
  // The lines are indexed below, so the count must hold first. There, rfind with position 0 tries
  // only the start of the line, which makes it a test for a prefix. The first finding is at 6:19
  // because "node_major" takes columns 5 to 16, then come a colon and a space, and the value's
  // opening quote is at 19.
  ASSERT_EQ(lines.size(), 2u) << result.out;
  // The value of the wrong type, then the key that its class does not have.
  EXPECT_EQ(lines[0].rfind(file + ":6:19: error: ", 0), 0u) << lines[0];
  // 13 is the length of " [wrong-type]", so this compares the very end of the line; 14 below is
  // the length of " [unknown-key]".
  EXPECT_EQ(lines[0].substr(lines[0].size() - 13), " [wrong-type]");
  // A slip for a known key loses its value: an error.
  EXPECT_EQ(lines[1].rfind(file + ":7:5: error: ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("did you mean \"vendor\"?"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 14), " [unknown-key]");
}

TEST_F(MoxcfgTest, CheckColoursAsCompilersDoWhenAskedOrOnATerminal) {
  std::string file = write("n.json", R"({"nodes": [{"id": "a"}, {"id": "a"}]})");
  // Column 32 is the value of the second "id", the one that repeats, not the first.
  const std::string plain = file + ":1:32: error: ";
  // Bold for the place, bold red for the word "error", and a reset after each, so that the message
  // itself keeps the terminal's own colour.
  const std::string coloured = "\x1b[1m" + file + ":1:32: \x1b[0m\x1b[1;31merror:\x1b[0m ";
  struct Case {
    std::vector<std::string> args;
    Env env;
    bool colour;
  };
  const Case cases[] = {
      // The captured output is no terminal: auto means none.
      {{}, {}, false},
      {{"--color", "auto"}, {}, false},
      {{"--color", "never"}, {}, false},
      {{"--color", "always"}, {}, true},
      // NO_COLOR decides over auto, never over an explicit --color.
      {{"--color", "always"}, {{"NO_COLOR", "1"}}, true},
      {{}, {{"NO_COLOR", "1"}}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result result = moxcfg(args, c.env);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.rfind(c.colour ? coloured : plain, 0), 0u) << result.out;
    EXPECT_NE(result.out.find(c.colour ? "\x1b[1;36mnote:\x1b[0m " : ": note: "), std::string::npos)
        << result.out;
    // The summary on standard error follows the same choice as the findings, although neither
    // stream is a terminal here.
    EXPECT_EQ(result.err,
              c.colour ? "\x1b[1;31m1 error\x1b[0m in 1 file\n" : "1 error in 1 file\n");
  }
  EXPECT_EQ(moxcfg({"check", "--color", "sometimes", file}).status, 2);
}

TEST_F(MoxcfgTest, CheckPrintsTheSameFindingsAsOneJsonArray) {
  std::string file = write("p.json", kFaultyPipeline);
  Result text = moxcfg({"check", file});
  Result json = moxcfg({"check", "--format", "json", file});
  EXPECT_EQ(json.status, 1);
  rapidjson::Document findings = parsedJson(json.out);
  ASSERT_TRUE(findings.IsArray()) << json.out;
  ASSERT_EQ(findings.Size(), 2u);
  const rapidjson::Value& wrongType = findings[0];
  // The end of the key list is common to both findings. "suggestion" comes before it, and only
  // where there is one: the wrong type has no such key at all, rather than a null.
  const char* const kRanges = "end_line,end_column,offset,end_offset,related,fixes";
  EXPECT_EQ(keysOf(wrongType), std::string("file,line,column,severity,rule,message,") + kRanges);
  EXPECT_EQ(wrongType["file"].GetString(), file);
  EXPECT_EQ(wrongType["line"].GetInt(), 6);
  EXPECT_EQ(wrongType["column"].GetInt(), 19);
  EXPECT_EQ(wrongType["severity"].GetString(), std::string("error"));
  EXPECT_EQ(wrongType["rule"].GetString(), std::string("wrong-type"));
  const rapidjson::Value& unknownKey = findings[1];
  EXPECT_EQ(keysOf(unknownKey),
            std::string("file,line,column,severity,rule,message,suggestion,") + kRanges);
  EXPECT_EQ(unknownKey["suggestion"].GetString(), std::string("vendor"));
  // Each message is the one the text form shows.
  for (const rapidjson::Value& finding : findings.GetArray())
    EXPECT_NE(text.out.find(std::string(finding["message"].GetString()) + " [" +
                            finding["rule"].GetString() + "]\n"),
              std::string::npos);
}

TEST_F(MoxcfgTest, CheckExitStatusFollowsTheWorstFinding) {
  std::string clean =
      write("clean.json", R"({"name": "q", "stream": "s", "nodes": [{"id": "a"}]})");
  std::string warning = write("warning.json", R"({"name": "p", "stream": "s", "colour": "red"})");
  std::string error = write("error.json", R"({"name": "p", "stream": "s", "rootNodes": "a"})");
  std::string broken = write("broken.json", "{\"name\": \"p\",\n}");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out; // the start of standard output
    std::string err; // the summary line of the text form
  };
  // --strict changes the status and nothing else: the line still says "warning". In the last row
  // the clean file counts among the 3 files but not among the 2 that have findings.
  const Case cases[] = {
      {{clean}, 0, "", ""},
      {{"--format", "json", clean}, 0, "[]\n", ""},
      {{"--strict", clean}, 0, "", ""},
      {{warning}, 0, warning + ":1:30: warning: ", "1 warning in 1 file\n"},
      {{"--strict", warning}, 1, warning + ":1:30: warning: ", "1 warning in 1 file\n"},
      {{"--format", "json", warning}, 0, "[{", ""},
      {{error}, 1, error + ":1:43: error: ", "1 error in 1 file\n"},
      {{broken}, 1, broken + ":1:13: error: ", "1 error in 1 file\n"},
      {{path("missing.json")}, 1, path("missing.json") + ":1:1: error: ", "1 error in 1 file\n"},
      // An unreadable file stops nothing: the next file is still checked.
      {{path("missing.json"), warning, clean},
       1,
       path("missing.json") + ":1:1: error: ",
       "1 error and 1 warning in 2 of 3 files\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The kind is named so that the rows depend on the severity of the findings and not on whether
    // the kind could be told.
    args.insert(args.begin(), {"check", "--kind", "pipeline"});
    SCOPED_TRACE(args[args.size() - 1]);
    Result result = moxcfg(args);
    EXPECT_EQ(result.status, c.status) << result.out;
    EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
    // An empty expected text is a prefix of anything, so the line above proves nothing for a clean
    // file. This one requires the output to be empty exactly when the row says so.
    EXPECT_EQ(c.out.empty(), result.out.empty()) << result.out;
    EXPECT_EQ(result.err, c.err);
  }
  // The table looks only at the start of the output. This run shows that the second file's finding
  // is printed too, after the unreadable first one.
  Result twoFiles = moxcfg({"check", "--kind", "pipeline", path("missing.json"), warning});
  EXPECT_NE(twoFiles.out.find("[unreadable]\n"), std::string::npos) << twoFiles.out;
  EXPECT_NE(twoFiles.out.find(warning + ":1:30: warning: "), std::string::npos) << twoFiles.out;

  for (const std::vector<std::string>& usage : {std::vector<std::string>{"check"},
                                                {"check", "--format", "xml", clean},
                                                {"check", "--kind", "pipelines", clean},
                                                {"schema"},
                                                {"schema", "pipelines"}}) {
    SCOPED_TRACE(usage.back());
    Result result = moxcfg(usage);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(MoxcfgTest, CheckResolvesASessionsPipelinesAgainstThePipelineFilesGiven) {
  std::string session =
      write("session.json", "{\"session\": {\"name\": \"s\", \"usecase\": {\"facing\": \"back\"},\n"
                            "  \"pipeline\": [\"preview\"]}}");
  std::string preview = write("preview.json", R"({"name": "preview", "stream": "p", "nodes": []})");
  std::string capture = write("capture.json", R"({"name": "capture", "stream": "c", "nodes": []})");
  struct Case {
    std::vector<std::string> files;
    std::string out;
  };
  const Case cases[] = {
      // No pipeline file given: nothing to resolve against.
      {{session}, ""},
      {{session, preview}, ""},
      {{capture, session, preview}, ""},
      {{session, capture}, session + ":2:16: error: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.files;
    args.insert(args.begin(), "check");
    SCOPED_TRACE(std::to_string(c.files.size()) + " files, the last " + c.files.back());
    Result result = moxcfg(args);
    EXPECT_EQ(result.status, c.out.empty() ? 0 : 1);
    EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
    if (!c.out.empty()) {
      EXPECT_NE(result.out.find("\"preview\""), std::string::npos) << result.out;
    }
    // The rule's name has to be absent in the passing rows, where the empty prefix above would
    // match whatever was printed.
    EXPECT_EQ(result.out.find("[unknown-pipeline]") != std::string::npos, !c.out.empty());
  }
}

TEST_F(MoxcfgTest, TheBundledExamplesCheckClean) {
  // With --strict a warning fails the test as well as an error. The files go to one run together,
  // so a session among them is checked against the pipelines beside it.
  std::vector<std::string> args = {"check", "--strict"};
  for (const std::string& name : namesIn(moxtest::examplesDir()))
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
      args.push_back(moxtest::examplesDir() + "/" + name);
  // The list starts with two entries, so more than two means that at least one example was found.
  // A wrong or empty folder stops the test here.
  ASSERT_GT(args.size(), 2u);
  Result result = moxcfg(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// ---- schema

TEST_F(MoxcfgTest, SchemaOfEachKindIsADraft2020JsonSchema) {
  for (const char* kind : {"nodes", "pipeline", "session", "plugin", "target", "propctrl"}) {
    SCOPED_TRACE(kind);
    Result result = moxcfg({"schema", kind});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    rapidjson::Document schema = parsedJson(result.out);
    ASSERT_TRUE(schema.IsObject()) << result.out;
    EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(schema["type"], "object");
    // Keys outside the schema are refused, so an editor that uses it marks a misspelt key.
    EXPECT_EQ(schema["additionalProperties"], false);
  }
  // A session's streams take the library's directions and formats only.
  rapidjson::Document session = parsedJson(moxcfg({"schema", "session"}).out);
  const rapidjson::Value& stream = session["$defs"]["stream"]["properties"];
  // RapidJSON compares arrays element by element, so the order of the words counts as well as the
  // words.
  EXPECT_EQ(stream["dir"]["enum"], parsedJson(R"(["output", "input"])"));
  EXPECT_EQ(stream["formats"]["items"]["enum"],
            parsedJson(R"(["NV12", "NV12_VIDEO", "JPEG", "RAW", "RAW_VIDEO"])"));
  // The limits are those of a 32-bit signed integer, negative numbers included.
  EXPECT_EQ(stream["max_width"]["maximum"].GetInt64(), INT32_MAX);
  EXPECT_EQ(stream["max_width"]["minimum"].GetInt64(), INT32_MIN);
}

// ---- graph

const char kPipeline[] = R"({"name": "preview", "stream": "preview", "rootNodes": ["sensor"],
  "nodes": [
    {"id": "sensor", "type": "source", "outputs": ["raw_out", "stats_out"]},
    {"id": "isp", "type": "isp", "inputs": ["raw_in"], "outputs": ["yuv_out"]},
    {"id": "sink", "type": "sink", "inputs": ["yuv_in"]}],
  "linkages": [
    {"from": {"name": "sensor", "port": "raw_out"}, "to": {"name": "isp", "port": "raw_in"}},
    {"from": {"name": "isp", "port": "yuv_out"}, "to": {"name": "sink", "port": "yuv_in"}},
    {"from": {"name": "sensor", "port": "stats_out"}, "to": {"name": "stats", "port": "in"}}]})";

// For the tests that need Graphviz itself. SetUp runs before each of them and skips the test where
// dot is not found, so a machine without it shows skipped tests and not failures.
class MoxcfgGraphTest : public MoxcfgTest {
protected:
  void SetUp() override {
    dot_ = onPath("dot");
    if (dot_.empty())
      GTEST_SKIP() << "Graphviz's dot is not installed";
  }

  // Graphviz's own verdict on a DOT text: the SVG it draws, or a failure.
  std::string svgOf(const std::string& dotText) {
    // The two files have fixed names, so a second call in the same test replaces those of the
    // first.
    std::string input = write("graph.dot", dotText);
    std::string output = path("graph.svg");
    // dot is a program of the machine that runs the tests, so it is started directly and not
    // through commandFor. onPath gave its full candidate path, which is needed because posix_spawn
    // does not search PATH.
    Result result = Process({dot_}, {"-Tsvg", input, "-o", output}, {}, capture_.path()).wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, ""); // no warning either
    return readFile(output);
  }

  std::string dot_;
};

TEST_F(MoxcfgGraphTest, DrawsEveryNodeWithItsPortsAndMarksTheRoot) {
  std::string file = write("pipeline.json", kPipeline);
  Result result = moxcfg({"graph", file});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string svg = svgOf(result.out);
  // The angle brackets stand for the ends of an SVG text element, so a name must be the whole
  // text: ">isp<" is not satisfied by a longer word that contains it.
  for (const char* text : {">sensor<", ">isp<", ">sink<", ">raw_out<", ">stats_out<", ">raw_in<",
                           ">yuv_out<", ">yuv_in<", ">root<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  // Links go from port to port.
  EXPECT_NE(result.out.find("n0:o0:e -> n1:i0:w"), std::string::npos) << result.out;
  // Nodes and ports are numbered from 0 in the order of the file: isp is n1 and yuv_out its first
  // output, sink is n2 and yuv_in its first input. The e and w are DOT's compass points, which
  // have a link leave on the right and arrive on the left.
  EXPECT_NE(result.out.find("n1:o0:e -> n2:i0:w"), std::string::npos) << result.out;
  // Only one node is a root.
  EXPECT_EQ(svg.find(">root<"), svg.rfind(">root<"));
}

TEST_F(MoxcfgGraphTest, AChangeIsDrawnInColoursOfItsOwnWithALegend) {
  std::string before = write("old.json", kPipeline);
  // isp changed, sink removed, out added; the link to sink re-pointed to out.
  std::string after = write("new.json", R"({"name": "preview", "stream": "preview",
    "rootNodes": ["sensor"],
    "nodes": [
      {"id": "sensor", "type": "source", "outputs": ["raw_out", "stats_out"]},
      {"id": "isp", "type": "isp2", "inputs": ["raw_in"], "outputs": ["yuv_out"]},
      {"id": "out", "type": "sink", "inputs": ["yuv_in"]}],
    "linkages": [
      {"from": {"name": "sensor", "port": "raw_out"}, "to": {"name": "isp", "port": "raw_in"}},
      {"from": {"name": "isp", "port": "yuv_out"}, "to": {"name": "out", "port": "yuv_in"}}]})");
  Result result = moxcfg({"graph", "--diff", before, after});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string svg = svgOf(result.out);
  struct Mark {
    const char* node;
    const char* colour;
    const char* word;
  };
  // The changed node is found by its new type, isp2, since its id is the same on both sides. The
  // removed one is found by its type sink, which comes from the old file.
  for (const Mark& mark :
       {Mark{">isp2<", "#e65100", ">changed<"}, Mark{">out<", "#2e7d32", ">added<"},
        Mark{">sink<", "#c62828", ">removed<"}}) {
    SCOPED_TRACE(mark.node);
    std::size_t at = svg.find(mark.node);
    ASSERT_NE(at, std::string::npos);
    // The node's word follows its type, in the node's colour.
    std::size_t word = svg.find(mark.word, at);
    ASSERT_NE(word, std::string::npos);
    // The colour is an attribute that stands before the text it applies to, so the search runs
    // backwards from the word.
    EXPECT_NE(svg.rfind(std::string("fill=\"") + mark.colour + "\"", word), std::string::npos);
  }
  // Added links green, removed ones red and dotted; unchanged ones black.
  EXPECT_NE(svg.find("stroke=\"#2e7d32\" stroke-width=\"2\" d="), std::string::npos) << svg;
  EXPECT_NE(svg.find("stroke=\"#c62828\" stroke-width=\"2\" stroke-dasharray"), std::string::npos);
  EXPECT_NE(svg.find("<path fill=\"none\" stroke=\"black\""), std::string::npos);
  EXPECT_NE(svg.find(">unchanged<"), std::string::npos); // the legend
  // A pipeline added (git's /dev/null for the old side): every node added.
  std::string added = moxcfg({"graph", "--diff", "/dev/null", after}).out;
  // Counts the places where the text occurs in the DOT output. An empty old side is accepted here,
  // although an empty file given to the plain graph is an error.
  auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = added.find(part); at != std::string::npos; at = added.find(part, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("\">added</FONT>"), 4u) << added;   // three nodes and the legend
  EXPECT_EQ(count("\">changed</FONT>"), 1u) << added; // the legend
  // The plain graph has no legend.
  EXPECT_EQ(moxcfg({"graph", after}).out.find("legend"), std::string::npos);
  // The file is shown as optional in the usage text, but without one there is nothing to draw, and
  // that is a usage error.
  EXPECT_EQ(moxcfg({"graph"}).status, 2);
}

TEST_F(MoxcfgGraphTest, ALinkToNoNodeIsDrawnBroken) {
  std::string file = write("pipeline.json", kPipeline);
  std::string svg = svgOf(moxcfg({"graph", file}).out);
  // The pipeline links sensor to "stats", which is not among its nodes. The closing bracket keeps
  // the port "stats_out" from matching.
  EXPECT_NE(svg.find(">stats<"), std::string::npos);
  EXPECT_NE(svg.find(">no such node<"), std::string::npos);
  // A red dashed edge: Graphviz draws it with a red stroke and a dash array.
  EXPECT_NE(svg.find("<path fill=\"none\" stroke=\"red\" stroke-width=\"2\" stroke-dasharray"),
            std::string::npos)
      << svg;
}

TEST_F(MoxcfgGraphTest, EveryTextIsEscaped) {
  // Names that would end a label, open markup, or break a DOT string.
  std::string file = write("tricky.json", R"({"name": "<b>\"x\"", "rootNodes": ["]>"],
    "nodes": [{"id": "a&b <c>", "type": "q\"uote\\", "inputs": ["in\nput"], "outputs": ["}"]},
              {"id": "bad\u0001byte", "inputs": ["x"]}],
    "linkages": [{"from": {"name": "a&b <c>", "port": "}"}, "to": {"name": "bad\u0001byte",
                  "port": "y'"}}]})");
  Result result = moxcfg({"graph", file});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string svg = svgOf(result.out);
  // The names pass through two languages, DOT on the way in and SVG on the way out. Markup
  // characters come out as entities, control characters as visible \x0A and \x01, and a backslash
  // as itself. The port y' is not among the inputs of its node and is marked as undeclared; the
  // root "]>" names no node and is still shown.
  for (const char* text : {">a&amp;b &lt;c&gt;<", ">q&quot;uote\\<", ">in\\x0Aput<", ">}<",
                           ">bad\\x01byte<", ">y&#39; (undeclared)<", ">]&gt;<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text << "\n" << svg;
}

TEST_F(MoxcfgGraphTest, WritesDotSvgAndPngFiles) {
  std::string file = write("pipeline.json", kPipeline);
  std::string dotText = moxcfg({"graph", file}).out;

  Result dot = moxcfg({"graph", file, "-o", path("p.dot")});
  EXPECT_EQ(dot.status, 0);
  EXPECT_EQ(dot.out, "");
  // Writing to a file must give the same bytes as printing to standard output.
  EXPECT_EQ(readFile(path("p.dot")), dotText);

  Result svg = moxcfg({"graph", file, "-o", path("p.svg")});
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(readFile(path("p.svg")).find("<svg"), std::string::npos);

  // The capital letters check that the ending is matched without regard to case, and --output is
  // the long form of -o.
  Result png = moxcfg({"graph", file, "--output", path("p.PNG")});
  EXPECT_EQ(png.status, 0) << png.err;
  // The first eight bytes of a PNG file are its fixed signature, which is enough to tell that a
  // picture was written and not DOT text or an error.
  EXPECT_EQ(readFile(path("p.PNG")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// It uses the plain fixture and not the Graphviz one, so it also runs where dot is not installed.
TEST_F(MoxcfgTest, GraphSaysSoWhenDotIsMissing) {
  std::string file = write("pipeline.json", kPipeline);
  std::filesystem::create_directory(path("empty-bin"));
  // Process replaces the inherited PATH with this one, an empty folder, so the tool cannot find
  // dot even where it is installed.
  Env noDot = {{"PATH", path("empty-bin")}};
  Result svg = moxcfg({"graph", file, "-o", path("p.svg")}, noDot);
  EXPECT_EQ(svg.status, 1);
  EXPECT_EQ(svg.err, "moxcfg: cannot render " + path("p.svg") +
                         ": Graphviz's dot program is not on PATH (install graphviz, or write "
                         "DOT with -o FILE.dot)\n");
  // The failure must not leave an empty or partial picture behind.
  EXPECT_FALSE(exists(path("p.svg")));
  // DOT itself needs no Graphviz.
  EXPECT_EQ(moxcfg({"graph", file, "-o", path("p.dot")}, noDot).status, 0);
  EXPECT_TRUE(exists(path("p.dot")));
}

} // namespace
