// The rules of each file kind, over what the library binds from the file.

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "check/context.h"
#include "documents/stream_vocabulary.h"
#include "propctrl/mode_table.h"
#include "propctrl/property_keys.h"
#include "propctrl/scene_table.h"

namespace mox::check {
namespace {

using vocabulary::kMaxPropertyValue;

// What a message says of a value the property store refuses: the limit and
// the key, as the library writes them.
std::string refusedWrite(const std::string& key) {
  return std::to_string(kMaxPropertyValue) +
         " bytes that Android's property store takes; the device refuses to write " + quoted(key);
}

// The property-control parse binds the performance section only; the
// framework switches the modes, and the library writes nothing for a mode or
// value it does not know.
constexpr const char kModeRefused[] =
    "when the framework switches to it, the library writes no property";

// The keys of a node entry that carry version numbers, which reach the
// record as their low 8 bits only.
const char* const kVersionKeys[] = {"node_major", "node_minor", "data_major", "data_minor"};

// The longest start of text of at most limit bytes that ends between two
// characters.
std::string cutToBytes(const std::string& text, std::size_t limit) {
  if (text.size() <= limit)
    return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

std::string nodeName(const BoundObject& node) {
  return node.slot("id").present ? "node " + quoted(node.text("id")) : std::string("a node");
}

// Where a node entry is: at its "id".
std::size_t nodeAt(const BoundObject& node) { return node.at("id"); }

// The first texts, as many as a message lists.
std::vector<std::string> textsOf(const std::vector<BoundText>& texts) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < texts.size() && i < kListed; ++i)
    out.push_back(texts[i].text);
  return out;
}

std::string portList(const std::vector<BoundText>& ports, const char* which) {
  if (ports.empty())
    return std::string("it declares no ") + which + " port";
  return std::string("its ") + which + " ports are " +
         quotedList(textsOf(ports), " and ", ports.size());
}

// The most ports that a suggestion for a port is looked for among.
constexpr std::size_t kSuggestedAmong = 256;

// A pipeline's links as edges between its node entries.
struct Edge {
  std::size_t from;
  std::size_t to;
  std::size_t link; // index in the file's "linkages"
};

// Strongly connected components, iteratively (Kosaraju), so that a long chain
// of links costs no stack.
std::vector<std::size_t> components(std::size_t count, const std::vector<Edge>& edges) {
  std::vector<std::vector<std::size_t>> out(count);
  std::vector<std::vector<std::size_t>> in(count);
  for (const Edge& edge : edges) {
    out[edge.from].push_back(edge.to);
    in[edge.to].push_back(edge.from);
  }
  std::vector<std::size_t> order;
  order.reserve(count);
  std::vector<bool> visited(count, false);
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (std::size_t start = 0; start < count; ++start) {
    if (visited[start])
      continue;
    visited[start] = true;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < out[node].size()) {
        std::size_t target = out[node][next++];
        if (!visited[target]) {
          visited[target] = true;
          stack.emplace_back(target, 0);
        }
      } else {
        order.push_back(node);
        stack.pop_back();
      }
    }
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> component(count, kNone);
  std::size_t current = 0;
  std::vector<std::size_t> pending;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (component[*it] != kNone)
      continue;
    component[*it] = current;
    pending.push_back(*it);
    while (!pending.empty()) {
      std::size_t node = pending.back();
      pending.pop_back();
      for (std::size_t source : in[node])
        if (component[source] == kNone) {
          component[source] = current;
          pending.push_back(source);
        }
    }
    ++current;
  }
  return component;
}

// The nodes of a path from start to goal along edges inside one component.
std::vector<std::size_t> pathWithin(std::size_t start, std::size_t goal,
                                    const std::vector<std::vector<std::size_t>>& out,
                                    const std::vector<std::size_t>& component) {
  std::unordered_map<std::size_t, std::size_t> previous;
  std::vector<std::size_t> queue{start};
  previous[start] = start;
  for (std::size_t head = 0; head < queue.size() && previous.count(goal) == 0; ++head)
    for (std::size_t next : out[queue[head]])
      if (component[next] == component[start] && previous.emplace(next, queue[head]).second)
        queue.push_back(next);
  std::vector<std::size_t> path;
  if (previous.count(goal) == 0)
    return path;
  for (std::size_t node = goal; node != start; node = previous[node])
    path.push_back(node);
  path.push_back(start);
  std::reverse(path.begin(), path.end());
  return path;
}

constexpr std::size_t kNoSlip = static_cast<std::size_t>(-1);

// The finding of nodes[n]'s port list under portsKey when the node gives it
// but the library loses it (a misspelt "Outputs", a list that is no array),
// else kNoSlip.
std::size_t portListSlip(const std::vector<BoundObject>& nodes, std::size_t n,
                         const char* portsKey) {
  const BoundSlot& ports = nodes[n].slot(portsKey);
  return ports.isLost() ? ports.lost : kNoSlip;
}

// A cause that can cut nodes off from the roots (a root or a link end that
// names no node), with what it most likely meant (the closest id), and the
// finding that reports it, by index since more are added meanwhile.
struct Cause {
  std::size_t finding = 0;
  std::vector<std::size_t> roots; // the nodes it would start from
  std::vector<std::size_t> links; // the links it would complete
  std::size_t cutOff = 0;         // nodes it cuts off, once counted
};

// The text a lost value meant, when it is a text: the value itself, or the
// "name" of the object it is (a link end under a misspelt key).
const std::string* meantName(const BoundSlot& slot) {
  const JsonNode* meant = slot.meant;
  if (meant != nullptr && meant->type == JsonNode::Type::Object)
    for (const JsonMember& member : meant->members)
      if (member.key == "name") {
        meant = &member.value;
        break;
      }
  return meant != nullptr && meant->type == JsonNode::Type::String ? &meant->text : nullptr;
}

// linksLost: the finding of a link list the file gives but the library
// loses (kNotLost when none).
void checkGraph(CheckedFile& file, const std::vector<BoundObject>& nodes,
                const std::vector<BoundObject>& links, const std::vector<BoundText>& roots,
                std::size_t linksLost) {
  constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, std::size_t> ids;
  std::vector<std::string> idList; // in file order, each once
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].slot("id").present && ids.emplace(nodes[i].text("id"), i).second)
      idList.push_back(nodes[i].text("id"));
  // The ids that nodes give but lose (a misspelt "id", an id that is no
  // text): a link naming one is that node's slip again, not a dangling link.
  std::unordered_map<std::string, std::size_t> lostIds;
  std::map<std::size_t, std::size_t> lostIdCause; // node -> its entry in causes
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (const BoundSlot& id = nodes[i].slot("id"); id.isLost())
      if (const std::string* meant = meantName(id); meant != nullptr && ids.count(*meant) == 0)
        lostIds.emplace(*meant, i);
  // The link ends that a lost value leaves empty, with the name it meant
  // where it can be told: a mended copy of the graph uses that name.
  std::map<std::pair<std::size_t, int>, std::string> mendedNames;
  // Each name asked about once: a mended link asks again for its ends.
  std::unordered_map<std::string, std::size_t> closestOf;
  auto closestNode = [&](const std::string& name) {
    auto [at, added] = closestOf.emplace(name, kNoNode);
    if (added) {
      std::string closest = closestMatch(name, idList);
      at->second = closest.empty() ? kNoNode : ids.at(closest);
    }
    return at->second;
  };

  std::vector<Cause> causes;
  // A link end without a name (none given, or lost by a slip): its finding
  // is the cause of what the link would have reached, mended by the name
  // the slip meant, or else as told from the link's other end.
  struct Nameless {
    std::size_t link;
    int end; // 0 from / 1 to
    std::size_t finding;
    const std::string* meant; // the name a lost value gives, if any
  };
  std::vector<Nameless> nameless;
  for (const BoundText& root : roots) {
    if (ids.count(root.text) != 0)
      continue;
    // The id a node loses to a slip: that slip's finding, started from.
    if (auto lostId = lostIds.find(root.text); lostId != lostIds.end()) {
      const BoundSlot& id = nodes[lostId->second].slot("id");
      auto [at, added] = lostIdCause.emplace(lostId->second, causes.size());
      if (added)
        causes.push_back({id.lost, {}, {}, 0});
      causes[at->second].roots.push_back(lostId->second);
      file.findings[id.lost].note(file.index, root.offset,
                                  "the root names " + quoted(root.text) +
                                      ", the id this node loses");
      continue;
    }
    std::size_t meant = closestNode(root.text);
    std::string suggestion = meant == kNoNode ? std::string() : nodes[meant].text("id");
    file.add(root.offset, Rule::UnknownRoot,
             "root node " + quoted(root.text) + " is no node of this pipeline" +
                 thenWhat(suggestion, "the library keeps the name, and no node is started from it"),
             suggestion)
        .subject = root.text;
    if (meant != kNoNode)
      causes.push_back({file.findings.size() - 1, {meant}, {}, 0});
  }

  // Only a root names where the pipeline starts; the causes so far are roots.
  const bool rootCause = !causes.empty();

  // The ends that name no node, by the name: one finding for each name, at
  // its first end, with the others as notes, since one misspelt or renamed
  // node is one mistake however many links name it.
  struct Dangling {
    std::string name;
    std::vector<std::pair<std::size_t, int>> ends; // link, 0 from / 1 to
  };
  std::vector<Dangling> dangling;
  std::unordered_map<std::string, std::size_t> danglingByName;

  std::vector<Edge> edges;
  std::map<std::pair<std::size_t, std::string>, std::size_t> producers;
  for (std::size_t l = 0; l < links.size(); ++l) {
    const BoundObject& link = links[l];
    const BoundObject& from = link.object("from");
    Span linkAt = link.slot("from").present ? spanOf(from, "name") : openingOf(link.offset);
    std::size_t ends[2] = {0, 0};
    bool known[2] = {false, false};
    for (int e = 0; e < 2; ++e) {
      const char* endKey = e == 0 ? "from" : "to";
      const BoundObject& end = link.object(endKey);
      if (const BoundSlot& slot = link.slot(endKey); slot.isLost()) {
        nameless.push_back({l, e, slot.lost, meantName(slot)});
        continue;
      }
      if (!link.slot(endKey).present) {
        file.add(e == 0 ? openingOf(link.offset) : linkAt, Rule::DanglingLink,
                 "this link has no " + quoted(endKey) +
                     " end; the library keeps it with an empty node name and port");
        nameless.push_back({l, e, file.findings.size() - 1, nullptr});
        continue;
      }
      if (const BoundSlot& slot = end.slot("name"); slot.isLost()) {
        nameless.push_back({l, e, slot.lost, meantName(slot)});
        continue;
      }
      if (!end.slot("name").present) {
        file.add(openingOf(end.offset), Rule::DanglingLink,
                 std::string("the ") + quoted(endKey) +
                     " end of this link has no \"name\"; the library keeps the link with an "
                     "empty node name, which is no node's");
        nameless.push_back({l, e, file.findings.size() - 1, nullptr});
        continue;
      }
      const std::string& name = end.text("name");
      auto found = ids.find(name);
      if (found == ids.end()) {
        if (auto lostId = lostIds.find(name); lostId != lostIds.end()) {
          const BoundSlot& id = nodes[lostId->second].slot("id");
          auto [at, added] = lostIdCause.emplace(lostId->second, causes.size());
          if (added)
            causes.push_back({id.lost, {}, {}, 0});
          causes[at->second].links.push_back(l);
          file.findings[id.lost].note(file.index, spanOf(end, "name"),
                                      "the " + quoted(endKey) + " end of this link names " +
                                          quoted(name) + ", the id this node loses");
          continue;
        }
        auto [at, added] = danglingByName.emplace(name, dangling.size());
        if (added)
          dangling.push_back({name, {}});
        dangling[at->second].ends.emplace_back(l, e);
        continue;
      }
      known[e] = true;
      ends[e] = found->second;
      const BoundObject& node = nodes[found->second];
      const char* portsKey = e == 0 ? "outputs" : "inputs";
      const char* which = e == 0 ? "output" : "input";
      const std::string& port = end.text("port");
      // A port the file gives but the library loses has its finding.
      if (end.slot("port").isLost())
        continue;
      if (!node.hasText(portsKey, port)) {
        // A node whose port list the library loses (a misspelt key, a list
        // that is no array) declares none as the library reads it: its links'
        // ports are that one slip again, so they are notes of its finding,
        // not errors of their own.
        if (std::size_t slip = portListSlip(nodes, found->second, portsKey); slip != kNoSlip) {
          RawFinding& finding = file.findings[slip];
          finding.note(file.index, spanOf(end, "port"),
                       "the " + quoted(endKey) + " end of this link names " + which + " port " +
                           quoted(port) + " of node " + quoted(name) +
                           ", which it does not declare while this " +
                           (finding.rule == Rule::UnknownKey ? "key is misspelt" : "list is lost"));
          continue;
        }
        // A node of very many ports would make every such link cost all of
        // them: no suggestion past kSuggestedAmong.
        std::vector<std::string> declared;
        if (node.texts(portsKey).size() <= kSuggestedAmong)
          for (const BoundText& text : node.texts(portsKey))
            declared.push_back(text.text);
        std::string suggestion =
            end.slot("port").present ? closestMatch(port, declared) : std::string();
        file.add(spanOf(end, "port"), Rule::UnknownPort,
                 (end.slot("port").present ? std::string("port ") + quoted(port)
                                           : std::string("the missing port")) +
                     " of the " + quoted(endKey) + " end is no " + which + " port of node " +
                     quoted(name) + " (" + portList(node.texts(portsKey), which) + ")" +
                     thenWhat(suggestion, "the library keeps the link as written"),
                 suggestion);
        continue;
      }
      // A link whose "from" end is broken has its own finding; it is no
      // second producer on top of that.
      if (e == 1 && known[0]) {
        auto [first, added] = producers.emplace(std::make_pair(found->second, port), l);
        if (!added)
          file.add(linkAt, Rule::DoubleProducer,
                   "a second link into input port " + quoted(port) + " of node " + quoted(name) +
                       "; the library keeps both, so the port has two producers")
              .note(file.index, spanOf(links[first->second].object("from"), "name"),
                    "the first link into this port");
      }
    }
    if (known[0] && known[1])
      edges.push_back({ends[0], ends[1], l});
  }

  std::vector<bool> fed(nodes.size(), false);
  for (const Edge& edge : edges)
    fed[edge.to] = true;
  for (const Nameless& end : nameless) {
    const BoundObject& link = links[end.link];
    Cause cause{end.finding, {}, {end.link}, 0};
    if (end.meant != nullptr) {
      mendedNames[{end.link, end.end}] = *end.meant;
    } else if (end.end == 0) {
      // What fed it cannot be told; the node it leads to was meant fed.
      auto to = ids.find(link.object("to").text("name"));
      if (to == ids.end())
        continue;
      cause.roots.push_back(to->second);
      cause.links.clear();
    } else {
      // The node it leads to, when one alone is fed by no link and takes
      // the port this end names.
      const std::string& port = link.object("to").text("port");
      std::size_t only = kNoNode;
      std::size_t candidates = 0;
      for (std::size_t n = 0; n < nodes.size() && candidates < 2; ++n)
        if (!fed[n] && nodes[n].slot("id").present && nodes[n].hasText("inputs", port)) {
          only = n;
          ++candidates;
        }
      if (candidates != 1)
        continue;
      mendedNames[{end.link, end.end}] = nodes[only].text("id");
    }
    causes.push_back(std::move(cause));
  }

  for (const Dangling& group : dangling) {
    std::size_t meant = closestNode(group.name);
    std::string suggestion = meant == kNoNode ? std::string() : nodes[meant].text("id");
    auto endOf = [&](std::pair<std::size_t, int> end) -> const BoundObject& {
      return links[end.first].object(end.second == 0 ? "from" : "to");
    };
    const auto [firstLink, firstEnd] = group.ends.front();
    std::string others = group.ends.size() == 1
                             ? std::string()
                             : " (and " + std::to_string(group.ends.size() - 1) + " more link end" +
                                   (group.ends.size() == 2 ? "" : "s") + ", in the notes)";
    RawFinding& finding = file.add(
        spanOf(endOf(group.ends.front()), "name"), Rule::DanglingLink,
        std::string("the ") + quoted(firstEnd == 0 ? "from" : "to") + " end of this link names " +
            "node " + quoted(group.name) + others + ", which is the \"id\" of no node of this " +
            "pipeline" + thenWhat(suggestion, "the library keeps the link as written"),
        suggestion);
    finding.subject = group.name;
    for (std::size_t i = 1; i < group.ends.size(); ++i)
      finding.note(file.index, spanOf(endOf(group.ends[i]), "name"),
                   "this link end names " + quoted(group.name) + " too");
    if (meant == kNoNode) {
      // A node that gives no "id" and declares every port these ends use is
      // the node they name, most likely: the id left out, not the node.
      std::size_t idless = kNoNode;
      std::size_t candidates = 0;
      for (std::size_t n = 0; n < nodes.size() && candidates < 2; ++n) {
        const BoundObject& node = nodes[n];
        if (node.slot("id").present || node.slot("id").isLost())
          continue;
        bool fits = std::all_of(group.ends.begin(), group.ends.end(), [&](const auto& end) {
          return node.hasText(end.second == 0 ? "outputs" : "inputs", endOf(end).text("port"));
        });
        if (fits) {
          idless = n;
          ++candidates;
        }
      }
      if (candidates == 1) {
        finding.note(file.index, openingOf(nodes[idless].offset),
                     "this node gives no \"id\" and declares the ports these link ends use: "
                     "it is likely the node they name");
        finding.fix("give this node the id " + quoted(group.name), FixSafety::Unsafe,
                    {{Span(nodes[idless].offset + 1, nodes[idless].offset + 1),
                      " \"id\": " + jsonText(group.name) + ","}});
        lostIds.emplace(group.name, idless);
        Cause cause{file.findings.size() - 1, {}, {}, 0};
        for (const auto& [l, e] : group.ends)
          cause.links.push_back(l);
        causes.push_back(std::move(cause));
        continue;
      }
      // A node deleted or renamed past recognition: the nodes it was to feed
      // are what it cuts off.
      Cause cause{file.findings.size() - 1, {}, {}, 0};
      for (const auto& [l, e] : group.ends)
        if (e == 0)
          if (auto to = ids.find(links[l].object("to").text("name")); to != ids.end())
            cause.roots.push_back(to->second);
      if (!cause.roots.empty())
        causes.push_back(std::move(cause));
      continue;
    }
    // The closest id may be another node than the one meant.
    std::vector<RawEdit> edits;
    for (const auto& end : group.ends)
      edits.push_back({endOf(end).at("name"), jsonText(suggestion)});
    finding.fix("point the link" + std::string(group.ends.size() == 1 ? "" : "s") + " at node " +
                    quoted(suggestion),
                FixSafety::Unsafe, std::move(edits));
    Cause cause{file.findings.size() - 1, {}, {}, 0};
    for (const auto& [l, e] : group.ends)
      cause.links.push_back(l);
    causes.push_back(std::move(cause));
  }

  // One finding per group of nodes that links join in a cycle, at the last
  // of the group's links in file order, with the group's other links as
  // notes.
  std::vector<std::size_t> component = components(nodes.size(), edges);
  std::map<std::size_t, const Edge*> closing;
  for (const Edge& edge : edges)
    if (component[edge.from] == component[edge.to])
      closing[component[edge.from]] = &edge;
  std::vector<const Edge*> cycles;
  cycles.reserve(closing.size());
  for (const auto& entry : closing)
    cycles.push_back(entry.second);
  std::sort(cycles.begin(), cycles.end(),
            [](const Edge* a, const Edge* b) { return a->link < b->link; });
  std::vector<std::vector<std::size_t>> out(nodes.size());
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> linkOf; // the first link of an edge
  for (const Edge& edge : edges) {
    out[edge.from].push_back(edge.to);
    linkOf.emplace(std::make_pair(edge.from, edge.to), edge.link);
  }
  for (const Edge* edge : cycles) {
    std::vector<std::size_t> path = pathWithin(edge->to, edge->from, out, component);
    std::string names = quoted(nodes[edge->from].text("id"));
    for (std::size_t node : path)
      names += " -> " + quoted(nodes[node].text("id"));
    const BoundObject& link = links[edge->link];
    RawFinding& finding =
        file.add(link.object("from").at("name"), Rule::Cycle,
                 "this link closes a cycle, " + names +
                     "; the library keeps the links as written and does not look for cycles");
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      auto step = linkOf.find({path[i], path[i + 1]});
      if (step != linkOf.end() && step->second != edge->link)
        finding.note(file.index, links[step->second].object("from").at("name"),
                     "a link of the cycle");
    }
  }

  // Reachability, when the pipeline names where it starts. The nodes that
  // only a cause above cuts off are its notes, not findings of their own: a
  // misspelt node or root would otherwise bury its one line under a screen
  // of unreachable nodes.
  std::vector<bool> reached(nodes.size(), false);
  std::vector<std::size_t> queue;
  auto reach = [&](std::size_t node) {
    if (!reached[node]) {
      reached[node] = true;
      queue.push_back(node);
    }
  };
  auto spread = [&](std::size_t from) {
    for (std::size_t head = from; head < queue.size(); ++head)
      for (std::size_t next : out[queue[head]])
        reach(next);
  };
  for (const BoundText& root : roots) {
    auto found = ids.find(root.text);
    if (found != ids.end())
      reach(found->second);
  }
  bool anyRoot = !queue.empty() || rootCause;
  if (!anyRoot)
    return;
  spread(0);
  // Each cause mended in turn: what it reaches then is what it cut off.
  for (Cause& cause : causes) {
    std::size_t before = queue.size();
    for (std::size_t root : cause.roots)
      reach(root);
    for (std::size_t l : cause.links) {
      const BoundObject& link = links[l];
      std::size_t ends[2];
      for (int e = 0; e < 2; ++e) {
        auto mended = mendedNames.find({l, e});
        const std::string& name = mended != mendedNames.end()
                                      ? mended->second
                                      : link.object(e == 0 ? "from" : "to").text("name");
        auto found = ids.find(name);
        auto lostId = lostIds.find(name);
        ends[e] = found != ids.end()        ? found->second
                  : lostId != lostIds.end() ? lostId->second
                                            : closestNode(name);
      }
      if (ends[0] == kNoNode || ends[1] == kNoNode)
        continue;
      out[ends[0]].push_back(ends[1]);
      if (reached[ends[0]])
        reach(ends[1]);
    }
    spread(before);
    RawFinding& finding = file.findings[cause.finding];
    for (std::size_t i = before; i < queue.size(); ++i) {
      Span at = spanOf(nodes[queue[i]], "id");
      // A node the finding has a note at already is named there.
      if (std::none_of(finding.related.begin(), finding.related.end(),
                       [&](const RawRelated& note) { return note.span.begin == at.begin; }))
        finding.note(file.index, at,
                     nodeName(nodes[queue[i]]) + " is cut off by it: no root node reaches it");
    }
    cause.cutOff = queue.size() - before;
    if (cause.cutOff > 0)
      finding.message += " (it cuts off " + std::to_string(cause.cutOff) + " node" +
                         (cause.cutOff == 1 ? "" : "s") + " from the roots; see the notes)";
  }
  // Links the library loses whole leave every node unreached but the roots:
  // those are notes of that one finding.
  std::size_t unreachedByLostLinks = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    auto found = ids.find(nodes[i].text("id"));
    bool first = found != ids.end() && found->second == i;
    // A node whose id is lost is that finding's, reached or not.
    if (reached[i] || nodes[i].slot("id").isLost() || (!first && nodes[i].slot("id").present))
      continue;
    if (linksLost != kNotLost) {
      file.findings[linksLost].note(file.index, spanOf(nodes[i], "id"),
                                    nodeName(nodes[i]) +
                                        " is reached from no root node while the links are lost");
      ++unreachedByLostLinks;
    } else {
      file.add(spanOf(nodes[i], "id"), Rule::Unreachable,
               nodeName(nodes[i]) +
                   " is reached from no root node along the links; the library keeps it in the "
                   "record, but nothing will feed it");
    }
  }
  if (unreachedByLostLinks > 0)
    file.findings[linksLost].message += " (so " + std::to_string(unreachedByLostLinks) + " node" +
                                        (unreachedByLostLinks == 1 ? " is" : "s are") +
                                        " reached from no root; see the notes)";
}

// A text that a file leaves out but that the library carries over from the
// previous file of the same kind into the record.
// A name that is not in one of the library's lists: the finding names the
// list, offers the closest name and says what the library does instead.
void unknownName(CheckedFile& file, Span at, Rule rule, const char* what, const std::string& name,
                 const std::vector<std::string>& known, const char* consequence) {
  std::string suggestion = closestMatch(name, known);
  RawFinding& finding =
      file.add(at, rule,
               std::string(what) + " " + quoted(name) + " is not one the library knows (" +
                   quotedList(known) + ")" + thenWhat(suggestion, consequence),
               suggestion);
  if (suggestion.empty() || at.end != kTokenEnd)
    return; // no name close, or no value to replace
  // Another letter case or blanks of a direction or format can mean nothing
  // else; any other slip might.
  bool safe = (rule == Rule::UnknownDirection || rule == Rule::UnknownFormat) &&
              sameButCaseOrBlanks(name, suggestion);
  finding.fix("replace " + quoted(name) + " with " + quoted(suggestion),
              safe ? FixSafety::Safe : FixSafety::Unsafe, {{at, jsonText(suggestion)}});
}

// A key the file gives but the library loses already has its finding, which
// says what the member keeps.
void carriedOver(CheckedFile& file, const BoundObject& object, const char* key, const char* what) {
  if (object.slot(key).present || object.slot(key).isLost())
    return;
  file.add(openingOf(object.offset), Rule::CarriedOver,
           std::string("no ") + quoted(key) + " " + inTermOf(*object.schema) +
               "; the library does not empty it, so the " + what +
               " stays that of the previous file of this kind read by the same parser (empty "
               "for the first)");
}

} // namespace

const std::vector<std::string>& bypassSwitchNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const vocabulary::SceneName& scene : vocabulary::kScenes)
      out.emplace_back(scene.name);
    out.emplace_back(vocabulary::kBypassAllName);
    out.emplace_back(vocabulary::kTotalEnableName);
    return out;
  }();
  return names;
}

void checkNodeList(CheckedFile& file, const std::vector<BoundObject>& nodes) {
  // Each id with where its first node gives it.
  std::unordered_map<std::string, std::size_t> seen;
  for (const BoundObject& node : nodes) {
    if (!node.slot("id").present)
      continue;
    auto [first, added] = seen.emplace(node.text("id"), nodeAt(node));
    if (!added)
      file.add(nodeAt(node), Rule::DuplicateNode,
               "a second node with the id " + quoted(node.text("id")) + " " +
                   (file.kind == Kind::Nodes ? "in this node catalogue" : "in this pipeline") +
                   "; the library keeps both, and a link or lookup by this id cannot tell them "
                   "apart")
          .note(file.index, first->second, "the first node with this id");
  }
  for (const BoundObject& node : nodes) {
    for (const char* key : {"inputs", "outputs"}) {
      std::unordered_map<std::string, std::size_t> ports;
      for (const BoundText& port : node.texts(key)) {
        auto [first, added] = ports.emplace(port.text, port.offset);
        if (!added)
          file.add(port.offset, Rule::DuplicatePort,
                   std::string(key[0] == 'i' ? "input" : "output") + " port " + quoted(port.text) +
                       " is declared twice in " + nodeName(node) +
                       "; the library keeps both entries")
              .note(file.index, first->second, "its first declaration");
      }
    }
    for (const char* key : kVersionKeys) {
      const BoundSlot& slot = node.slot(key);
      if (slot.present && !slot.cut && (slot.integer < 0 || slot.integer > 255))
        file.add(slot.valueOffset, Rule::VersionRange,
                 quoted(key) + " of " + nodeName(node) + " is " + std::to_string(slot.integer) +
                     ", outside 0 to 255; only its low 8 bits reach the node record, as " +
                     std::to_string(static_cast<unsigned>(slot.integer) & 0xFFu));
    }
  }
}

void checkNodesFile(CheckedFile& file) { checkNodeList(file, file.root.entries("nodes")); }

void checkPipelineFile(CheckedFile& file) {
  const BoundObject& root = file.root;
  checkNodeList(file, root.entries("nodes"));
  const BoundSlot& links = root.slot("linkages");
  if (const BoundSlot& nodes = root.slot("nodes"); nodes.isLost()) {
    // With its nodes lost every root and link names no node: that is this
    // one finding, not one for each of them.
    if (!root.texts("rootNodes").empty() || !links.entries.empty())
      file.findings[nodes.lost].message +=
          " (so the roots and links name no node of this pipeline; they are checked once it "
          "is mended)";
  } else {
    checkGraph(file, root.entries("nodes"), links.entries, root.texts("rootNodes"),
               links.isLost() ? links.lost : kNotLost);
  }
  carriedOver(file, root, "name", "pipeline's name");
  carriedOver(file, root, "stream", "pipeline's stream");
}

void checkSessionFile(CheckedFile& file) {
  const BoundObject& session = file.root.object("session");
  const BoundObject& usecase = session.object("usecase");
  std::vector<std::string> directions;
  for (const vocabulary::DirectionText& direction : vocabulary::kStreamDirections)
    directions.emplace_back(direction.text);
  std::vector<std::string> formats;
  for (const vocabulary::FormatText& format : vocabulary::kStreamFormats)
    formats.emplace_back(format.text);

  for (const BoundObject& stream : usecase.entries("stream_list")) {
    const BoundSlot& dir = stream.slot("dir");
    if (dir.isLost()) {
      // Its finding (a misspelt key, a value that is no text) is the cause.
    } else if (!dir.present) {
      file.add(openingOf(stream.offset), Rule::UnknownDirection,
               "this stream has no \"dir\"; the library logs an unknown stream direction and "
               "gives the stream direction code 0 (it knows " +
                   quotedList(directions) + ")");
    } else if (std::find(directions.begin(), directions.end(), dir.text) == directions.end()) {
      unknownName(file, dir.valueOffset, Rule::UnknownDirection, "stream direction", dir.text,
                  directions, "the library logs an error and gives the stream direction code 0");
    }
    for (const BoundText& format : stream.texts("formats")) {
      if (std::find(formats.begin(), formats.end(), format.text) == formats.end())
        unknownName(file, format.offset, Rule::UnknownFormat, "stream format", format.text, formats,
                    "the library logs an error and leaves it out of the stream's formats");
    }
    for (const char* key : {"max_width", "max_height"}) {
      const BoundSlot& size = stream.slot(key);
      if (size.present && size.integer < 0)
        file.add(size.valueOffset, Rule::NegativeSize,
                 quoted(key) + " of this stream is " + std::to_string(size.integer) +
                     "; the library passes the negative size on as it is");
    }
  }
  if (file.root.slot("session").present) {
    if (session.slot("usecase").present)
      carriedOver(file, usecase, "facing", "camera facing");
    else if (!session.slot("usecase").isLost())
      file.add(openingOf(session.offset), Rule::CarriedOver,
               "no \"usecase\" in a session; the library does not empty its \"facing\", so the "
               "camera facing stays that of the previous session file read by the same parser "
               "(empty for the first)");
  }
}

void checkPropctrlFile(CheckedFile& file) {
  const BoundObject& body = file.root.object("priority");
  const BoundObject& section = body.object("nodes");
  const BoundSlot& bypassSlot = section.slot("bypass_list");

  // Node bypass: the names of the enabled entries, applied only under an
  // enabled "total_enable" entry.
  const std::vector<std::string>& switches = bypassSwitchNames();

  bool anyEnabled = false;
  bool control = false;
  // The finding of a "total_enable" entry that a slip disables (its enable
  // lost, or its name misspelt): the bypass left unwritten is that slip's.
  std::size_t controlSlip = kNotLost;
  for (const BoundObject& entry : bypassSlot.entries) {
    const std::string& type = entry.text("type");
    bool isSwitch = std::find(switches.begin(), switches.end(), type) != switches.end();
    if (entry.integer("enable") != 0) {
      anyEnabled = true;
      control = control || type == vocabulary::kTotalEnableName;
    }
    if (type == vocabulary::kTotalEnableName && entry.slot("enable").isLost() &&
        controlSlip == kNotLost)
      controlSlip = entry.slot("enable").lost;
    if (!isSwitch && entry.slot("type").present) {
      std::string suggestion = closestMatch(type, switches);
      if (!suggestion.empty() && suggestion == vocabulary::kTotalEnableName &&
          entry.integer("enable") != 0 && controlSlip == kNotLost)
        controlSlip = file.findings.size();
      if (!suggestion.empty())
        file.add(entry.at("type"), Rule::UnknownScene,
                 "bypass name " + quoted(type) +
                     " is no scene or switch (their names are case-sensitive); the library takes "
                     "it for a node name and bypasses a node of that name; did you mean " +
                     quoted(suggestion) + "?",
                 suggestion)
            .fix("replace " + quoted(type) + " with " + quoted(suggestion), FixSafety::Unsafe,
                 {{entry.at("type"), jsonText(suggestion)}});
    }
  }
  if (anyEnabled && !control && controlSlip != kNotLost)
    file.findings[controlSlip].message +=
        " (so no \"total_enable\" entry is enabled, and the library writes no bypass property at "
        "all)";
  else if (anyEnabled && !control)
    file.add(bypassSlot.keyOffset, Rule::BypassDisabled,
             "node-bypass entries are enabled, but no enabled \"total_enable\" entry is; the "
             "library writes no bypass property at all");
  if (control) {
    std::string joined;
    for (const BoundObject& entry : bypassSlot.entries) {
      const std::string& type = entry.text("type");
      if (entry.integer("enable") == 0 ||
          std::find(switches.begin(), switches.end(), type) != switches.end())
        continue;
      if (!joined.empty())
        joined += '+';
      joined += type;
      if (joined.size() > kMaxPropertyValue) {
        file.add(spanOf(entry, "type"), Rule::PropertyTooLong,
                 "with this entry the node-bypass text, " + quoted(joined) + ", passes the " +
                     refusedWrite(vocabulary::kNodeBypassKey));
        break;
      }
    }
  }

  // Log levels: each enabled log entry writes its six texts joined; the
  // framework log entries are walked under every log entry whose
  // "moxlogoff" is 0.
  const BoundObject& levels = body.object("loglevel");
  bool frameworkWalked = false;
  for (const BoundObject& entry : levels.entries("log_list")) {
    frameworkWalked = frameworkWalked || entry.integer("moxlogoff") == 0;
    if (entry.integer("enable") == 0)
      continue;
    std::string joined;
    std::vector<std::string> missing;
    std::vector<std::size_t> lost; // findings of level texts given but lost
    std::size_t given = 0;
    for (std::size_t i = 0; i < entry.schema->count; ++i)
      if (entry.schema->fields[i].kind == FieldKind::Text) {
        joined += entry.slots[i].text;
        if (entry.slots[i].isLost())
          lost.push_back(entry.slots[i].lost);
        else if (entry.slots[i].text.empty())
          missing.emplace_back(entry.schema->fields[i].key);
        else
          ++given;
      }
    // A level text lost to a slip is that slip's finding, which then says
    // what its absence does to the others.
    if (given > 0)
      for (std::size_t finding : lost)
        file.findings[finding].message +=
            " (and, as the level texts are joined with no separator, the levels after it move "
            "into other modules' places)";
    // All six left out writes an empty value, the device's own default;
    // some left out shift the others into the wrong modules' places.
    if (!missing.empty() && given > 0)
      file.add(openingOf(entry.offset), Rule::MissingLevel,
               "this enabled log entry leaves out " + quotedList(missing, " and ") +
                   "; the library joins the level texts into one value with no separator, so "
                   "the levels after " +
                   (missing.size() == 1 ? "it" : "them") +
                   " move into other modules' places and the device reads wrong levels");
    if (joined.size() > kMaxPropertyValue)
      file.add(openingOf(entry.offset), Rule::PropertyTooLong,
               "the level texts of this log entry join into " + std::to_string(joined.size()) +
                   " bytes, past the " + refusedWrite(vocabulary::kLogLevelKey));
  }
  const BoundSlot& frameworkSlot = levels.slot("moxlog_list");
  bool frameworkEnabled = false;
  for (const BoundObject& entry : frameworkSlot.entries) {
    if (entry.integer("enable") == 0)
      continue;
    frameworkEnabled = true;
    if (!frameworkWalked)
      continue;
    for (std::size_t i = 0; i < entry.schema->count; ++i) {
      const FieldInfo& field = entry.schema->fields[i];
      const BoundSlot& slot = entry.slots[i];
      if (field.kind != FieldKind::Text || slot.text.size() <= kMaxPropertyValue)
        continue;
      file.add(slot.valueOffset, Rule::PropertyTooLong,
               quoted(field.key) + " of this framework log entry is " +
                   std::to_string(slot.text.size()) + " bytes long, past the " +
                   refusedWrite(vocabulary::kModuleLogKeyPrefix + std::string(field.key)))
          .fix("cut " + quoted(field.key) + " to the " + std::to_string(kMaxPropertyValue) +
                   " bytes the device takes",
               FixSafety::Unsafe,
               {{slot.valueOffset, jsonText(cutToBytes(slot.text, kMaxPropertyValue))}});
    }
  }
  if (frameworkEnabled && !frameworkWalked)
    file.add(frameworkSlot.keyOffset, Rule::MoxlogUnused,
             "framework log entries are enabled, but no log entry has \"moxlogoff\" 0; the "
             "library applies framework log entries only under such a log entry, so it never "
             "applies these");

  // Performance modes: bound only, applied by the framework through
  // Priority_performance, which writes nothing for a mode or value it does
  // not know.
  std::vector<std::string> modes;
  for (const vocabulary::ModeRow& row : vocabulary::kModes)
    if (std::find(modes.begin(), modes.end(), row.name) == modes.end())
      modes.emplace_back(row.name);
  for (const BoundObject& entry : body.object("performance").entries("test_list")) {
    const std::string& type = entry.text("type");
    if (!vocabulary::isModeName(type)) {
      unknownName(file, spanOf(entry, "type"), Rule::UnknownMode, "performance mode", type, modes,
                  kModeRefused);
      continue;
    }
    int value = entry.integer("enable");
    if (vocabulary::findMode(type, value) == nullptr) {
      std::vector<int> numbers;
      for (const vocabulary::ModeRow& row : vocabulary::kModes)
        if (type == row.name)
          numbers.push_back(row.value);
      std::sort(numbers.begin(), numbers.end());
      std::vector<std::string> values;
      values.reserve(numbers.size());
      for (int number : numbers)
        values.push_back(std::to_string(number));
      std::string accepted;
      for (std::size_t i = 0; i < values.size(); ++i)
        accepted += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
      file.add(spanOf(entry, "enable"), Rule::UnknownMode,
               "performance mode " + quoted(type) + " takes " + accepted + ", not " +
                   std::to_string(value) + "; " + kModeRefused);
    }
  }
}

} // namespace mox::check
