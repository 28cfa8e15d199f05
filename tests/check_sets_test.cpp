// Sets of configuration files formed from folders and project files.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moxparser/check.h"
#include "moxparser/check_sets.h"
#include "test_support.h"

namespace {

// Writes a file of a scratch folder, its folders made first.
void put(const moxtest::TempDir& dir, const std::string& name, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(dir.path() + "/" + name).parent_path());
  dir.write(name, text);
}

TEST(CheckSetsTest, PatternsOfProjectFiles) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"*.json", "a.json", true},
      {"*.json", "a/b.json", false},
      {"a/*.json", "a/b.json", true},
      {"**.json", "a/b/c.json", true},
      {"**/drafts/**", "drafts/x.json", true},
      {"**/drafts/**", "a/drafts/x.json", true},
      {"**/drafts/**", "a/drafted.json", false},
      {"a/?.json", "a/b.json", true},
      {"a/?.json", "a/bc.json", false},
      {"a?b", "a/b", false},
      {"common/nodes.json", "common/nodes.json", true},
      {"", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mox::check::matchesPattern(c.pattern, c.path), c.matches)
        << c.pattern << " " << c.path;
  // Many stars cost no more than the pattern's length times the path's.
  EXPECT_FALSE(mox::check::matchesPattern(std::string(200, '*') + "x", std::string(5000, 'a')));
}

// A folder of two products: a project file names which catalogue goes with
// which pipelines; a JSON file of no kind is skipped once, a hidden folder
// passed over, a file no set names listed.
TEST(CheckSetsTest, AFolderWithTwoSets) {
  moxtest::TempDir dir;
  put(dir, "a/nodes.json", R"({"nodes": [{"id": "isp"}]})");
  put(dir, "a/pipeline.json", R"({"name": "p", "stream": "s", "nodes": [], "linkages": []})");
  put(dir, "b/nodes.json", R"({"nodes": []})");
  put(dir, "common/session.json", R"({"session": {"pipeline": ["p"]}})");
  put(dir, "b/drafts/old.json", R"({"nodes": []})");
  put(dir, "stray.json", R"({"nodes": []})");
  put(dir, "tsconfig.json", R"({"compilerOptions": {}})");
  put(dir, ".git/x.json", R"({"nodes": []})");
  put(dir, "notes.txt", "x");
  put(dir, "moxcfg.json", R"({"sets": [
    {"name": "a", "files": ["a/*.json", "common/*.json"]},
    {"name": "b", "files": ["b/**", "common/*.json"]}],
    "exclude": ["**/drafts/**"]})");
  const std::string root = dir.path();
  mox::check::FormedSets formed = mox::check::formSets({root});
  EXPECT_EQ(formed.problems, std::vector<std::string>{});
  ASSERT_EQ(formed.sets.size(), 2u);
  EXPECT_EQ(formed.sets[0].name, "a");
  EXPECT_EQ(formed.sets[0].files,
            (std::vector<std::string>{root + "/a/nodes.json", root + "/a/pipeline.json",
                                      root + "/common/session.json"}));
  EXPECT_EQ(formed.sets[1].files,
            (std::vector<std::string>{root + "/b/nodes.json", root + "/common/session.json"}));
  EXPECT_EQ(formed.sets[1].project, root + "/moxcfg.json");
  EXPECT_EQ(formed.skipped, std::vector<std::string>{root + "/tsconfig.json"});
  EXPECT_EQ(formed.unassigned, std::vector<std::string>{root + "/stray.json"});

  // A faulty project file is said at its place, and forms no set.
  put(dir, "moxcfg.json", "{\"sets\": [{\"name\": 1}]}");
  formed = mox::check::formSets({root});
  ASSERT_EQ(formed.problems.size(), 1u);
  EXPECT_EQ(formed.problems[0].rfind(root + "/moxcfg.json:1:1: ", 0), 0u) << formed.problems[0];
  EXPECT_TRUE(formed.sets.empty());
}

// A folder walk meets JSON files of other tools beside the configuration:
// only keys that configuration files alone have tell one, and a misspelt
// configuration file is still one.
TEST(CheckSetsTest, OtherToolsJsonFilesAreToldFromConfiguration) {
  struct Case {
    std::vector<std::string> keys;
    bool configuration;
  };
  const Case cases[] = {
      // npm, a VS Code extension, TypeScript, Composer: "name" tells nothing.
      {{"name", "version", "description", "scripts", "dependencies"}, false},
      {{"name", "version", "engines", "contributes", "activationEvents"}, false},
      {{"name", "compilerOptions"}, false},
      {{"name", "type", "require", "license"}, false},
      {{"name"}, false},
      {{"id"}, false},
      {{}, false},
      // A key of a kind, or one but for letter case, tells one.
      {{"name", "stream"}, true},
      {{"DataLicense"}, true},
      {{"name", "Stream", "Nodes"}, true},
      {{"Session"}, true},
      {{"session", "nodes"}, true}, // kinds mixed: its check says so
      // Only slips: two or more, outnumbering the other keys.
      {{"name", "strem", "nodez", "linkagse"}, true},
      {{"name", "strem", "colour", "size"}, false},
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const std::string& key : c.keys)
      keys += key + " ";
    EXPECT_EQ(mox::check::showsConfiguration(c.keys), c.configuration) << keys;
  }

  moxtest::TempDir dir;
  put(dir, "package.json", R"({"name": "camera-tools", "version": "1.0.0", "scripts": {}})");
  put(dir, "tsconfig.json", R"({"name": "app", "compilerOptions": {}})");
  put(dir, "pipeline.json", R"({"name": "p", "Stream": "s", "nodez": [], "linkages": []})");
  mox::check::FormedSets formed = mox::check::formSets({dir.path()});
  ASSERT_EQ(formed.sets.size(), 1u);
  EXPECT_EQ(formed.sets[0].files, std::vector<std::string>{dir.path() + "/pipeline.json"});
  EXPECT_EQ(formed.skipped, (std::vector<std::string>{dir.path() + "/package.json",
                                                      dir.path() + "/tsconfig.json"}));
}

TEST(CheckSetsTest, FoldersWithoutAProjectFileAreOneSet) {
  moxtest::TempDir first;
  moxtest::TempDir second;
  put(first, "nodes.json", R"({"nodes": []})");
  put(first, "broken.json", "{\"nodes\": [");
  put(second, "deep/pipeline.json", R"({"name": "p", "nodes": []})");
  mox::check::FormedSets formed = mox::check::formSets({first.path(), second.path()});
  ASSERT_EQ(formed.sets.size(), 1u);
  EXPECT_EQ(formed.sets[0].files,
            (std::vector<std::string>{first.path() + "/broken.json", first.path() + "/nodes.json",
                                      second.path() + "/deep/pipeline.json"}));
  formed = mox::check::formSets({first.path() + "/missing"});
  ASSERT_EQ(formed.problems.size(), 1u);
  EXPECT_TRUE(formed.sets.empty());
}

} // namespace
