#pragma once

// Small fixtures shared by the tests: the log lines and property writes the
// library makes during a test, and files in a scratch folder.

#include <string>
#include <vector>

#include "mox_log.h"
#include "mox_properties.h"
#include "moxparser/records.h"

// Whether the build runs under AddressSanitizer, whose programs run many
// times slower and hold far more memory: the heaviest cases scale down.
#if defined(__SANITIZE_ADDRESS__)
#define MOXTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOXTEST_ASAN 1
#endif
#endif

namespace moxtest {

#ifdef MOXTEST_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

struct LogLine {
  int level;
  std::string tag; // "-" for a null tag
  std::string text;
};

// Takes every line the library logs while it lives, at every level.
class LogCapture {
public:
  explicit LogCapture(int threshold = 5);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  // The texts of the lines, with the "<line>, " prefix cut off, so that a test
  // can compare "<function>: <message>" exactly.
  std::vector<std::string> texts(int maxLevel = 5) const;
  // Lines at level 1, texts as above.
  std::vector<std::string> failures() const { return texts(1); }
  bool contains(const std::string& fragment) const;
  void clear() { lines_.clear(); }

private:
  static void sink(int level, const char* tag, const char* message, void* context);
  std::vector<LogLine> lines_;
  int previousThreshold_;
};

// Empties the property store and its journal for the test.
class PropertyJournal {
public:
  PropertyJournal();
  // The writes as "key=value", in order.
  std::vector<std::string> writes() const;
  std::string value(const std::string& key) const;
};

// A scratch folder removed with everything in it at the end of the test.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file (any bytes) and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

private:
  std::string path_;
};

// The folder of the bundled example files.
std::string examplesDir();
// The folder of the JSONTestSuite parsing corpus, or empty when absent.
std::string corpusDir();

// The arguments that start `program`: the program itself or, in a cross
// build whose tests run under an emulator, the emulator and its options
// first. The first element is an absolute path, for posix_spawn.
std::vector<std::string> commandFor(const std::string& program);
// The path of the running test program, to start it again with commandFor
// (under an emulator, /proc/self/exe names the emulator itself).
std::string selfPath();

} // namespace moxtest

namespace moxtest {

// Canonical texts of the records, every field included, so that a test can
// compare two records with EXPECT_EQ and read the difference when they do not
// match.
std::string describe(const mox::parser_data_t& data);
std::string describe(const mox::node_info_t& node);
std::string describe(const std::vector<mox::node_info_t>& nodes);
std::string describe(const mox::link_info_t& link);
std::string describe(const mox::pipeline_info_t& pipeline);

} // namespace moxtest
