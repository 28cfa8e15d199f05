#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mox_log.h"
#include "test_support.h"

#if defined(MOX_LOG_TO_LIBLOG)
#include <android/log.h>
#endif

namespace {

#if defined(MOX_LOG_TO_LIBLOG)
constexpr bool kLiblog = true;
#else
constexpr bool kLiblog = false;
#endif

// Under the liblog backend, liblog filters by priority after the stand-in's
// threshold (INFO and up by default); the tests see every priority, so that
// what they check is the stand-in's own filter.
void letLiblogPassEveryPriority() {
#if defined(MOX_LOG_TO_LIBLOG)
  (void)__android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
#endif
}

using moxtest::LogCapture;
using moxtest::TempDir;

// The threshold is read from MOX_LOG_LEVEL once per process, so the tests
// of the environment run this binary again. Started with this variable set,
// it logs one line per level to standard error and exits before any test.
constexpr const char kChildVariable[] = "MOXTEST_LOG_CHILD";

const bool kRanAsChild = [] {
  if (std::getenv(kChildVariable) == nullptr)
    return false;
  letLiblogPassEveryPriority();
  for (int level = 1; level <= 5; ++level)
    _log("Child", static_cast<pipeline_loglevel>(level)).__print_log_("level %d", level);
  std::fflush(stderr);
  _exit(0);
}();

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the stand-in wrote to standard error, in its own form: a line
// "<level>/<tag>: <message>" each, a line end added where the message has
// none. Under the liblog backend AOSP's liblog writes the entries, as
// "<tag> <priority> <date> <time> <pid> <tid> <message>" and a line end
// (the message's own line ends kept), with the program's name as the tag of
// a line of none; this reads them back into the stand-in's form, so that
// the same expectations serve both backends.
std::string asStandinLines(const std::string& text) {
  if (!kLiblog)
    return text;
  static const std::regex header(
      R"(^(.*) ([VDIWEF]) \d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? +\d+ +\d+ (.*)$)");
  const std::string levels = "EWIDV";
  struct Entry {
    std::string tag;
    int level;
    std::string message;
  };
  std::vector<Entry> entries;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, header)) {
      char letter = match[2].str()[0];
      int level = letter == 'F' ? 1 : static_cast<int>(levels.find(letter)) + 1;
      entries.push_back({match[1].str(), level, match[4].str()});
    } else if (!entries.empty()) {
      entries.back().message += "\n" + line;
    } else {
      ADD_FAILURE() << "not a liblog line: " << line;
    }
  }
  std::string lines;
  for (const Entry& entry : entries) {
    std::string tag = entry.tag == program_invocation_short_name ? "-" : entry.tag;
    lines += std::to_string(entry.level) + "/" + tag + ": " + entry.message;
    if (entry.message.empty() || entry.message.back() != '\n')
      lines += '\n';
  }
  return lines;
}

// Sends this process's standard error to a file while it lives.
class StderrCapture {
public:
  explicit StderrCapture(const TempDir& dir) : path_(dir.path() + "/stderr") {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StderrCapture() { restore(); }

  // Restores standard error and returns what was written to it.
  std::string finish() {
    restore();
    return readAll(path_);
  }

private:
  void restore() {
    if (saved_ < 0)
      return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Leaves the stand-in as a test found it: no sink, the same threshold.
class DefaultSink : public ::testing::Test {
protected:
  void SetUp() override {
    previous_ = moxlog::threshold();
    moxlog::setSink(nullptr, nullptr);
    letLiblogPassEveryPriority();
  }
  void TearDown() override { moxlog::setThreshold(previous_); }

  TempDir dir_;
  int previous_ = 0;
};

TEST_F(DefaultSink, WritesLevelTagAndMessageAsOneLine) {
  struct Case {
    const char* tag;
    int level;
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"DummyParser", 1, "hello", "1/DummyParser: hello\n"},
      {nullptr, 1, "no tag", "1/-: no tag\n"},
      {"T", 3, "ends\n", "3/T: ends\n"},
      {"T", 5, "two\n\n", "5/T: two\n\n"},
      {"T", 4, "mid\nline", "4/T: mid\nline\n"},
      {"T", 2, "", "2/T: \n"},
      {"", 1, "empty tag", "1/: empty tag\n"},
  };
  moxlog::setThreshold(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    StderrCapture capture(dir_);
    _log(c.tag, static_cast<pipeline_loglevel>(c.level)).__print_log_("%s", c.message.c_str());
    EXPECT_EQ(asStandinLines(capture.finish()), c.line);
  }

  StderrCapture capture(dir_);
  _log("T", PIPELINE_LOG_ERROR)
      .__print_log_("%d, %s: %.1f %c %5s|%-3d|", 12, "fn", 2.5, 'z', "ab", 7);
  // A message that is never printed is no line at all.
  { LogMessage unprinted = _log("T", PIPELINE_LOG_ERROR); }
  EXPECT_EQ(asStandinLines(capture.finish()), "1/T: 12, fn: 2.5 z    ab|7  |\n");
}

// Standard error takes a line of any length whole. liblog takes at most
// 1023 bytes an entry and cuts off the rest, so a longer line goes as
// several entries, each ending after a line end where one is within reach
// and never inside a UTF-8 character.
TEST_F(DefaultSink, ALongLineLosesNothing) {
  struct Case {
    std::string message;
    std::vector<std::string> entries; // under liblog
  };
  const std::string x1023(1023, 'x');
  const std::string y1023(1023, 'y');
  const Case cases[] = {
      {std::string(1023, 'x'), {x1023}},
      {std::string(3000, 'x'), {x1023, x1023, std::string(954, 'x')}},
      {"ab\n" + std::string(2000, 'y'), {"ab\n", y1023, std::string(977, 'y')}},
      {std::string(1022, 'x') + "\xc3\xa9z", {std::string(1022, 'x'), "\xc3\xa9z"}},
      {std::string(1021, 'x') + "\n\n" + "tail", {std::string(1021, 'x') + "\n\n", "tail"}},
  };
  moxlog::setThreshold(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 8) + "... of " + std::to_string(c.message.size()));
    std::string expected;
    if (kLiblog) {
      for (const std::string& entry : c.entries)
        expected += "1/T: " + entry + (entry.back() == '\n' ? "" : "\n");
    } else {
      expected = "1/T: " + c.message + "\n";
    }
    StderrCapture capture(dir_);
    _log("T", PIPELINE_LOG_ERROR).__print_log_("%s", c.message.c_str());
    EXPECT_EQ(asStandinLines(capture.finish()), expected);
  }
}

TEST(Threshold, PassesTheLevelsUpToItAndZeroOrLessSilences) {
  struct Case {
    int threshold;
    std::vector<int> passed;
  };
  const Case cases[] = {
      {-1, {}}, {0, {}}, {1, {1}}, {3, {1, 2, 3}}, {5, {1, 2, 3, 4, 5}}, {9, {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    LogCapture log(c.threshold);
    EXPECT_EQ(moxlog::threshold(), c.threshold);
    for (int level = 1; level <= 5; ++level)
      _log("T", static_cast<pipeline_loglevel>(level)).__print_log_("%d", level);
    std::vector<int> passed;
    for (const moxtest::LogLine& line : log.lines())
      passed.push_back(line.level);
    EXPECT_EQ(passed, c.passed);
  }
}

// %n stores how many characters were formatted so far: it shows whether
// the arguments of a line were formatted at all.
TEST(Threshold, ALineAboveTheThresholdIsNeverFormatted) {
  LogCapture log(3);
  int dropped = -1;
  _log("T", PIPELINE_LOG_DEBUG).__print_log_("abc%n", &dropped);
  EXPECT_EQ(dropped, -1);
  int written = -1;
  _log("T", PIPELINE_LOG_INFO).__print_log_("abc%n", &written);
  EXPECT_EQ(written, 3);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "abc");
}

// Runs this binary as the child above with MOX_LOG_LEVEL set to `level` (or
// unset for null) and returns what it wrote to standard error.
std::string childStderr(const TempDir& dir, const char* level) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "MOX_LOG_LEVEL=", 14) != 0)
      variables.push_back(*variable);
  }
  variables.push_back(std::string(kChildVariable) + "=1");
  if (level != nullptr)
    variables.push_back(std::string("MOX_LOG_LEVEL=") + level);
  std::vector<char*> envp;
  for (std::string& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);

  const std::string out = dir.path() + "/child-stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> command = moxtest::commandFor(moxtest::selfPath());
  std::vector<char*> argv;
  for (std::string& arg : command)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return readAll(out);
}

TEST(Threshold, TheDefaultComesFromMoxLogLevelElseOne) {
  struct Case {
    const char* variable; // null: unset
    int threshold;
  };
  const Case cases[] = {{nullptr, 1}, {"", 1},   {"0", 0},   {"1", 1}, {"3", 3},
                        {"5", 5},     {"-2", 0}, {"abc", 1}, {"3x", 1}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable != nullptr ? c.variable : "(unset)");
    std::string expected;
    for (int level = 1; level <= c.threshold; ++level)
      expected += std::to_string(level) + "/Child: level " + std::to_string(level) + "\n";
    EXPECT_EQ(asStandinLines(childStderr(dir, c.variable)), expected);
  }
}

// --- Lines from many threads --------------------------------------------

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 200;
// Under liblog a line stays one entry only below 1023 bytes.
constexpr std::size_t kPayload = kLiblog ? 900 : 6000;

void logFromThreads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::string tag = "T" + std::to_string(t);
      std::string payload(kPayload, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesPerThread; ++i)
        _log(tag.c_str(), PIPELINE_LOG_ERROR).__print_log_("%s #%d", payload.c_str(), i);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
}

// Checks that every line is one whole line of one thread, and that every
// thread's lines are all there, in the order it wrote them.
void expectWholeLines(const std::vector<std::string>& lines) {
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
  std::map<int, int> next;
  for (const std::string& line : lines) {
    ASSERT_GE(line.size(), 4u);
    int t = line[3] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 40);
    std::string expected = "1/T" + std::to_string(t) + ": " +
                           std::string(kPayload, static_cast<char>('a' + t)) + " #" +
                           std::to_string(next[t]++);
    ASSERT_EQ(line, expected) << line.substr(0, 40);
  }
}

TEST_F(DefaultSink, LinesFromConcurrentThreadsNeverInterleave) {
  moxlog::setThreshold(1);
  StderrCapture capture(dir_);
  logFromThreads();
  std::string text = asStandinLines(capture.finish());
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  expectWholeLines(lines);
}

TEST(InstalledSink, ReceivesEveryLineOfConcurrentThreadsWhole) {
  std::vector<std::string> lines;
  {
    LogCapture log(1);
    logFromThreads();
    for (const moxtest::LogLine& line : log.lines())
      lines.push_back(std::to_string(line.level) + "/" + line.tag + ": " + line.text);
  }
  expectWholeLines(lines);
}

} // namespace
