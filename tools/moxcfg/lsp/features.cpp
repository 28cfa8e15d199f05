// The server's answers about a place in a document: hover, completion, go
// to definition, references, rename, code actions and the outline. They
// read the outlines of the document's set and the findings last published,
// which handling a request brings up to date first.

#include <algorithm>
#include <functional>

#include "lsp/json_in.h"
#include "lsp/server.h"

namespace moxlsp {
namespace {

using mox::check::Kind;
using mox::check::NamedPlace;
using mox::check::Outline;

// A name in a file and what it names.
struct NameAt {
  // Node ids, port names and pipeline names are looked up apart: occurrences switches on this, so
  // a node and a pipeline that are both called "main" are not mixed up.
  enum class Space { Node, Port, Pipeline };
  Space space = Space::Node;
  std::string name;
  // A port name says little without its node, so occurrences compares both. For the other two
  // spaces this stays empty and output stays false, and neither is read.
  std::string node;    // Port: the node whose port it is
  bool output = false; // Port: an output port (or a "from" end)
  // True where the outline declares the name, false where a link, a root node list or a pipeline
  // list refers to it. definition() uses it to decide where to look.
  bool definition = false;
  // Byte offsets into the file's text. The span holds the name without its quotes, which rename
  // counts on when it replaces the span with unquoted text.
  std::size_t offset = 0;
  std::size_t endOffset = 0;
};

// Both ends count, so a cursor resting just behind the last character still hits the name: a span
// of 10 to 14 takes offsets 10 up to and including 14. A nameless place is refused, so an entry
// without an id is not taken for the name at the cursor.
bool covers(const NamedPlace& place, std::size_t offset) {
  return !place.name.empty() && place.offset <= offset && offset <= place.endOffset;
}

// Leaves node and output at their defaults, which suits nodes and pipelines. Ports go through
// portAt, which fills in both.
NameAt nameAt(NameAt::Space space, const NamedPlace& place, bool definition) {
  NameAt at;
  at.space = space;
  at.name = place.name;
  at.definition = definition;
  at.offset = place.offset;
  at.endOffset = place.endOffset;
  return at;
}

// The output flag comes from the caller, since the place itself does not tell which side of the
// node the port is on.
NameAt portAt(const NamedPlace& place, const std::string& node, bool output, bool definition) {
  NameAt at = nameAt(NameAt::Space::Port, place, definition);
  at.node = node;
  at.output = output;
  return at;
}

// The name under the cursor, if the outline has one there.
std::optional<NameAt> findName(const Outline& outline, std::size_t offset) {
  // The first hit wins. Ids and ports in the node list are definitions; the links, root nodes and
  // pipeline lists searched after them only refer to names.
  for (const mox::check::OutlineNode& node : outline.nodes) {
    if (covers(node.id, offset))
      return nameAt(NameAt::Space::Node, node.id, true);
    for (const NamedPlace& port : node.inputs)
      if (covers(port, offset))
        return portAt(port, node.id.name, false, true);
    for (const NamedPlace& port : node.outputs)
      if (covers(port, offset))
        return portAt(port, node.id.name, true, true);
  }
  // A link runs from an output port to an input port, so its "from" port is looked up among the
  // outputs of its node and its "to" port among the inputs.
  for (const mox::check::OutlineLink& link : outline.links) {
    if (covers(link.fromNode, offset))
      return nameAt(NameAt::Space::Node, link.fromNode, false);
    if (covers(link.toNode, offset))
      return nameAt(NameAt::Space::Node, link.toNode, false);
    if (covers(link.fromPort, offset))
      return portAt(link.fromPort, link.fromNode.name, true, false);
    if (covers(link.toPort, offset))
      return portAt(link.toPort, link.toNode.name, false, false);
  }
  for (const NamedPlace& root : outline.rootNodes)
    if (covers(root, offset))
      return nameAt(NameAt::Space::Node, root, false);
  for (const NamedPlace& pipeline : outline.pipelines)
    if (covers(pipeline, offset))
      return nameAt(NameAt::Space::Pipeline, pipeline, false);
  // Only in a pipeline file does the file's own name define a pipeline. In a file of another kind,
  // such as a session, the cursor on that name finds nothing, so it cannot be renamed as a
  // pipeline.
  if (outline.kind == Kind::Pipeline && covers(outline.name, offset))
    return nameAt(NameAt::Space::Pipeline, outline.name, true);
  return std::nullopt;
}

// Every place of a file's outline that names what `what` names, with
// whether it defines it.
void occurrences(const Outline& outline, const NameAt& what,
                 const std::function<void(const NamedPlace&, bool)>& found) {
  // Only the space, the name and, for ports, the node and side are compared. The offsets in what
  // are ignored, so a name found in one file can be searched for in another. Duplicates are each
  // reported, and within a file the definitions come before the uses.
  switch (what.space) {
  case NameAt::Space::Node:
    for (const mox::check::OutlineNode& node : outline.nodes)
      if (node.id.name == what.name)
        found(node.id, true);
    for (const mox::check::OutlineLink& link : outline.links) {
      if (link.fromNode.name == what.name)
        found(link.fromNode, false);
      if (link.toNode.name == what.name)
        found(link.toNode, false);
    }
    for (const NamedPlace& root : outline.rootNodes)
      if (root.name == what.name)
        found(root, false);
    break;
  // The output flag picks the side throughout. For output port "out" of node "mux", this visits
  // the outputs of nodes with id "mux" and the "from" end of links leaving "mux"; an input of
  // "mux" that is also called "out" is passed over.
  case NameAt::Space::Port:
    for (const mox::check::OutlineNode& node : outline.nodes)
      if (node.id.name == what.node)
        for (const NamedPlace& port : what.output ? node.outputs : node.inputs)
          if (port.name == what.name)
            found(port, true);
    for (const mox::check::OutlineLink& link : outline.links) {
      const NamedPlace& node = what.output ? link.fromNode : link.toNode;
      const NamedPlace& port = what.output ? link.fromPort : link.toPort;
      if (node.name == what.node && port.name == what.name)
        found(port, false);
    }
    break;
  // As in findName, the file's own name counts only when the file is a pipeline. The pipeline list
  // is searched whatever the kind, which is how a session's references are found.
  case NameAt::Space::Pipeline:
    if (outline.kind == Kind::Pipeline && outline.name.name == what.name)
      found(outline.name, true);
    for (const NamedPlace& pipeline : outline.pipelines)
      if (pipeline.name == what.name)
        found(pipeline, false);
    break;
  }
}

// The text of a JSON string without its quotes: what goes between them.
std::string jsonContent(const std::string& text) {
  // jsonString puts a quote at each end, and dropping those two characters leaves the escapes
  // inside in place: a"b becomes "a\"b" and then a\"b. The result always stands for a string's
  // inside, never for a whole JSON value.
  std::string quoted = jsonString(text);
  return quoted.substr(1, quoted.size() - 2);
}

// The value is escaped here and nowhere earlier, so callers pass plain markdown with real line
// breaks and quotes.
std::string markdown(const std::string& value) {
  return "{\"contents\":{\"kind\":\"markdown\",\"value\":" + jsonString(value) + "}}";
}

// Used for the port lists in a hover; a node without ports on one side reads "none" rather than
// leaving a gap.
std::string joined(const std::vector<NamedPlace>& places) {
  std::string out;
  for (const NamedPlace& place : places)
    out += (out.empty() ? "" : ", ") + place.name;
  return out.empty() ? "none" : out;
}

// A path without a slash is given back whole. "/etc/mox/a.json" becomes "a.json", short enough for
// a hover or an error message.
std::string fileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A JSON array of JSON texts.
std::string jsonArray(const std::vector<std::string>& items) {
  // The opening bracket alone has size 1, so a larger size means that an item has been written and
  // a comma is due. The items must be JSON already, as they are not escaped here; an empty list
  // gives "[]".
  std::string out = "[";
  for (const std::string& item : items)
    out += (out.size() > 1 ? "," : "") + item;
  return out + "]";
}

// Shared by the requests that need a position. It also answers for a document that is not open,
// because placeOf returns nothing in that case too.
const Answer kInvalidParamsAnswer{"null", kInvalidParams,
                                  "the request needs a textDocument's uri and a position"};

} // namespace

// Parsing is skipped while the text's hash is unchanged, so several requests on one state of a
// file share an outline. The shared pointer keeps an outline alive for a caller that still holds
// it after the cache has moved on to a newer one.
std::shared_ptr<const Outline> Server::outlineOf(const std::string& name, const std::string& text) {
  std::size_t hash = std::hash<std::string>{}(text);
  CachedOutline& cached = outlines_[name];
  if (!cached.outline || cached.hash != hash) {
    cached.hash = hash;
    cached.outline = std::make_shared<const Outline>(mox::check::outlineOf(text));
    // The counted lines belong to the old content. Kept, they would make viewOf turn the new
    // outline's offsets into wrong lines and columns.
    cached.text.reset();
  }
  // A text that does not parse leaves the earlier entry standing, which is what hover and
  // completion fall back on in the middle of an edit. Files that are not open are left out.
  if (cached.outline->parsed && workspace_.document(name) != nullptr)
    lastGood_[name] = cached.outline;
  return cached.outline;
}

// Gives the files of the document's primary set, each with an outline and a text that match, so
// that offsets from the one can be turned into ranges with the other.
std::vector<Server::FileView> Server::viewOf(const std::string& name) {
  std::vector<FileView> views;
  for (const SetFile& file : workspace_.filesOf(workspace_.primarySet(name))) {
    FileView view;
    view.file = file;
    // This has to come before the cached text is looked at below: it is outlineOf that throws that
    // text away when the file's content has changed.
    view.outline = outlineOf(file.name, *file.text);
    // The pointer for an open document does not own the text, hence the deleter that does nothing.
    // Such a view must not outlive the request or a change to the document.
    if (OpenDocument* document = workspace_.document(file.name)) {
      view.text = std::shared_ptr<const Text>(&document->text, [](const Text*) {});
    } else {
      // A file from the disk has its lines counted once while it stays as
      // it is.
      std::shared_ptr<const Text>& text = outlines_[file.name].text;
      if (!text)
        text = std::make_shared<const Text>(*file.text);
      view.text = text;
    }
    views.push_back(std::move(view));
  }
  // Callers take views[0] for the document asked about. If the set does not hold that document,
  // views[0] is some other file or the list is empty, which is why definition and hover compare
  // the name before they use it. The other files keep their order.
  std::stable_partition(views.begin(), views.end(),
                        [&](const FileView& view) { return view.file.name == name; });
  return views;
}

namespace {

// The document and the byte offset that a request's textDocument and
// position name, when the document is open.
struct Place {
  // The workspace's name for the file, made from the uri. It is also the key into outlines_,
  // lastGood_ and checked_.
  std::string name;
  // Borrowed from the workspace, and never null in a Place that placeOf returns.
  const OpenDocument* document = nullptr;
  // Stays 0 when placeOf was told that no position is needed.
  std::size_t offset = 0;
};

// Nothing comes back when the uri is missing, when the document is not open, or when a needed
// position is missing or malformed; callers cannot tell these apart. Requests about a whole file
// or a range pass false for needPosition.
std::optional<Place> placeOf(Workspace& workspace, const rapidjson::Value* params,
                             Encoding encoding, bool needPosition = true) {
  std::optional<std::string> uri = stringMember(member(params, "textDocument"), "uri");
  if (!uri)
    return std::nullopt;
  Place place;
  place.name = Workspace::nameOf(*uri);
  place.document = workspace.document(place.name);
  if (place.document == nullptr)
    return std::nullopt;
  if (needPosition) {
    std::optional<Position> position = positionMember(params, "position");
    if (!position)
      return std::nullopt;
    // The client counts columns in the negotiated encoding while outlines and findings use byte
    // offsets, so the position is converted once, here.
    place.offset = place.document->text.offsetOf(*position, encoding);
  }
  return place;
}

} // namespace

// A document that is not open gets an empty outline rather than an error. Only this one file is
// read, not its set.
Answer Server::documentSymbol(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_, false);
  if (!place)
    return {"[]", 0, {}};
  const Text& text = place->document->text;
  std::shared_ptr<const Outline> outline = outlineOf(place->name, text.str());
  // SymbolKind: 2 module, 5 class, 11 interface, 23 struct, 24 event.
  auto symbol = [&](const std::string& name, const std::string& detail, int kind, std::size_t from,
                    std::size_t to, std::size_t nameFrom, std::size_t nameTo,
                    const std::string& children) {
    // The protocol does not allow an empty symbol name, and a node may lack its id while it is
    // being written.
    std::string out = "{\"name\":" + jsonString(name.empty() ? "(unnamed)" : name);
    if (!detail.empty())
      out += ",\"detail\":" + jsonString(detail);
    out += ",\"kind\":" + std::to_string(kind) + ",\"range\":" + rangeJson(text, from, to) +
           ",\"selectionRange\":" + rangeJson(text, nameFrom, nameTo);
    // The children arrive as JSON already joined by commas, without brackets. When there are none
    // the member is left out.
    if (!children.empty())
      out += ",\"children\":[" + children + "]";
    return out + "}";
  };
  std::vector<std::string> symbols;
  for (const mox::check::OutlineNode& node : outline->nodes) {
    std::string ports;
    // Walking over pointers to the two lists lets the address tell an input from an output further
    // down, so one loop serves both.
    for (const auto* list : {&node.inputs, &node.outputs})
      for (const NamedPlace& port : *list)
        ports += (ports.empty() ? "" : ",") +
                 symbol(port.name, list == &node.inputs ? "input" : "output", 11, port.offset,
                        port.endOffset, port.offset, port.endOffset, "");
    // A node without an id has no name to select. The first character of the node stands in for
    // it, which keeps the selection inside the node's range as the protocol demands.
    bool named = !node.id.name.empty();
    symbols.push_back(symbol(node.id.name, node.type, 5, node.offset, node.endOffset,
                             named ? node.id.offset : node.offset,
                             named ? node.id.endOffset : node.offset + 1, ports));
  }
  for (const mox::check::OutlineLink& link : outline->links) {
    // Reads like "cam:out -> mux:in". A link has no name of its own, so its selection is its first
    // character.
    std::string name = link.fromNode.name + ":" + link.fromPort.name + " -> " + link.toNode.name +
                       ":" + link.toPort.name;
    symbols.push_back(
        symbol(name, "link", 24, link.offset, link.endOffset, link.offset, link.offset + 1, ""));
  }
  for (const NamedPlace& pipeline : outline->pipelines)
    symbols.push_back(symbol(pipeline.name, "pipeline", 2, pipeline.offset, pipeline.endOffset,
                             pipeline.offset, pipeline.endOffset, ""));
  // A stream has no name either: it is titled by its direction, as in "input stream", or plain
  // "stream" when that is empty, with its formats as the detail.
  for (const mox::check::OutlineStream& stream : outline->streams) {
    std::string formats;
    for (const std::string& format : stream.formats)
      formats += (formats.empty() ? "" : ", ") + format;
    symbols.push_back(symbol(stream.direction.empty() ? "stream" : stream.direction + " stream",
                             formats, 23, stream.offset, stream.endOffset, stream.offset,
                             stream.offset + 1, ""));
  }
  // A session's pipelines and streams are the children of the session.
  if (outline->kind == Kind::Session && outline->sessionEndOffset > outline->sessionOffset) {
    // Same rule as for a node: without a name, the first character of the session is selected.
    bool named = !outline->name.name.empty();
    std::string children;
    for (const std::string& child : symbols)
      children += (children.empty() ? "" : ",") + child;
    // The flat list is replaced by one symbol that holds it, so the children have to be joined
    // before this assignment. SymbolKind 3 is a namespace.
    symbols = {symbol(outline->name.name, "session", 3, outline->sessionOffset,
                      outline->sessionEndOffset,
                      named ? outline->name.offset : outline->sessionOffset,
                      named ? outline->name.endOffset : outline->sessionOffset + 1, children)};
  }
  return {jsonArray(symbols), 0, {}};
}

Answer Server::definition(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_);
  if (!place)
    return kInvalidParamsAnswer;
  std::vector<FileView> views = viewOf(place->name);
  if (views.empty() || views[0].file.name != place->name)
    return {"[]", 0, {}};
  // With nothing nameable under the cursor the answer is an empty list, not an error.
  std::optional<NameAt> at = findName(*views[0].outline, place->offset);
  if (!at)
    return {"[]", 0, {}};
  std::vector<std::string> locations;
  auto add = [&](const FileView& view, const NamedPlace& found) {
    locations.push_back(locationJson(view, found.offset, found.endOffset));
  };
  // A file whose kind is not known is treated as a plugin file, which here only means that it is
  // not a pipeline and the catalogue is not searched for it.
  Kind here = views[0].outline->kind.value_or(Kind::Plugin);
  // A pipeline's own nodes and ports first; the catalogue's where the
  // pipeline has none, or from a pipeline node's own definition.
  if (at->space != NameAt::Space::Pipeline && !at->definition)
    occurrences(*views[0].outline, *at, [&](const NamedPlace& found, bool definition) {
      // occurrences reports uses as well, and a use is no place to jump to.
      if (definition)
        add(views[0], found);
    });
  // Two cases get here with no locations: a use that the pipeline does not define itself, and a
  // cursor already on the pipeline's own definition, for which the step above was skipped. From
  // there the jump leads on to the catalogue's entry.
  if (at->space != NameAt::Space::Pipeline && locations.empty() && here == Kind::Pipeline)
    for (const FileView& view : views)
      if (view.outline->kind == Kind::Nodes)
        occurrences(*view.outline, *at, [&](const NamedPlace& found, bool definition) {
          if (definition)
            add(view, found);
        });
  // All files of the set are searched, this one included, so two pipelines that share a name give
  // two locations to choose from.
  if (at->space == NameAt::Space::Pipeline)
    for (const FileView& view : views)
      if (view.outline->kind == Kind::Pipeline && view.outline->name.name == at->name)
        add(view, view.outline->name);
  // A node or port definition with nowhere further to go answers with its own place, so that the
  // client does not report that no definition was found.
  if (locations.empty() && at->definition)
    locations.push_back(locationJson(views[0], at->offset, at->endOffset));
  return {jsonArray(locations), 0, {}};
}

Answer Server::references(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_);
  if (!place)
    return kInvalidParamsAnswer;
  // Definitions are left out only on an explicit false. A missing context, a missing member or one
  // that is not a boolean counts as true.
  const rapidjson::Value* declaration = member(member(params, "context"), "includeDeclaration");
  bool withDeclarations =
      declaration == nullptr || !declaration->IsBool() || declaration->GetBool();
  std::vector<FileView> views = viewOf(place->name);
  if (views.empty())
    return {"[]", 0, {}};
  std::optional<NameAt> at = findName(*views[0].outline, place->offset);
  if (!at)
    return {"[]", 0, {}};
  // Matching is by name across the whole set, so a node id found in one pipeline also brings in
  // equal ids in the set's other files.
  std::string result;
  for (const FileView& view : views)
    occurrences(*view.outline, *at, [&](const NamedPlace& found, bool definition) {
      if (withDeclarations || !definition)
        result += (result.empty() ? "" : ",") + locationJson(view, found.offset, found.endOffset);
    });
  return {"[" + result + "]", 0, {}};
}

// Lets the client refuse before it asks the user for a name. It applies the same test as rename,
// but leaves out the check for clashes, since the new name is not known yet.
Answer Server::prepareRename(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_);
  if (!place)
    return kInvalidParamsAnswer;
  std::shared_ptr<const Outline> outline = outlineOf(place->name, place->document->text.str());
  std::optional<NameAt> at = findName(*outline, place->offset);
  if (!at || at->space == NameAt::Space::Port)
    return {"null", kRequestFailed, "only a node id or a pipeline name can be renamed here"};
  // The range covers the name without its quotes, and the placeholder is the decoded name, so the
  // user edits plain text and not JSON escapes.
  return {"{\"range\":" + rangeJson(place->document->text, at->offset, at->endOffset) +
              ",\"placeholder\":" + jsonString(at->name) + "}",
          0,
          {}};
}

// Works in two rounds over the set: the first only looks for clashes, the second builds the edits.
// A clash in any file therefore refuses the whole rename, and no partial set of edits is ever
// sent.
Answer Server::rename(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_);
  std::optional<std::string> newName = stringMember(params, "newName");
  if (!place || !newName)
    return {"null", kInvalidParams, "rename needs a textDocument's uri, a position and a newName"};
  std::vector<FileView> views = viewOf(place->name);
  if (views.empty())
    return {"null", kRequestFailed, "the document is not open"};
  std::optional<NameAt> at = findName(*views[0].outline, place->offset);
  if (!at || at->space == NameAt::Space::Port)
    return {"null", kRequestFailed, "only a node id or a pipeline name can be renamed here"};
  if (newName->empty())
    return {"null", kRequestFailed, "a name cannot be empty"};
  // The new name must not be one that the files concerned use already: the
  // rename would merge two nodes (or pipelines) into one.
  NameAt taken = *at;
  // The copy keeps the space, so a new node id is compared with node ids only and a new pipeline
  // name with pipeline names only.
  taken.name = *newName;
  std::string changes;
  for (const FileView& view : views) {
    // A file that does not mention the old name is not changed, so it may use the new one freely.
    // Renaming a name to itself skips the check, as each definition would otherwise clash with
    // itself.
    bool concerned = false;
    occurrences(*view.outline, *at, [&](const NamedPlace&, bool) { concerned = true; });
    if (!concerned || *newName == at->name)
      continue;
    // For a node only a definition of the new id counts as taken. For a pipeline a mere mention is
    // enough: if a session lists both "a" and "b", renaming "a" to "b" would make it list "b"
    // twice.
    bool clash = false;
    occurrences(*view.outline, taken, [&](const NamedPlace&, bool definition) {
      clash = clash || definition || at->space == NameAt::Space::Pipeline;
    });
    if (clash)
      return {"null", kRequestFailed,
              std::string(at->space == NameAt::Space::Node ? "node id \"" : "pipeline name \"") +
                  *newName + "\" is taken in " + fileName(view.file.name) +
                  "; renaming to it would merge the two"};
  }
  // Every file that names it, pipeline names in the other pipelines too.
  for (const FileView& view : views) {
    std::string edits;
    occurrences(*view.outline, *at, [&](const NamedPlace& found, bool) {
      // The name is escaped twice, for the file's JSON and then for the reply that carries it. The
      // name a"b is a\"b inside the file, and the reply holds "a\\\"b"; the client decodes that
      // once and inserts a\"b between the existing quotes.
      edits += (edits.empty() ? "" : ",") + std::string("{\"range\":") +
               rangeJson(*view.text, found.offset, found.endOffset) +
               ",\"newText\":" + jsonString(jsonContent(*newName)) + "}";
    });
    // Files without an occurrence are left out. The rest get one member each, keyed by uri, with
    // all their edits in it.
    if (!edits.empty())
      changes += (changes.empty() ? "" : ",") + jsonString(view.file.uri) + ":[" + edits + "]";
  }
  return {"{\"changes\":{" + changes + "}}", 0, {}};
}

// Findings come first, then at most one kind of information about the name under the cursor or,
// failing a name, about the key there. With nothing to say the result is null.
Answer Server::hover(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_);
  if (!place)
    return kInvalidParamsAnswer;
  std::string text;
  // Puts a horizontal rule between parts, but none before the first.
  auto paragraph = [&](const std::string& more) {
    text += (text.empty() ? "" : "\n\n---\n\n") + more;
  };
  // The rule behind each finding under the cursor, from the rule table.
  auto checked = checked_.find(place->name);
  if (checked != checked_.end())
    for (const mox::check::Finding& finding : checked->second.findings)
      if (finding.offset <= place->offset && place->offset <= finding.endOffset) {
        // The texts come from the rule table, but the severity is the finding's own.
        const mox::check::RuleInfo& rule = mox::check::ruleInfo(finding.ruleId);
        paragraph("**" + std::string(rule.id) + "** (" +
                  mox::check::severityName(finding.severity) + "): " + rule.summary + "\n\n" +
                  rule.help + "\n\n*The library:* " + rule.library);
      }
  std::vector<FileView> views = viewOf(place->name);
  std::optional<NameAt> at;
  if (!views.empty() && views[0].file.name == place->name)
    at = findName(*views[0].outline, place->offset);
  if (at && at->space == NameAt::Space::Node) {
    // The catalogue's entry, else the pipeline's own.
    const mox::check::OutlineNode* entry = nullptr;
    // entry and where move together and point into outlines that views keeps alive. The first node
    // with the id is taken, and an entry from a catalogue replaces it once. With the id in the
    // pipeline and in two catalogues, the pipeline's is taken first, then the first catalogue's,
    // and the second's is turned down.
    const FileView* where = nullptr;
    for (const FileView& view : views)
      for (const mox::check::OutlineNode& node : view.outline->nodes)
        if (node.id.name == at->name && (entry == nullptr || view.outline->kind == Kind::Nodes) &&
            (where == nullptr || where->outline->kind != Kind::Nodes)) {
          entry = &node;
          where = &view;
        }
    if (entry != nullptr)
      paragraph("node `" + entry->id.name + "`" +
                (entry->type.empty() ? "" : " (" + entry->type + ")") +
                "  \ninputs: " + joined(entry->inputs) + "  \noutputs: " + joined(entry->outputs) +
                "  \n" + (where->outline->kind == Kind::Nodes ? "in the catalogue " : "in ") +
                fileName(where->file.name));
    else
      paragraph("node `" + at->name + "`: no node of the set has this id");
  } else if (at && at->space == NameAt::Space::Pipeline) {
    // A name that no pipeline file of the set defines adds no paragraph, unlike an unknown node
    // id, which gets a message of its own.
    for (const FileView& view : views)
      if (view.outline->kind == Kind::Pipeline && view.outline->name.name == at->name)
        paragraph("pipeline `" + at->name + "`: " + std::to_string(view.outline->nodes.size()) +
                  " nodes, " + std::to_string(view.outline->links.size()) + " links, in " +
                  fileName(view.file.name));
  } else if (!at) {
    // A key: its type and what the library does with it.
    std::optional<Kind> kind = views.empty() ? std::nullopt : views[0].outline->kind;
    // When the current text yields no kind, the last outline that parsed supplies it, so hovering
    // over keys goes on working during an edit.
    if (!kind) {
      auto good = lastGood_.find(place->name);
      if (good != lastGood_.end())
        kind = good->second->kind;
    }
    mox::check::CursorPlace cursor =
        mox::check::placeAt(place->document->text.str(), place->offset, kind);
    // A key that is not recognised comes back with an empty name and gets no paragraph.
    if (cursor.at == mox::check::CursorPlace::At::Key && !cursor.key.key.empty())
      paragraph("`\"" + cursor.key.key + "\"`: " + cursor.key.type + "\n\n" +
                cursor.key.description + "\n\n*Left out:* " + cursor.key.missing +
                ".\n\n*Of another JSON type:* " +
                mox::check::ruleInfo(mox::check::Rule::WrongType).library);
  }
  if (text.empty())
    return {"null", 0, {}};
  return {markdown(text), 0, {}};
}

Answer Server::completion(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_);
  if (!place)
    return kInvalidParamsAnswer;
  const Text& text = place->document->text;
  std::vector<FileView> views = viewOf(place->name);
  // While the file is being typed it is seldom valid JSON: its names come
  // from the last outline that was.
  std::shared_ptr<const Outline> outline = views.empty() ? nullptr : views[0].outline;
  // An outline that parsed is always preferred. The older one may lack names typed since, but
  // without it there would be nothing to offer.
  if (!outline || !outline->parsed) {
    auto good = lastGood_.find(place->name);
    if (good != lastGood_.end())
      outline = good->second;
  }
  std::optional<Kind> kind = outline ? outline->kind : std::nullopt;
  // Works on the current text even when the outline is an older one, because the cursor's offset
  // is only valid there.
  mox::check::CursorPlace cursor = mox::check::placeAt(text.str(), place->offset, kind);
  // The token under the cursor is replaced whole; a completion's range must
  // not reach past the cursor's line, nor start after it.
  std::size_t from = std::min(cursor.offset, place->offset);
  // Together with the minimum above, this makes the range hold the cursor in any case. A token
  // from 20 to 25 with the cursor at 23 gives 20 to 25; one from 20 to 22 with the cursor at 24
  // gives 20 to 24.
  std::size_t to = std::max(cursor.endOffset, place->offset);
  std::string range = rangeJson(text, from, to);

  std::vector<std::string> items;
  auto item = [&](const std::string& label, int kindNumber, const std::string& detail,
                  const std::string& documentation, const std::string& newText, bool snippet) {
    std::string out = "{\"label\":" + jsonString(label) + ",\"kind\":" + std::to_string(kindNumber);
    if (!detail.empty())
      out += ",\"detail\":" + jsonString(detail);
    if (!documentation.empty())
      out +=
          ",\"documentation\":{\"kind\":\"markdown\",\"value\":" + jsonString(documentation) + "}";
    // Clients match filterText against what already stands in the replaced range. Inside a string
    // that text starts with a quote, so without one here no item would match.
    out += ",\"filterText\":" + jsonString((cursor.inText ? "\"" : "") + label);
    out += ",\"textEdit\":{\"range\":" + range + ",\"newText\":" + jsonString(newText) + "}";
    // Format 2 tells the client that newText is a snippet with tab stops, not literal text.
    if (snippet)
      out += ",\"insertTextFormat\":2";
    items.push_back(out + "}");
  };

  if (cursor.at == mox::check::CursorPlace::At::Key) {
    // CompletionItemKind 10: property.
    for (const mox::check::KeyInfo& key : cursor.keys) {
      // For a client without snippet support: the key, a colon and a space, with the value left to
      // the user.
      std::string plain = "\"" + key.key + "\": ";
      item(key.key, 10, key.type, key.description, snippets_ ? key.snippet : plain, snippets_);
    }
  } else if (cursor.at == mox::check::CursorPlace::At::Value) {
    using mox::check::ValueRole;
    std::vector<std::string> names;
    std::string detail;
    // Drops empty names and repeats and keeps the order of first sight, so an id that occurs in
    // several files is offered once.
    auto addNames = [&](const std::vector<NamedPlace>& places) {
      for (const NamedPlace& place : places)
        if (!place.name.empty() && std::find(names.begin(), names.end(), place.name) == names.end())
          names.push_back(place.name);
    };
    switch (cursor.role) {
    // Reads outline and not views[0], so that the nodes of the last valid state are offered while
    // the text is broken.
    case ValueRole::NodeOfPipeline:
      detail = "a node of this pipeline";
      if (outline)
        for (const mox::check::OutlineNode& node : outline->nodes)
          addNames({node.id});
      break;
    case ValueRole::OutputPort:
    case ValueRole::InputPort: {
      bool output = cursor.role == ValueRole::OutputPort;
      detail = std::string(output ? "an output" : "an input") + " port of node " + cursor.endNode;
      // The pipeline's own entry of the node, else the catalogue's.
      for (int pass = 0; pass < 2 && names.empty(); ++pass)
        for (const FileView& view : views) {
          // For the document itself the outline chosen above stands in, which may be the last good
          // one; the other files use their current outlines.
          const Outline& source = &view == &views[0] && outline ? *outline : *view.outline;
          // Pass 0 admits only the document itself, pass 1 only the other files that are
          // catalogues. A node that the pipeline defines without ports on the wanted side leaves
          // names empty, so the catalogue is asked in pass 1.
          if ((pass == 0) != (&view == &views[0]) || (pass == 1 && source.kind != Kind::Nodes))
            continue;
          for (const mox::check::OutlineNode& node : source.nodes)
            if (node.id.name == cursor.endNode)
              addNames(output ? node.outputs : node.inputs);
        }
      break;
    }
    case ValueRole::CatalogueNode:
      detail = "a node of the catalogue";
      for (const FileView& view : views)
        if (view.outline->kind == Kind::Nodes)
          for (const mox::check::OutlineNode& node : view.outline->nodes)
            addNames({node.id});
      break;
    // Pipelines are offered by the name written inside each file, not by its file name.
    case ValueRole::PipelineName:
      detail = "a pipeline of the set";
      for (const FileView& view : views)
        if (view.outline->kind == Kind::Pipeline)
          addNames({view.outline->name});
      break;
    // The other roles take their words from a fixed vocabulary. Where a role has none, the list
    // stays empty and nothing is offered.
    default:
      names = mox::check::vocabularyOf(cursor.role);
      detail = cursor.key.type;
      break;
    }
    // CompletionItemKind 18: reference; 20: enum member.
    int kindNumber = mox::check::vocabularyOf(cursor.role).empty() ? 18 : 20;
    // The token is replaced whole, quotes included, so the new text is a complete JSON string.
    for (const std::string& name : names)
      item(name, kindNumber, detail, "", jsonString(name), false);
  }
  // isIncomplete is false because the list does not depend on what has been typed so far: the
  // client can narrow it down without asking again.
  return {"{\"isIncomplete\":false,\"items\":" + jsonArray(items) + "}", 0, {}};
}

// Offers a quick fix for each fix of a finding that touches the range, and one action that applies
// the safe fixes of the whole file.
Answer Server::codeAction(const rapidjson::Value* params) {
  std::optional<Place> place = placeOf(workspace_, params, encoding_, false);
  const rapidjson::Value* range = member(params, "range");
  std::optional<Position> start = positionMember(range, "start");
  std::optional<Position> end = positionMember(range, "end");
  if (!place || !start || !end)
    return {"null", kInvalidParams, "codeAction needs a textDocument's uri and a range"};
  const Text& text = place->document->text;
  std::size_t from = text.offsetOf(*start, encoding_);
  std::size_t to = text.offsetOf(*end, encoding_);
  // The overlap test below needs the range in ascending order, whichever way the client sent it.
  if (from > to)
    std::swap(from, to);
  // The kinds asked for: quick fixes, the fix-all source action, or both.
  bool quickfix = true;
  bool fixAll = true;
  const rapidjson::Value* only = member(member(params, "context"), "only");
  // Without a list of kinds both are offered. With one, both start out refused and have to be
  // asked for; entries that are not strings are skipped.
  if (only != nullptr && only->IsArray()) {
    quickfix = fixAll = false;
    for (const rapidjson::Value& kind : only->GetArray()) {
      if (!kind.IsString())
        continue;
      std::string asked = kind.GetString();
      quickfix = quickfix || asked == "quickfix";
      // Kinds are hierarchical: "source" takes in everything below it, and rfind at position 0
      // tests for a prefix, so "source.fixAll.moxcfg" matches too. "source.organizeImports"
      // matches neither test.
      fixAll = fixAll || asked == "source" || asked.rfind("source.fixAll", 0) == 0;
    }
  }
  auto checked = checked_.find(place->name);
  if (checked == checked_.end())
    return {"[]", 0, {}};
  const std::string& uri = place->document->uri;
  // Ranges are worked out against the current text, so the findings must have been made from that
  // same text.
  auto editsJson = [&](const std::vector<mox::check::TextEdit>& edits) {
    std::string out;
    for (const mox::check::TextEdit& edit : edits)
      out += (out.empty() ? "" : ",") + std::string("{\"range\":") +
             rangeJson(text, edit.range.offset, edit.range.endOffset) +
             ",\"newText\":" + jsonString(edit.replacement) + "}";
    return out;
  };
  std::vector<std::string> actions;
  // Points into the findings stored in checked_, which must stay unchanged until the reply is
  // built.
  std::vector<const mox::check::Fix*> safe;
  const std::vector<mox::check::Finding>& findings = checked->second.findings;
  // Counted by index because diagnostics runs parallel to findings: entry i is the published JSON
  // of finding i, which links the fix to it in the client.
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const mox::check::Finding& finding = findings[i];
    // Collected before the range is tested, because the fix-all action covers the whole file and
    // not just the selection.
    for (const mox::check::Fix& fix : finding.fixes)
      if (fix.safety == mox::check::FixSafety::Safe)
        safe.push_back(&fix);
    // Touching ends count as overlap, so a bare cursor at 14 still gets the fixes of a finding
    // that spans 10 to 14.
    bool touches = finding.offset <= to && from <= finding.endOffset;
    if (!quickfix || !touches)
      continue;
    for (const mox::check::Fix& fix : finding.fixes) {
      // A fix that is not safe is still offered, but its title warns of it and it is not marked as
      // preferred, so an automatic fix command does not pick it.
      bool isSafe = fix.safety == mox::check::FixSafety::Safe;
      actions.push_back(
          "{\"title\":" +
          jsonString(fix.title + (isSafe ? "" : " (may change what the file means)")) +
          ",\"kind\":\"quickfix\",\"diagnostics\":[" + checked->second.diagnostics[i] +
          "],\"isPreferred\":" + (isSafe ? "true" : "false") + ",\"edit\":{\"changes\":{" +
          jsonString(uri) + ":[" + editsJson(fix.edits) + "]}}}");
    }
  }
  if (fixAll && !safe.empty()) {
    // Fixes that overlap one taken already are left for a later round, as
    // moxcfg check --fix leaves them.
    mox::check::FixedText fixed = mox::check::applyFixes(text.str(), safe);
    // applied holds indexes into safe. Only the edits are taken from the result: the client gets
    // them one by one instead of a new text for the whole file.
    std::vector<mox::check::TextEdit> edits;
    for (std::size_t index : fixed.applied)
      edits.insert(edits.end(), safe[index]->edits.begin(), safe[index]->edits.end());
    // Puts the edits of different fixes into text order. All their offsets refer to the text
    // before any edit, as the protocol expects, so none has to be shifted for the others.
    std::sort(edits.begin(), edits.end(),
              [](const auto& a, const auto& b) { return a.range.offset < b.range.offset; });
    if (!edits.empty())
      actions.push_back(
          "{\"title\":\"Fix all safe fixes in this file\",\"kind\":\"source.fixAll.moxcfg\","
          "\"edit\":{\"changes\":{" +
          jsonString(uri) + ":[" + editsJson(edits) + "]}}}");
  }
  return {jsonArray(actions), 0, {}};
}

} // namespace moxlsp
