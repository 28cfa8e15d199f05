// The checker's model of a file for editors: the outline of valid files,
// and the place of a cursor in files that are being typed.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moxparser/check_outline.h"

namespace {

using mox::check::CursorPlace;
using mox::check::Kind;
using mox::check::ValueRole;

TEST(CheckOutline, ReadsNamesWithTheirPlaces) {
  const std::string text =
      R"({"name": "p", "rootNodes": ["cam"], "nodes": [{"id": "cam", "type": "source", "outputs": ["out"]}],
 "linkages": [{"from": {"name": "cam", "port": "out"}, "to": {"name": "sink", "port": "in"}}]})";
  mox::check::Outline outline = mox::check::outlineOf(text);
  ASSERT_TRUE(outline.parsed);
  EXPECT_EQ(outline.kind, Kind::Pipeline);
  ASSERT_EQ(outline.nodes.size(), 1u);
  const mox::check::OutlineNode& node = outline.nodes[0];
  // A name's place is its text inside the quotes.
  EXPECT_EQ(text.substr(node.id.offset, node.id.endOffset - node.id.offset), "cam");
  EXPECT_EQ(node.type, "source");
  EXPECT_EQ(text[node.offset], '{');
  EXPECT_EQ(text[node.endOffset - 1], '}');
  ASSERT_EQ(outline.links.size(), 1u);
  EXPECT_EQ(outline.links[0].toPort.name, "in");
  EXPECT_EQ(text.substr(outline.links[0].toNode.offset, 4), "sink");
  ASSERT_EQ(outline.rootNodes.size(), 1u);
  EXPECT_FALSE(mox::check::outlineOf("{\"name\": ").parsed);
}

// Where the cursor (the "|") is, in texts that are mostly not valid JSON.
TEST(CheckOutline, TellsTheCursorsPlaceWhileTyping) {
  struct Case {
    const char* text;
    CursorPlace::At at;
    ValueRole role;
    const char* key;     // the key whose value it is, or that is under the cursor
    const char* endNode; // for a port
  };
  using At = CursorPlace::At;
  const Case cases[] = {
      {R"({"nodes": [], "linkages": [{"from": {"name": "|"})", At::Value, ValueRole::NodeOfPipeline,
       "name", ""},
      {R"({"nodes": [], "linkages": [{"from": {"name": "cam", "port": "o|ut"}}]})", At::Value,
       ValueRole::OutputPort, "port", "cam"},
      // The node named after the cursor counts too.
      {R"({"nodes": [], "linkages": [{"to": {"port": |, "name": "sink"}}]})", At::Value,
       ValueRole::InputPort, "port", "sink"},
      {R"({"name": "p", "nodes": [{"id": "|"}]})", At::Value, ValueRole::CatalogueNode, "id", ""},
      {R"({"name": "p", "rootNodes": ["a", "|)", At::Value, ValueRole::NodeOfPipeline, "rootNodes",
       ""},
      {R"({"session": {"pipeline": ["|"]}})", At::Value, ValueRole::PipelineName, "pipeline", ""},
      {R"({"session": {"usecase": {"stream_list": [{"dir": "o|)", At::Value,
       ValueRole::StreamDirection, "dir", ""},
      {R"({"session": {"usecase": {"stream_list": [{"formats": ["NV12", |]}]}}})", At::Value,
       ValueRole::StreamFormat, "formats", ""},
      {R"({"priority": {"nodes": {"bypass_list": [{"type": "|"}]}}})", At::Value,
       ValueRole::SceneName, "type", ""},
      {R"({"priority": {"performance": {"test_list": [{"enable": 1, "type": "B|"}]}}})", At::Value,
       ValueRole::PerformanceModeName, "type", ""},
      {R"({"nodes": [{"id": "a", "outp|"}]})", At::Key, ValueRole::None, "", ""},
      {R"({"nodes": [{"id": "a", "outputs|": []}]})", At::Key, ValueRole::None, "outputs", ""},
      {R"({"nodes": [{"priv": {"|"}}]})", At::Key, ValueRole::None, "", ""},
      {R"(|{)", At::Nothing, ValueRole::None, "", ""},
  };
  for (const Case& test : cases) {
    std::string text = test.text;
    std::size_t cursor = text.find('|');
    text.erase(cursor, 1);
    CursorPlace place = mox::check::placeAt(text, cursor);
    EXPECT_EQ(place.at, test.at) << test.text;
    EXPECT_EQ(place.role, test.role) << test.text;
    EXPECT_EQ(place.key.key, test.key) << test.text;
    EXPECT_EQ(place.endNode, test.endNode) << test.text;
    EXPECT_LE(place.offset, cursor) << test.text;
    EXPECT_GE(place.endOffset, cursor) << test.text;
  }
}

TEST(CheckOutline, KnowsTheLibrarysOwnNames) {
  for (ValueRole role : {ValueRole::StreamDirection, ValueRole::StreamFormat, ValueRole::SceneName,
                         ValueRole::PerformanceModeName})
    EXPECT_FALSE(mox::check::vocabularyOf(role).empty()) << static_cast<int>(role);
  // Names that come from the set's files are the server's to find.
  EXPECT_TRUE(mox::check::vocabularyOf(ValueRole::NodeOfPipeline).empty());
}

TEST(CheckOutline, OffersTheKeysAnObjectLacks) {
  std::string text = R"({"nodes": [{"id": "a", "", "outputs": []}]})";
  std::size_t cursor = text.find("\"\"") + 1;
  CursorPlace place = mox::check::placeAt(text, cursor, Kind::Nodes);
  ASSERT_EQ(place.at, CursorPlace::At::Key);
  auto has = [&](const char* key) {
    return std::any_of(place.keys.begin(), place.keys.end(),
                       [&](const mox::check::KeyInfo& info) { return info.key == key; });
  };
  EXPECT_TRUE(has("type"));
  EXPECT_FALSE(has("id"));      // before the cursor
  EXPECT_FALSE(has("outputs")); // after it
  for (const mox::check::KeyInfo& info : place.keys) {
    EXPECT_FALSE(info.type.empty()) << info.key;
    EXPECT_EQ(info.snippet.rfind("\"" + info.key + "\": ", 0), 0u) << info.snippet;
  }
  // What the library leaves when a key is left out: an entry's text stays
  // empty; a pipeline's name carries over from the previous file.
  auto type = std::find_if(place.keys.begin(), place.keys.end(),
                           [](const mox::check::KeyInfo& info) { return info.key == "type"; });
  ASSERT_NE(type, place.keys.end());
  EXPECT_EQ(type->missing, "type stays empty");
  std::string pipeline = R"({"rootNodes": [], "linkages": [], ""})";
  CursorPlace top = mox::check::placeAt(pipeline, pipeline.size() - 2);
  auto name = std::find_if(top.keys.begin(), top.keys.end(),
                           [](const mox::check::KeyInfo& info) { return info.key == "name"; });
  ASSERT_NE(name, top.keys.end());
  EXPECT_NE(name->missing.find("previous file"), std::string::npos) << name->missing;
  // The text being replaced is the pair of quotes.
  EXPECT_EQ(place.offset, cursor - 1);
  EXPECT_EQ(place.endOffset, cursor + 1);
  EXPECT_TRUE(place.inText);
}

} // namespace
