// Sixteen threads, each with a parser of its own, parse every bundled
// example again and again and apply the property-control example, all
// through the one log sink and the one property store of the process. Run
// under ThreadSanitizer in CI; here it checks that every thread gets the
// records, the log lines and the property writes that one thread alone
// gets, and that lines written to standard error at once stay whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "moxparser/moxparser.h"
#include "record_json.h"
#include "test_support.h"

namespace {

using Texts = std::vector<std::string>;

constexpr int kThreads = 16;
constexpr int kRounds = 8;

Texts exampleFiles() {
  Texts files;
  for (const auto& entry : std::filesystem::directory_iterator(moxtest::examplesDir()))
    if (entry.path().extension() == ".json")
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Parses one example with the operation of its kind; the record as text
// (for the property-control file, the document it bound).
std::string parseExample(mox::DummyParser& parser, const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (startsWith(name, "nodes")) {
    std::vector<mox::node_info_t> nodes;
    parser.parseDefaultNodesFromFile(path, nodes);
    return moxcfg::toJson(nodes);
  }
  if (startsWith(name, "pipeline")) {
    mox::pipeline_info_t pipeline;
    parser.parsePipelineFromFile(path, pipeline);
    return moxcfg::toJson(pipeline);
  }
  if (startsWith(name, "session")) {
    mox::session_info_t session;
    parser.parseSessionFromFile(path, session);
    return moxcfg::toJson(session);
  }
  if (startsWith(name, "plugin")) {
    mox::plugin_info_t plugin;
    parser.parsePluginFromFile(path, plugin);
    return moxcfg::toJson(plugin);
  }
  if (startsWith(name, "target")) {
    mox::target_info_t target;
    parser.parseTargetFromFile(path, target);
    return moxcfg::toJson(target);
  }
  mox::priority_info_t priority;
  parser.parsePriorityFromFile(path, priority);
  return parser.priorityDoc.ToJson();
}

// What one thread did: its records, and its log lines in order.
struct ThreadWork {
  Texts records;
  Texts lines;
};

class SharedSink {
public:
  SharedSink() { moxlog::setSink(&SharedSink::take, this); }
  ~SharedSink() { moxlog::setSink(nullptr, nullptr); }
  SharedSink(const SharedSink&) = delete;
  SharedSink& operator=(const SharedSink&) = delete;

  Texts linesOf(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_[thread];
  }

private:
  static void take(int level, const char* tag, const char* message, void* context) {
    auto* self = static_cast<SharedSink*>(context);
    std::string line = std::to_string(level) + "/" + (tag != nullptr ? tag : "-") + ": " + message;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_[std::this_thread::get_id()].push_back(std::move(line));
  }

  std::mutex mutex_;
  std::map<std::thread::id, Texts> lines_;
};

Texts parseEveryExample(int rounds) {
  Texts files = exampleFiles();
  mox::DummyParser parser;
  Texts records;
  for (int round = 0; round < rounds; ++round)
    for (const std::string& file : files)
      records.push_back(parseExample(parser, file));
  return records;
}

Texts writesMade() {
  Texts out;
  for (const moxprop::Write& write : moxprop::journal())
    out.push_back(write.key + "=" + write.value);
  std::sort(out.begin(), out.end());
  return out;
}

Texts times(const Texts& texts, int count) {
  Texts out;
  for (int i = 0; i < count; ++i)
    out.insert(out.end(), texts.begin(), texts.end());
  return out;
}

class ThreadsTest : public ::testing::Test {
protected:
  ThreadsTest() : threshold_(moxlog::threshold()) { moxlog::setThreshold(5); }
  ~ThreadsTest() override { moxlog::setThreshold(threshold_); }

  // The records, lines and writes of one thread alone, for one round.
  void takeReference() {
    SharedSink sink;
    moxprop::load({});
    referenceRecords_ = parseEveryExample(1);
    referenceLines_ = sink.linesOf(std::this_thread::get_id());
    referenceWrites_ = writesMade();
    referenceStore_ = moxprop::snapshot();
    ASSERT_FALSE(referenceWrites_.empty()); // the property-control example writes
    moxprop::load({});
  }

  // Starts the threads together and waits for them all.
  std::vector<ThreadWork> runThreads(SharedSink* sink) {
    std::vector<ThreadWork> work(kThreads);
    std::vector<std::thread> threads;
    for (ThreadWork& mine : work)
      threads.emplace_back([&mine, sink] {
        mine.records = parseEveryExample(kRounds);
        if (sink != nullptr)
          mine.lines = sink->linesOf(std::this_thread::get_id());
      });
    for (std::thread& thread : threads)
      thread.join();
    return work;
  }

  void expectEveryWrite() {
    // The threads' writes interleave; each thread's are all there.
    Texts expected = times(referenceWrites_, kThreads * kRounds);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(writesMade(), expected);
    EXPECT_EQ(moxprop::snapshot(), referenceStore_);
  }

  Texts referenceRecords_;
  Texts referenceLines_;
  Texts referenceWrites_;
  std::map<std::string, std::string> referenceStore_;

private:
  int threshold_;
};

TEST_F(ThreadsTest, EveryThreadGetsTheRecordsLinesAndWritesOfOneThreadAlone) {
  takeReference();
  SharedSink sink;
  std::vector<ThreadWork> work = runThreads(&sink);
  for (std::size_t i = 0; i < work.size(); ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    EXPECT_EQ(work[i].records, times(referenceRecords_, kRounds));
    EXPECT_EQ(work[i].lines, times(referenceLines_, kRounds));
  }
  expectEveryWrite();
}

TEST_F(ThreadsTest, LinesWrittenToStandardErrorAtOnceStayWhole) {
  takeReference();
  // The lines as the standard error sink writes them. None may be the start
  // of another, so that the output splits back into lines one way only.
  Texts expected;
  for (std::string line : referenceLines_) {
    if (line.back() != '\n')
      line += '\n';
    expected.push_back(line);
  }
  for (const std::string& a : expected)
    for (const std::string& b : expected)
      ASSERT_TRUE(a == b || b.compare(0, a.size(), a) != 0) << a << "is the start of " << b;

  // The sink writes to the C stream stderr, which glibc lets a program point
  // elsewhere; descriptor 2 stays, for a sanitizer's report.
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  std::FILE* saved = stderr;
  stderr = output;
  std::vector<ThreadWork> work = runThreads(nullptr);
  stderr = saved;

  std::string text;
  std::rewind(output);
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
    text.append(buffer, got);
  std::fclose(output);

  std::map<std::string, int> counts;
  for (std::size_t at = 0; at < text.size();) {
    auto line = std::find_if(expected.begin(), expected.end(), [&](const std::string& candidate) {
      return text.compare(at, candidate.size(), candidate) == 0;
    });
    ASSERT_NE(line, expected.end())
        << "a torn or unknown line at byte " << at << ": " << text.substr(at, 200);
    ++counts[*line];
    at += line->size();
  }
  std::map<std::string, int> expectedCounts;
  for (const std::string& line : expected)
    expectedCounts[line] += kThreads * kRounds;
  EXPECT_EQ(counts, expectedCounts);

  for (const ThreadWork& mine : work)
    EXPECT_EQ(mine.records, times(referenceRecords_, kRounds));
  expectEveryWrite();
}

// An object of a thread that parses while the thread ends (its destructor
// runs among the thread's other thread_local destructors, after the
// library's own may have run).
struct ParsesAtThreadExit {
  ~ParsesAtThreadExit() {
    if (files != nullptr)
      for (const std::string& file : *files)
        records->push_back(parseExample(parser, file));
  }
  const Texts* files = nullptr;
  Texts* records = nullptr;
  mox::DummyParser parser;
};

thread_local ParsesAtThreadExit tParsesAtExit;

// Parses made as a thread ends, before and after the thread's own parses
// have ended their storage, bind what any other parse binds.
TEST_F(ThreadsTest, ParsesAsAThreadEndsBindWhatOthersBind) {
  const Texts files = exampleFiles();
  Texts reference;
  {
    mox::DummyParser parser;
    for (const std::string& file : files)
      reference.push_back(parseExample(parser, file));
  }
  Texts during;
  Texts atExit;
  std::thread thread([&] {
    // Constructed first, so destroyed after whatever the parses construct.
    tParsesAtExit.files = &files;
    tParsesAtExit.records = &atExit;
    mox::DummyParser parser;
    for (const std::string& file : files)
      during.push_back(parseExample(parser, file));
  });
  thread.join();
  EXPECT_EQ(during, reference);
  EXPECT_EQ(atExit, reference);
}

} // namespace
