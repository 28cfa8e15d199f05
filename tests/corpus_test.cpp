#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "moxparser/moxparser.h"
#include "test_support.h"

namespace {

using moxtest::LogCapture;
using moxtest::PropertyJournal;

struct CorpusFile {
  std::string name;
  std::string path;
  std::string content; // every byte of the file
};

// The corpus files whose names begin with prefix, sorted by name.
std::vector<CorpusFile> corpusFiles(const std::string& prefix) {
  std::vector<CorpusFile> files;
  const std::string dir = moxtest::corpusDir();
  if (dir.empty())
    return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".json")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.push_back({name, entry.path().string(), content});
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  return files;
}

using Make = std::function<std::unique_ptr<JsonHelper>()>;

// The parser's six root documents.
const Make kRoots[] = {
    [] { return std::make_unique<NodesRoot>(); },   [] { return std::make_unique<Pipelie>(); },
    [] { return std::make_unique<sessionroot>(); }, [] { return std::make_unique<pluginRoot>(); },
    [] { return std::make_unique<Target>(); },      [] { return std::make_unique<Priorityroot>(); },
};

// Binds text to a fresh root of every kind, then hands each root to check.
void bindToEveryRoot(const std::string& text,
                     const std::function<void(JsonHelper&)>& check = nullptr) {
  for (const Make& make : kRoots) {
    std::unique_ptr<JsonHelper> root = make();
    JsonHelper::FromJson(root.get(), text);
    if (check)
      check(*root);
  }
}

// Runs all six parse operations on one file.
void parseWithEveryOperation(mox::DummyParser& parser, const std::string& path) {
  std::vector<mox::node_info_t> nodes;
  mox::pipeline_info_t pipeline;
  mox::session_info_t session;
  mox::priority_info_t priority;
  mox::plugin_info_t plugin;
  mox::target_info_t target;
  EXPECT_EQ(parser.parseDefaultNodesFromFile(path, nodes), 0);
  EXPECT_EQ(parser.parsePipelineFromFile(path, pipeline), 0);
  EXPECT_EQ(parser.parseSessionFromFile(path, session), 0);
  EXPECT_EQ(parser.parsePriorityFromFile(path, priority), 0);
  EXPECT_EQ(parser.parsePluginFromFile(path, plugin), 0);
  EXPECT_EQ(parser.parseTargetFromFile(path, target), 0);
}

// A parsed document as compact text. rapidjson's own comparison looks object
// members up by name, which a document with a repeated name fails against
// itself; the text keeps every member in order.
std::string written(const rapidjson::Document& doc) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool isLoadFailure(const std::string& text) {
  return text.rfind("FromJson: Json Load Failed: ", 0) == 0;
}

class Corpus : public ::testing::Test {
protected:
  void SetUp() override {
    if (moxtest::corpusDir().empty())
      GTEST_SKIP() << "the JSONTestSuite corpus is not installed";
  }
  PropertyJournal properties_; // parsePriorityFromFile may write some
};

TEST_F(Corpus, EveryAcceptedFileBindsToEveryRootDocument) {
  const std::vector<CorpusFile> files = corpusFiles("y_");
  ASSERT_FALSE(files.empty());
  for (const CorpusFile& file : files) {
    SCOPED_TRACE(file.name);
    LogCapture log;
    bindToEveryRoot(file.content);
    EXPECT_TRUE(log.failures().empty()) << log.failures().front();

    log.clear();
    mox::DummyParser parser;
    parseWithEveryOperation(parser, file.path);
    EXPECT_TRUE(log.failures().empty()) << log.failures().front();
  }
}

TEST_F(Corpus, EveryRejectedFileGivesOneLoadFailureLine) {
  const std::vector<CorpusFile> files = corpusFiles("n_");
  ASSERT_FALSE(files.empty());
  for (const CorpusFile& file : files) {
    SCOPED_TRACE(file.name);
    // "123" followed by a NUL byte: the text ends at the NUL, which leaves a
    // valid document.
    const bool valid = file.name == "n_multidigit_number_then_00.json";
    for (const Make& make : kRoots) {
      std::unique_ptr<JsonHelper> root = make();
      const std::string empty = root->ToJson();
      LogCapture log;
      JsonHelper::FromJson(root.get(), file.content);
      if (valid) {
        EXPECT_TRUE(log.lines().empty());
      } else {
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(isLoadFailure(log.failures()[0])) << log.failures()[0];
      }
      EXPECT_EQ(root->ToJson(), empty);
    }

    // Through the parse operations: each logs the failure, nothing else at
    // level 1.
    LogCapture log;
    mox::DummyParser parser;
    parseWithEveryOperation(parser, file.path);
    std::vector<std::string> failures = log.failures();
    EXPECT_EQ(failures.size(), valid ? 0u : 6u);
    for (const std::string& failure : failures)
      EXPECT_TRUE(isLoadFailure(failure)) << failure;
  }
}

TEST_F(Corpus, NoFileCrashesTheBinding) {
  for (const char* prefix : {"i_", "y_", "n_"}) {
    const std::vector<CorpusFile> files = corpusFiles(prefix);
    ASSERT_FALSE(files.empty()) << prefix;
    for (const CorpusFile& file : files) {
      SCOPED_TRACE(file.name);
      LogCapture log;
      bindToEveryRoot(file.content, [](JsonHelper& root) {
        EXPECT_TRUE(mox::checkJsonText(root.ToJson()).ok());
      });
      mox::DummyParser parser;
      parseWithEveryOperation(parser, file.path);
      // A file either binds or gives exactly its load failure, once per
      // operation: never a partial result or a second kind of failure.
      for (const std::string& failure : log.failures())
        EXPECT_TRUE(isLoadFailure(failure)) << failure;
    }
  }
}

// Within the nesting limit every file parses exactly as rapidjson's own
// default parse gives it: the same document, or the same error and offset.
TEST_F(Corpus, ParsingAgreesWithRapidjsonWithinTheNestingLimit) {
  int compared = 0;
  for (const char* prefix : {"i_", "y_", "n_"}) {
    for (const CorpusFile& file : corpusFiles(prefix)) {
      SCOPED_TRACE(file.name);
      rapidjson::Document ours;
      mox::JsonStatus status = mox::parseJsonText(ours, file.content);
      if (status.tooDeep)
        continue; // rapidjson's own parse would recurse as deep as the file
      rapidjson::Document reference;
      reference.Parse(file.content.c_str());
      EXPECT_EQ(status.code, reference.GetParseError());
      EXPECT_EQ(status.offset, reference.GetErrorOffset());
      if (status.ok()) {
        EXPECT_EQ(written(ours), written(reference));
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 300);
}

// Every accepted file, as the "priv" of a node, comes back the same through
// writing and binding again.
TEST_F(Corpus, EveryAcceptedValueSurvivesTheRoundTripThroughPriv) {
  for (const CorpusFile& file : corpusFiles("y_")) {
    SCOPED_TRACE(file.name);
    NodesRoot first;
    JsonHelper::FromJson(&first, R"({"nodes":[{"id":"n","priv":)" +
                                     std::string(file.content.c_str()) + "}]}");
    ASSERT_EQ(first.nodes.items.size(), 1u);
    std::string written = first.ToJson();
    ASSERT_TRUE(mox::checkJsonText(written).ok()) << written;
    NodesRoot second;
    JsonHelper::FromJson(&second, written);
    ASSERT_EQ(second.nodes.items.size(), 1u);
    EXPECT_TRUE(second.nodes.items.front().priv.data == first.nodes.items.front().priv.data)
        << moxtest::describe(first.nodes.items.front().priv.data) << "\n"
        << moxtest::describe(second.nodes.items.front().priv.data);
  }
}

} // namespace
