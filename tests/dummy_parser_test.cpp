/*
 * Runs each of the parser's operations over files that are missing, unreadable, cut by a NUL byte
 * or ordinary, and checks the return value, the log lines, the kept text and the bound document.
 * The Skeleton tests loop over one shared table of operations, so an expectation built from a
 * table entry is checked for every operation alike. The Readfile tests then call the reading step
 * directly, or through one operation, for sizes and kinds of file where a length can go wrong. A
 * LogCapture comes before the call it watches, and a fresh one per case keeps earlier lines out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "moxparser/moxparser.h"
#include "parse_operations.h"
#include "test_support.h"

namespace {

using moxtest::LogCapture;
using moxtest::PropertyJournal;
using moxtest::TempDir;

using Operation = moxtest::ParseOperation;

// Must return a reference to the same vector on each call: a test below tells entries apart by
// their addresses.
const std::vector<Operation>& operations() { return moxtest::parseOperations(); }

// The expected failure line for an errno value. The reason comes from strerror, so it follows the
// C library's wording, and the closing space and newline belong to the message.
std::string unreadable(int error) {
  return std::string("readfile: can not find jsonfile no file readout,errno = ") +
         std::to_string(error) + " reason = " + std::strerror(error) + " \n";
}

// A file that cannot be read goes on as an empty text, so its read failure is followed by this
// one, at offset 0.
const char kEmptyText[] = "FromJson: Json Load Failed: [Error Code: 1] The document is empty. at 0";

// The lines every operation logs up to its binding, for a file that gives
// the text `text` (and, when `error` is not 0, the readfile failure first).
std::vector<std::string> skeleton(const Operation& op, const std::string& path, int error,
                                  const std::string& text, bool loadFails) {
  std::vector<std::string> lines;
  // Only this operation logs its path before reading, so it has one line more than the others.
  if (std::strcmp(op.name, "parseDefaultNodesFromFile") == 0)
    lines.push_back(std::string(op.name) + ": DefaultNodes " + path);
  if (error != 0)
    lines.push_back(unreadable(error));
  // Expected after a failed read too, then with nothing behind the last space.
  lines.push_back(std::string(op.name) + ": readfile jsonstring " + text);
  // The line added is the one for an empty document, so loadFails suits only an empty text.
  if (loadFails)
    lines.push_back(kEmptyText);
  return lines;
}

// The document of a parser that has parsed nothing.
std::string pristine(const Operation& op) {
  // Taking the empty document from a new parser spares the tests a written-out text for each kind.
  mox::DummyParser fresh;
  return op.document(fresh);
}

std::vector<std::string> firstOf(const std::vector<std::string>& lines, std::size_t count) {
  // Operations may log more once they have bound, so only the head is compared. The min keeps a
  // short log in bounds: with 4 lines expected and 2 logged it returns 2, and the comparison fails
  // instead of reading past the end.
  return {lines.begin(),
          lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size()))};
}

// A file that every kind of document binds something of.
const char kEveryKind[] = R"({"DataLicense":"L","DataCopyright":"C",
  "nodes":[{"id":"n1","inputs":["i"]},{"id":"n2"}],
  "name":"p","stream":"s","rootNodes":["r"],"linkages":[{"from":{"name":"n1"}}],
  "session":{"name":"sess","usecase":{"facing":"back","stream_list":[
      {"dir":"output","max_width":1,"max_height":2,"formats":["NV12"]}]},"pipeline":["p1"]},
  "Plugin":{"id":"pl","usecase":{"Plugin_list":[{"name":"c1","plugin_nodes":["x"]}]}},
  "id":"tg","usecase":{"TargetList":[{"name":"k","value":"v"}]},
  "priority":{"name":"pr","arithmetic":{"support_list":[{"type":"a"}]},
      "nodes":{"bypass_list":[{"type":"x","enable":0}]},
      "loglevel":{"log_list":[],"moxlog_list":[{"Node":"1"}]},
      "performance":{"test_list":[{"type":"t"}]}}})";

class Skeleton : public ::testing::Test {
protected:
  PropertyJournal properties_;
  TempDir dir_;
};

TEST_F(Skeleton, AMissingFileOrAnEmptyPathTakesTheOrdinaryRoad) {
  for (const Operation& op : operations()) {
    // An empty path fails to open with ENOENT just as an absent file does, so both share one
    // expectation.
    for (const std::string& path : {dir_.path() + "/absent.json", std::string()}) {
      SCOPED_TRACE(std::string(op.name) + " \"" + path + "\"");
      mox::DummyParser parser;
      // Without an old text here, the check that jsonString ends up empty would pass even if a
      // failed read left the buffer alone.
      parser.jsonString = "stale";
      LogCapture log;
      // An unreadable file still returns 0; the failure shows only in the log.
      EXPECT_EQ(op.run(parser, path), 0);
      std::vector<std::string> expected = skeleton(op, path, ENOENT, "", true);
      EXPECT_EQ(firstOf(log.texts(), expected.size()), expected);
      EXPECT_EQ(log.failures(), (std::vector<std::string>{unreadable(ENOENT), kEmptyText}));
      for (const moxtest::LogLine& line : log.lines()) {
        if (line.text.find("readfile jsonstring") != std::string::npos) {
          EXPECT_EQ(line.level, op.traceLevel);
          EXPECT_EQ(line.tag, "DummyParser");
        } else if (line.text.find("readfile:") != std::string::npos) {
          EXPECT_EQ(line.tag, "DummyParser");
        } else if (line.text.find("FromJson:") != std::string::npos) {
          EXPECT_EQ(line.tag, "-");
        }
      }
      EXPECT_EQ(parser.jsonString, "");
      EXPECT_EQ(op.document(parser), pristine(op));
    }
  }
}

// Linux lets a directory be opened for reading but refuses to read it with EISDIR, a different
// errno from that of a missing path.
TEST_F(Skeleton, ADirectoryIsUnreadable) {
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    mox::DummyParser parser;
    LogCapture log;
    EXPECT_EQ(op.run(parser, dir_.path()), 0);
    std::vector<std::string> expected = skeleton(op, dir_.path(), EISDIR, "", true);
    EXPECT_EQ(firstOf(log.texts(), expected.size()), expected);
    EXPECT_EQ(log.failures(), (std::vector<std::string>{unreadable(EISDIR), kEmptyText}));
    EXPECT_EQ(parser.jsonString, "");
  }
}

TEST_F(Skeleton, OnlyTheTextBeforeANulByteIsParsed) {
  const std::string before = R"({"name":"before","nodes":[{"id":"n"}],"id":"x"})";
  // The length of 16 is needed because the literal starts with a NUL, where a plain conversion
  // would stop. The tail is an unclosed object, so parsing it would also show up as a load
  // failure.
  const std::string path =
      dir_.write("nul.json", before + std::string("\0{\"name\":\"after\"", 16));
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    mox::DummyParser parser;
    LogCapture log;
    EXPECT_EQ(op.run(parser, path), 0);
    std::vector<std::string> expected = skeleton(op, path, 0, before, false);
    EXPECT_EQ(firstOf(log.texts(), expected.size()), expected);
    EXPECT_TRUE(log.failures().empty());
    EXPECT_EQ(parser.jsonString, before);
  }
  mox::DummyParser parser;
  mox::pipeline_info_t info;
  parser.parsePipelineFromFile(path, info);
  EXPECT_EQ(info.name, "before");
}

TEST_F(Skeleton, ParsingTheSameFileTwiceBindsEachEntryOnce) {
  const std::string path = dir_.write("every.json", kEveryKind);
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    mox::DummyParser parser;
    LogCapture log;
    op.run(parser, path);
    const std::string once = op.document(parser);
    // Guards the comparison below: an operation that bound nothing would give the same document
    // twice as well.
    EXPECT_NE(once, pristine(op));
    op.run(parser, path);
    EXPECT_EQ(op.document(parser), once);
    EXPECT_TRUE(log.failures().empty());
  }
}

TEST_F(Skeleton, EachOperationBindsOnlyItsOwnDocumentAndJsonStringHoldsTheLastText) {
  const std::string every = dir_.write("every.json", kEveryKind);
  const std::string other = dir_.write("other.json", R"({"id":"second"})");
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    mox::DummyParser parser;
    // Never parses, so it supplies the empty state of the documents that op must leave alone.
    mox::DummyParser untouched;
    op.run(parser, every);
    EXPECT_EQ(parser.jsonString, kEveryKind);
    for (const Operation& kind : operations()) {
      if (&kind != &op) {
        EXPECT_EQ(kind.document(parser), kind.document(untouched)) << kind.name;
      }
    }
  }
  mox::DummyParser parser;
  mox::session_info_t session;
  mox::plugin_info_t plugin;
  parser.parseSessionFromFile(every, session);
  // A different operation on the same parser: jsonString is shared by them all, so the session's
  // text is replaced.
  parser.parsePluginFromFile(other, plugin);
  EXPECT_EQ(parser.jsonString, R"({"id":"second"})");
}

// --- readfile -------------------------------------------------------------

TEST(Readfile, ReadsTheWholeFileUpToItsFirstNulByte) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string text;
  };
  // Contents with an inner NUL give their length explicitly, or the literal would end there. The
  // large case is 1048577 bytes, and its final "y" would reveal a lost last byte.
  const Case cases[] = {
      {"", ""},
      {"{}", "{}"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string("\0ab", 3), ""},
      {std::string(1 << 20, 'x') + "y", std::string(1 << 20, 'x') + "y"},
      {"\xff\xfe{}\n", "\xff\xfe{}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    LogCapture log;
    EXPECT_EQ(mox::readfile(dir.write("f", c.content).c_str()), c.text);
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(Readfile, AFileWhoseSizeReadsAsZeroTakesTheGeneralRoad) {
  // /proc files report a size of 0 whatever they hold: read as a file of
  // that size, they give an empty text and no log line.
  LogCapture log;
  EXPECT_EQ(mox::readfile("/proc/self/status"), "");
  EXPECT_TRUE(log.lines().empty());
}

TEST(Readfile, TheParserBufferTakesEachFileWhole) {
  // Each file is read into the parser's own buffer, over the previous text
  // (shorter, longer, or as long as it: "[]" then "{}").
  TempDir dir;
  mox::DummyParser parser;
  std::vector<mox::node_info_t> nodes;
  // The order matters, since each text meets the buffer the one before it left: 4098 bytes, then
  // 2, 2 and 3, then 70012.
  const std::string texts[] = {std::string(4096, ' ') + "{}", "[]", "{}", std::string("x\0y", 3),
                               std::string(70000, '\n') + "{\"nodes\":[]}",
                               // Parsed in place, and given back as it was read.
                               R"({"nodes":[{"id":"a","priv":{"k":"v","":[""]}}]})",
                               R"({"nodes":[{"id":"a","priv":{"k":"v")", ""};
  for (const std::string& text : texts) {
    parser.parseDefaultNodesFromFile(dir.write("f", text), nodes);
    // Without a NUL, find gives npos and substr keeps the whole text. This holds for the
    // unfinished JSON too, whose parse fails.
    EXPECT_EQ(parser.jsonString, text.substr(0, text.find('\0')));
  }
  // A path that is the buffer itself is read before the buffer changes.
  nodes.clear();
  // The path is passed by reference, so filling the buffer before opening the file would destroy
  // the name. The list was cleared because operations append to it, and the count below must be
  // this file's alone.
  parser.jsonString = dir.write("g", "{\"nodes\":[{}]}");
  parser.parseDefaultNodesFromFile(parser.jsonString, nodes);
  EXPECT_EQ(parser.jsonString, "{\"nodes\":[{}]}");
  EXPECT_EQ(nodes.size(), 1u);
}

TEST(Readfile, AFileLargerThanTheProgramCanHoldIsUnreadableNotCut) {
  // Only a 32-bit program meets a file longer than its address space; a
  // sparse file of 4 GiB and two bytes costs nothing to make.
  if (sizeof(std::size_t) >= sizeof(off_t))
    GTEST_SKIP() << "no file outgrows a size_t of " << sizeof(std::size_t) << " bytes";
  TempDir dir;
  const std::string path = dir.write("huge", "{}");
  // Cut to 32 bits this size becomes 2, exactly the length of "{}", so a truncated size would pass
  // for a good read. off_t{1} makes the shift happen in the wide type.
  ASSERT_EQ(truncate(path.c_str(), (off_t{1} << 32) + 2), 0) << std::strerror(errno);
  LogCapture log;
  EXPECT_EQ(mox::readfile(path.c_str()), "");
  EXPECT_EQ(log.failures(), std::vector<std::string>{unreadable(EFBIG)});
}

TEST(Readfile, AFileWithoutAPositionToSeekToIsUnreadable) {
  // A pipe opens like a file but cannot seek, so its size is never known.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Two bytes fit in the pipe's own buffer, so the write does not wait for a reader.
  ASSERT_EQ(write(ends[1], "{}", 2), 2);
  const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
  LogCapture log;
  EXPECT_EQ(mox::readfile(path.c_str()), "");
  EXPECT_EQ(log.failures(), std::vector<std::string>{unreadable(ESPIPE)});
  // Both ends stay open until here: opening a pipe for reading blocks while it has no writer.
  close(ends[0]);
  close(ends[1]);
}

// A block device larger than readfile's limit, or empty when none can be
// opened here (they are root's).
std::string largeBlockDevice() {
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    struct stat info;
    // The type is checked before opening, because opening some other device nodes can block or
    // have effects.
    if (stat(entry.path().c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
      continue;
    int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    // The size comes from seeking, as stat reports none for a block device. A failed seek gives
    // -1, which is never above the limit, so that device is passed over.
    off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    if (size > MOX_READFILE_LIMIT)
      return entry.path().string();
  }
  return {};
}

TEST(Readfile, ADeviceLargerThanTheLimitIsUnreadable) {
  // Its end position is a disk's size: readfile must not try to hold it.
  const std::string device = largeBlockDevice();
  if (device.empty())
    GTEST_SKIP() << "no block device larger than " << MOX_READFILE_LIMIT << " bytes can be opened";
  LogCapture log;
  EXPECT_EQ(mox::readfile(device.c_str()), "");
  EXPECT_EQ(log.failures(), std::vector<std::string>{unreadable(EFBIG)});
}

} // namespace
