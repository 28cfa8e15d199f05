// Files made to hurt, each through every parse operation: deep nesting,
// sheer size, numbers beyond every integer type, bytes that are not text,
// no file at all. Each operation runs in a child process of its own, so
// that a crash shows as the child's death and its peak memory can be read
// without the rest of the test in it. What must hold: the child ends
// normally, the log has the failure lines the file deserves and no other,
// and the peak memory stays within a small multiple of the file's size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "moxparser/moxparser.h"
#include "parse_operations.h"
#include "test_support.h"

namespace {

using Texts = std::vector<std::string>;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// Peak memory of a parse beyond what the process held before it, at most
// this many times the file's size, plus a little for the parser itself.
// Sanitizers keep freed memory aside and pad every block, so their builds
// only report the figure.
constexpr double kMemoryMultiple = 20;
constexpr std::size_t kMemorySlack = 8 * kMiB;
// Smaller files only show the parser's own few pages.
constexpr std::size_t kReported = 1000000;

// ---- one operation in a child process

using Operation = moxtest::ParseOperation;

const std::vector<Operation>& operations() { return moxtest::parseOperations(); }

// A figure of /proc/self/status in bytes ("VmHWM", "VmRSS"), or 0.
std::size_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0 && line[length] == ':')
      return std::stoull(line.substr(length + 1)) * 1024;
  return 0;
}

struct ChildResult {
  bool endedNormally = false;
  std::string death; // how it ended otherwise
  std::size_t peakGrowth = 0;
  Texts failures; // the level 1 lines, "<function>: <message>"
};

// Runs the operation on a fresh parser in a child process. The child resets
// its peak to what it holds after fork, so that the figure is the parse's
// alone (/proc/self/clear_refs; where that is refused, the figure includes
// what the test held).
ChildResult runInChild(const Operation& operation, const std::string& path) {
  int channel[2];
  if (::pipe(channel) != 0)
    return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    // Memory the test freed but the allocator kept would serve the parse
    // without showing in the figures: hand it back first.
    (void)::malloc_trim(0);
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    std::size_t before = statusBytes("VmRSS");
    std::string report;
    {
      moxtest::LogCapture log(1);
      mox::DummyParser parser;
      operation.run(parser, path);
      for (const std::string& line : log.failures())
        report += line + '\0';
    }
    std::size_t peak = statusBytes("VmHWM");
    report = std::to_string(peak > before ? peak - before : 0) + '\0' + report;
    for (std::size_t done = 0; done < report.size();) {
      ssize_t wrote = ::write(channel[1], report.data() + done, report.size() - done);
      if (wrote <= 0)
        break;
      done += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ChildResult result;
  result.endedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status))
    result.death = std::string("killed by signal ") + strsignal(WTERMSIG(status));
  else if (!result.endedNormally)
    result.death = "exit status " + std::to_string(WEXITSTATUS(status));
  std::size_t at = report.find('\0');
  if (at == std::string::npos)
    return result;
  result.peakGrowth = std::stoull(report.substr(0, at));
  for (std::size_t next; (next = report.find('\0', at + 1)) != std::string::npos; at = next)
    result.failures.push_back(report.substr(at + 1, next - at - 1));
  return result;
}

// ---- the files

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    out += text;
  return out;
}

// A node catalogue of about the given size, every node with a private block.
void writeLargeCatalogue(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << "{\"DataLicense\": \"Apache-2.0\", \"nodes\": [\n";
  std::size_t written = 0;
  for (int i = 0; written < size; ++i) {
    std::string node = std::string(i == 0 ? "" : ",\n") + "{\"type\": \"isp\", \"id\": \"node" +
                       std::to_string(i) +
                       "\", \"vendor\": \"moxlabs\", \"node_major\": 1, \"node_minor\": 2, "
                       "\"inputs\": [\"in\"], \"outputs\": [\"out\", \"stats\"], \"priv\": "
                       "{\"strength\": 0.5, \"taps\": [1, 2, 3], \"mode\": \"fast\"}}";
    out << node;
    written += node.size();
  }
  out << "]}\n";
}

std::string jsonLoadFailure(int code, const char* message, long offset) {
  return "FromJson: Json Load Failed: [Error Code: " + std::to_string(code) + "] " + message +
         " at " + std::to_string(offset);
}

const char kUnreadable[] = "readfile: can not find jsonfile no file readout,errno = 21 reason = "
                           "Is a directory \n";

struct Case {
  std::string name;
  // Makes the file in the folder and returns its path.
  std::function<std::string(const moxtest::TempDir&)> make;
  Texts failures; // what every operation must log at level 1
  bool large;     // skipped under AddressSanitizer
};

std::vector<Case> hostileCases() {
  const std::string tenMiB(10 * kMiB, 'x');
  auto file = [](const std::string& name, const std::string& content) {
    return [name, content](const moxtest::TempDir& dir) { return dir.write(name, content); };
  };
  std::string keys = "{";
  for (int i = 0; i < 100000; ++i)
    keys += "\"key" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  keys += "\"id\": \"last\"}";

  return {
      {"a million levels of nesting",
       file("deep.json", std::string(1000000, '[')),
       {"FromJson: Json Load Failed: nested deeper than 1024 levels at 1025"},
       false},
      {"a million levels of objects",
       file("deep-objects.json", repeated("{\"a\":", 1000000)),
       {"FromJson: Json Load Failed: nested deeper than 1024 levels at 5121"},
       false},
      {"a file of 100 MB",
       [](const moxtest::TempDir& dir) {
         std::string path = dir.path() + "/large.json";
         writeLargeCatalogue(path, 100 * kMiB);
         return path;
       },
       {},
       true},
      {"100,000 keys in one object", file("keys.json", keys), {}, false},
      {"a 10 MB string",
       file("string.json",
            "{\"id\": \"" + tenMiB + "\", \"nodes\": [{\"id\": \"" + tenMiB + "\"}]}"),
       {},
       false},
      {"a NUL byte after the document", file("nul-after.json", std::string("{}\0{", 4)), {}, false},
      {"a NUL byte inside a text",
       file("nul-inside.json", std::string("{\"id\": \"a\0b\"}", 13)),
       {jsonLoadFailure(11, "Missing a closing quotation mark in string.", 9)},
       false},
      {"a NUL byte first",
       file("nul-first.json", std::string("\0{}", 3)),
       {jsonLoadFailure(1, "The document is empty.", 0)},
       false},
      {"invalid UTF-8",
       file("utf8.json", "{\"id\": \"\xFF\xFE\xC0\x80\xED\xA0\x80\", \"priority\": {\"node\": "
                         "{\"bypass_list\": [{\"name\": \"\xFF\", \"enable\": 1}, {\"name\": "
                         "\"total_enable\", \"enable\": 1}]}}}"),
       {},
       false},
      {"1e400",
       file("huge-double.json", "{\"nodes\": [{\"id\": \"n\", \"priv\": {\"gain\": 1e400}}]}"),
       {jsonLoadFailure(13, "Number too big to be stored in double.", 40)},
       false},
      {"18446744073709551616 and -9223372036854775809 everywhere a number goes",
       file("huge-integers.json",
            "{\"id\": 18446744073709551616, \"nodes\": [{\"id\": \"n\", \"node_major\": "
            "18446744073709551616, \"node_minor\": -9223372036854775809, \"priv\": {\"a\": "
            "18446744073709551616, \"b\": -9223372036854775809, \"c\": [18446744073709551616]}}], "
            "\"session\": {\"usecase\": {\"stream_list\": [{\"dir\": \"output\", \"max_width\": "
            "18446744073709551616, \"max_height\": -9223372036854775809, \"formats\": "
            "[\"NV12\"]}]}}, \"priority\": {\"loglevel\": {\"log_list\": [{\"moxlogoff\": "
            "-9223372036854775809, \"enable\": 1}]}}}"),
       {},
       false},
      {"a directory",
       [](const moxtest::TempDir& dir) { return dir.path(); },
       {kUnreadable, jsonLoadFailure(1, "The document is empty.", 0)},
       false},
      {"an empty file",
       file("empty.json", ""),
       {jsonLoadFailure(1, "The document is empty.", 0)},
       false},
  };
}

std::size_t fileSize(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error)
                                                       : 0;
}

TEST(HostileFilesTest, EveryOperationSurvivesEachWithItsLogLineAndBoundedMemory) {
  for (const Case& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    if (c.large && moxtest::kUnderAddressSanitizer) {
      std::printf("%-70s skipped under AddressSanitizer\n", c.name.c_str());
      continue;
    }
    moxtest::TempDir dir;
    const std::string path = c.make(dir);
    const std::size_t size = fileSize(path);
    double worst = 0;
    for (const Operation& operation : operations()) {
      SCOPED_TRACE(operation.name);
      ChildResult result = runInChild(operation, path);
      ASSERT_TRUE(result.endedNormally) << result.death;
      EXPECT_EQ(result.failures, c.failures);
      if (size >= kReported) {
        worst = std::max(worst, static_cast<double>(result.peakGrowth) / static_cast<double>(size));
        if (!moxtest::kUnderAddressSanitizer) {
          EXPECT_LE(result.peakGrowth,
                    static_cast<std::size_t>(kMemoryMultiple * static_cast<double>(size)) +
                        kMemorySlack)
              << "peak growth of " << result.peakGrowth / kMiB << " MiB for a file of "
              << size / kMiB << " MiB";
        }
      }
    }
    if (size >= kReported)
      std::printf("%-70s %8.1f MiB, peak memory at most %.1f times its size\n", c.name.c_str(),
                  static_cast<double>(size) / kMiB, worst);
  }
}

// ---- every key given every wrong type

// The values a member may meet, of every JSON type; each is the wrong type
// for most members.
const char* const kAnyValue[] = {
    "null",
    "true",
    "false",
    "0",
    "-1",
    "4294967297",
    "1.5",
    "-1e300",
    "18446744073709551616",
    "\"text\"",
    "\"\"",
    "[]",
    "[1, \"a\", null, {}]",
    "{}",
    "{\"a\": [1]}",
};

using Wrap = std::function<std::string(const std::string&)>;

// One document per key of the schema and its nested schemas and per value:
// the key holds the value, and everything above it has the right type.
void collectDocuments(const mox::SchemaInfo& schema, const Wrap& wrap, Texts& documents) {
  for (const mox::FieldInfo& field : schema) {
    const std::string key = std::string("\"") + field.key + "\": ";
    for (const char* value : kAnyValue)
      documents.push_back(wrap("{" + key + value + "}"));
    if (field.kind == mox::FieldKind::Object)
      collectDocuments(
          *field.nested(), [&](const std::string& v) { return wrap("{" + key + v + "}"); },
          documents);
    else if (field.kind == mox::FieldKind::ObjectArray)
      collectDocuments(
          *field.nested(), [&](const std::string& v) { return wrap("{" + key + "[" + v + "]}"); },
          documents);
  }
}

TEST(HostileFilesTest, EveryKeyGivenEveryWrongTypeBindsLenientlyThroughEveryOperation) {
  const mox::SchemaInfo* roots[] = {&NodesRoot::schema(),   &Pipelie::schema(),
                                    &sessionroot::schema(), &Priorityroot::schema(),
                                    &pluginRoot::schema(),  &Target::schema()};
  Texts documents;
  for (const mox::SchemaInfo* root : roots)
    collectDocuments(
        *root, [](const std::string& v) { return v; }, documents);
  ASSERT_GT(documents.size(), 1000U);

  // Valid JSON all: the only failures are the session's, for a stream whose
  // direction or format it does not know.
  const Texts allowed = {"parseSessionFromFile: error unknown stream direction from json",
                         "parseSessionFromFile: error unknown format in stream_list json"};
  moxtest::TempDir dir;
  moxtest::PropertyJournal properties;
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    const std::string path = dir.write("wrong.json", document);
    moxtest::LogCapture log(1);
    mox::DummyParser parser;
    for (const Operation& operation : operations())
      operation.run(parser, path);
    for (const std::string& line : log.failures())
      ASSERT_NE(std::find(allowed.begin(), allowed.end(), line), allowed.end()) << line;
  }
}

} // namespace
