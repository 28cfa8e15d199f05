// The outline of a file: the names it defines and uses, with their places,
// read from the same tree the checker reads.

#include <algorithm>
#include <cstring>

#include "check/json_tree.h"
#include "documents/stream_vocabulary.h"
#include "moxparser/check_outline.h"
#include "propctrl/mode_table.h"
#include "propctrl/scene_table.h"

namespace mox::check {
namespace {

// Turns the text of a configuration file into an Outline: the names it defines or uses, each with
// its byte range. outlineOf parses the text, settles the kind and hands the root object to one
// reader for that kind. The readers go down the tree through memberOf and elementsOf, which answer
// a missing key or a value of the wrong type with null or an empty list, so a half-written file
// still gives the entries it has. placeOf turns a text value into a name with its range.
// vocabularyOf stands apart and lists the texts the library knows for a role.
const JsonNode* memberOf(const JsonNode& object, const char* key) {
  if (object.type != JsonNode::Type::Object)
    return nullptr;
  // The last of duplicate keys is the one the library binds.
  const JsonNode* found = nullptr;
  for (const JsonMember& member : object.members)
    if (member.key == key)
      found = &member.value;
  return found;
}

NamedPlace placeOf(const std::string& text, const JsonNode* node) {
  NamedPlace place;
  if (node == nullptr || node->type != JsonNode::Type::String)
    return place;
  place.name = node->text;
  place.offset = node->offset + 1;
  place.endOffset = std::max(place.offset, tokenEnd(text, node->offset) - 1);
  return place;
}

std::vector<NamedPlace> placesOf(const std::string& text, const JsonNode* array) {
  std::vector<NamedPlace> places;
  if (array != nullptr && array->type == JsonNode::Type::Array)
    for (const JsonNode& element : array->elements)
      if (element.type == JsonNode::Type::String)
        places.push_back(placeOf(text, &element));
  return places;
}

const std::vector<JsonNode>& elementsOf(const JsonNode* array) {
  // Static, because the function returns a reference: the callers loop over it after the call has
  // ended, and a local list would be gone by then.
  static const std::vector<JsonNode> kNone;
  return array != nullptr && array->type == JsonNode::Type::Array ? array->elements : kNone;
}

void readNodes(const std::string& text, const JsonNode& root, Outline& outline) {
  for (const JsonNode& node : elementsOf(memberOf(root, "nodes"))) {
    if (node.type != JsonNode::Type::Object)
      continue;
    OutlineNode entry;
    entry.id = placeOf(text, memberOf(node, "id"));
    entry.type = placeOf(text, memberOf(node, "type")).name;
    entry.offset = node.offset;
    entry.endOffset = tokenEnd(text, node.offset);
    entry.inputs = placesOf(text, memberOf(node, "inputs"));
    entry.outputs = placesOf(text, memberOf(node, "outputs"));
    outline.nodes.push_back(std::move(entry));
  }
}

void readPipeline(const std::string& text, const JsonNode& root, Outline& outline) {
  outline.name = placeOf(text, memberOf(root, "name"));
  readNodes(text, root, outline);
  outline.rootNodes = placesOf(text, memberOf(root, "rootNodes"));
  for (const JsonNode& link : elementsOf(memberOf(root, "linkages"))) {
    if (link.type != JsonNode::Type::Object)
      continue;
    OutlineLink entry;
    entry.offset = link.offset;
    entry.endOffset = tokenEnd(text, link.offset);
    // Tested before it is dereferenced. An end that is there but is no object passes this test,
    // and memberOf then answers null, which leaves both places empty.
    if (const JsonNode* from = memberOf(link, "from")) {
      entry.fromNode = placeOf(text, memberOf(*from, "name"));
      entry.fromPort = placeOf(text, memberOf(*from, "port"));
    }
    if (const JsonNode* to = memberOf(link, "to")) {
      entry.toNode = placeOf(text, memberOf(*to, "name"));
      entry.toPort = placeOf(text, memberOf(*to, "port"));
    }
    outline.links.push_back(std::move(entry));
  }
}

void readSession(const std::string& text, const JsonNode& root, Outline& outline) {
  const JsonNode* session = memberOf(root, "session");
  if (session == nullptr)
    return;
  outline.name = placeOf(text, memberOf(*session, "name"));
  outline.sessionOffset = session->offset;
  outline.sessionEndOffset = tokenEnd(text, session->offset);
  outline.pipelines = placesOf(text, memberOf(*session, "pipeline"));
  const JsonNode* usecase = memberOf(*session, "usecase");
  if (usecase == nullptr)
    return;
  for (const JsonNode& stream : elementsOf(memberOf(*usecase, "stream_list"))) {
    if (stream.type != JsonNode::Type::Object)
      continue;
    OutlineStream entry;
    entry.offset = stream.offset;
    entry.endOffset = tokenEnd(text, stream.offset);
    entry.direction = placeOf(text, memberOf(stream, "dir")).name;
    for (const NamedPlace& format : placesOf(text, memberOf(stream, "formats")))
      entry.formats.push_back(format.name);
    outline.streams.push_back(std::move(entry));
  }
}

} // namespace

Outline outlineOf(const std::string& text, std::optional<Kind> kind) {
  Outline outline;
  JsonTree tree = readJsonTree(text);
  if (!tree.ok || tree.root.type != JsonNode::Type::Object)
    return outline;
  outline.parsed = true;
  if (!kind) {
    std::vector<std::string> keys;
    for (const JsonMember& member : tree.root.members)
      keys.push_back(member.key);
    // Stays empty when the keys fit no kind or more than one; the outline is then marked as parsed
    // but holds no names. A slip such as "Linkages" counts towards the kind here, yet memberOf
    // compares keys exactly, so the reader finds no links under it.
    kind = recogniseKind(keys).kind;
  }
  outline.kind = kind;
  if (kind == Kind::Nodes)
    readNodes(text, tree.root, outline);
  else if (kind == Kind::Pipeline)
    readPipeline(text, tree.root, outline);
  else if (kind == Kind::Session)
    readSession(text, tree.root, outline);
  return outline;
}

std::vector<std::string> vocabularyOf(ValueRole role) {
  std::vector<std::string> names;
  switch (role) {
  case ValueRole::StreamDirection:
    for (const vocabulary::DirectionText& direction : vocabulary::kStreamDirections)
      names.emplace_back(direction.text);
    break;
  case ValueRole::StreamFormat:
    for (const vocabulary::FormatText& format : vocabulary::kStreamFormats)
      names.emplace_back(format.text);
    break;
  case ValueRole::SceneName:
    for (const vocabulary::SceneName& scene : vocabulary::kScenes)
      names.emplace_back(scene.name);
    names.emplace_back(vocabulary::kBypassAllName);
    names.emplace_back(vocabulary::kTotalEnableName);
    break;
  case ValueRole::PerformanceModeName:
    // Rows may share a mode's name, so a name is added only once, at its first row.
    for (const vocabulary::ModeRow& row : vocabulary::kModes)
      if (std::find(names.begin(), names.end(), row.name) == names.end())
        names.emplace_back(row.name);
    break;
  default:
    break;
  }
  return names;
}

} // namespace mox::check
