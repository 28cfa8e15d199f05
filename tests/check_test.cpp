#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/author_terms.h"
#include "check/kind_table.h"
#include "moxparser/check.h"

namespace {

using mox::check::Kind;

// Every class that a file of any kind can hold has a term for messages and
// schema descriptions.
TEST(AuthorTermsTest, EveryClassReachableFromARootHasATerm) {
  std::set<const mox::SchemaInfo*> seen;
  std::function<void(const mox::SchemaInfo&)> visit = [&](const mox::SchemaInfo& schema) {
    if (!seen.insert(&schema).second)
      return;
    EXPECT_NE(mox::check::authorTerm(schema), nullptr) << schema.name;
    for (const mox::FieldInfo& field : schema)
      if (field.nested != nullptr)
        visit(*field.nested());
  };
  for (const mox::check::KindInfo& info : mox::check::kKinds)
    visit(info.schema());
  EXPECT_EQ(seen.size(), std::size(mox::check::kAuthorTerms));
}

TEST(KindTest, NamesRoundTrip) {
  for (const std::string& name : mox::check::kindNames()) {
    std::optional<Kind> kind = mox::check::kindFromName(name);
    ASSERT_TRUE(kind.has_value()) << name;
    EXPECT_EQ(mox::check::kindName(*kind), name);
  }
  EXPECT_FALSE(mox::check::kindFromName("Nodes").has_value());
  EXPECT_STREQ(mox::check::kindDescription(Kind::Propctrl), "property-control file");
}

TEST(KindTest, RecognisedFromTopLevelKeys) {
  struct Case {
    std::vector<std::string> keys;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {{"nodes"}, Kind::Nodes},
      {{"DataLicense", "nodes"}, Kind::Nodes},
      {{"name", "nodes", "linkages"}, Kind::Pipeline},
      {{"session"}, Kind::Session},
      {{"Plugin"}, Kind::Plugin},
      {{"id", "usecase"}, Kind::Target},
      {{"priority", "unknown"}, Kind::Propctrl},
      {{"unknown"}, std::nullopt},
      {{"session", "Plugin"}, std::nullopt},
      {{"DataLicense"}, std::nullopt},
  };
  for (const Case& c : cases) {
    mox::check::Recognition recognition = mox::check::recogniseKind(c.keys);
    EXPECT_EQ(recognition.kind, c.kind) << c.keys.front();
    EXPECT_EQ(recognition.problem.empty(), c.kind.has_value()) << recognition.problem;
  }
}

} // namespace
