/*
 * Pins down how JsonArray fills its items from a JSON text and writes them back. FromJson appends
 * to what the array already holds, one entry per element whatever the element's type, and adds
 * nothing for a value that is no array. ToJson writes the entries in order as compact JSON. The
 * first tests look at text and object entries in detail, and a typed suite repeats the core rules
 * for the other entry types.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "moxparser/moxparser.h"
#include "test_support.h"

namespace {

// Copies the items into a vector through iterators, so the tests can compare them with a literal
// list whatever container holds them.
std::vector<std::string> texts(const JsonArray<std::string>& array) {
  return {array.items.begin(), array.items.end()};
}

TEST(JsonArray, BindingAppendsAfterTheEntriesOfEarlierBindings) {
  JsonArray<std::string> array;
  JsonHelper::FromJson(&array, R"(["a","b"])");
  JsonHelper::FromJson(&array, R"(["c"])");
  EXPECT_EQ(texts(array), (std::vector<std::string>{"a", "b", "c"}));

  JsonArray<Nodes> nodes;
  JsonHelper::FromJson(&nodes, R"([{"id":"1"},{"id":"2"}])");
  JsonHelper::FromJson(&nodes, R"([{"id":"3"}])");
  std::vector<std::string> ids;
  for (const Nodes& node : nodes.items)
    ids.push_back(node.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(JsonArray, AValueThatIsNoArrayOrAnEmptyArrayAddsNothing) {
  // The quoted value contains the text of an array, which must not be parsed a second time. The
  // objects show that neither an index-like key nor a key of the entry type is taken for an
  // element.
  const char* values[] = {"[]",  "null",         "true",         "false",        "0",
                          "2.5", R"("[\"x\"]")", R"({"0":"x"})", R"({"id":"x"})"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    JsonArray<std::string> array;
    // An entry put in beforehand tells "adds nothing" apart from "clears the array".
    array.items.push_back("kept");
    JsonHelper::FromJson(&array, value);
    EXPECT_EQ(texts(array), std::vector<std::string>{"kept"});

    JsonArray<Nodes> nodes;
    nodes.items.emplace_back().id = "kept";
    JsonHelper::FromJson(&nodes, value);
    ASSERT_EQ(nodes.items.size(), 1u);
    EXPECT_EQ(nodes.items.front().id, "kept");
  }
}

// Every element gives one entry; an element the entry cannot take leaves it
// as a fresh entry is.
TEST(JsonArray, EveryElementGivesOneEntryWhateverItsType) {
  JsonArray<Nodes> nodes;
  JsonHelper::FromJson(&nodes, "[null, {}]");
  EXPECT_EQ(nodes.ToJson(), "[" + Nodes().ToJson() + "," + Nodes().ToJson() + "]");

  JsonArray<Nodes> mixed;
  // Only the last of the six elements is an object. The fifth is an array around an object with an
  // id; it is not searched, so "no" must not appear in the output.
  JsonHelper::FromJson(&mixed, R"([1, "x", [], true, [{"id":"no"}], {"id":"n", "other":1}])");
  ASSERT_EQ(mixed.items.size(), 6u);
  Nodes expected;
  expected.id = "n";
  std::string written = "[";
  for (int i = 0; i < 5; ++i)
    written += Nodes().ToJson() + ",";
  EXPECT_EQ(mixed.ToJson(), written + expected.ToJson() + "]");

  JsonArray<std::string> strings;
  JsonHelper::FromJson(&strings, R"(["a", 1, null, true, 2.5, [], ["x"], {}, "b"])");
  // Seven elements that are not texts give seven empty strings, so "b" keeps its position and the
  // indexes of the JSON array still hold.
  EXPECT_EQ(texts(strings), (std::vector<std::string>{"a", "", "", "", "", "", "", "", "b"}));
}

TEST(JsonArray, ATextEndsAtAnEscapedNul) {
  JsonArray<std::string> array;
  JsonHelper::FromJson(&array, R"(["a\u0000b", "\u0000", "c"])");
  EXPECT_EQ(texts(array), (std::vector<std::string>{"a", "", "c"}));
}

TEST(JsonArray, WritesItsEntriesBackInOrderWithoutWhitespace) {
  JsonArray<std::string> array;
  EXPECT_EQ(array.ToJson(), "[]");
  JsonHelper::FromJson(&array, R"([ "x" , "y" ])");
  EXPECT_EQ(array.ToJson(), R"(["x","y"])");
  // Eight characters: q, a quote, a backslash, a NUL and "tail". Writing stops at the NUL as
  // reading does, so three characters remain and two of them are escaped.
  array.items.push_back(std::string("q\"\\\0tail", 8));
  EXPECT_EQ(array.ToJson(), R"(["x","y","q\"\\"])");

  JsonArray<Linkage> links;
  // Members missing from the input are written as empty texts, and "from" precedes "to" even where
  // the input held only "to".
  JsonHelper::FromJson(&links, R"([{"to":{"port":"p"}},{"from":{"name":"a"}}])");
  EXPECT_EQ(links.ToJson(), R"([{"from":{"name":"","port":""},"to":{"name":"","port":"p"}},)"
                            R"({"from":{"name":"a","port":""},"to":{"name":"","port":""}}])");
}

// Every instantiation the documents use behaves as the template does; this
// also shows that each one is built into the library and exported.
template <class T> class EveryInstantiation : public ::testing::Test {};
using Entries = ::testing::Types<std::string, Nodes, Linkage, stream_list, Plugin_list, TargetList,
                                 support_list, bypass_list, log_list, moxlog_list, test_list>;
TYPED_TEST_SUITE(EveryInstantiation, Entries);

TYPED_TEST(EveryInstantiation, AppendsOneDefaultEntryPerElementAndWritesThemBack) {
  JsonArray<TypeParam> array;
  // The three bindings add two, one and no entries, which makes three. The entry from null must
  // look like the two from empty objects.
  JsonHelper::FromJson(&array, "[null, {}]");
  JsonHelper::FromJson(&array, "[{}]");
  JsonHelper::FromJson(&array, "null");
  ASSERT_EQ(array.items.size(), 3u);
  std::string entry;
  // The branch has to be chosen at compile time, because std::string has no ToJson and the other
  // branch would not compile for it.
  if constexpr (std::is_same_v<TypeParam, std::string>)
    entry = "\"\"";
  else
    entry = TypeParam().ToJson();
  EXPECT_EQ(array.ToJson(), "[" + entry + "," + entry + "," + entry + "]");

  JsonArray<TypeParam> copy;
  // Reading the written text back must give the same text, so an entry type whose keys differ
  // between reading and writing would be noticed if a default entry shows it.
  JsonHelper::FromJson(&copy, array.ToJson());
  EXPECT_EQ(copy.ToJson(), array.ToJson());
}

} // namespace
