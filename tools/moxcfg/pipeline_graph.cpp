/*
 * Turns a pipeline record into Graphviz DOT text with HTML-like labels, and a pair of records into
 * one drawing of their differences. pipelineDiffToDot merges the two records, marks what was
 * added, removed or changed, and passes the result to pipelineToDot, which does the drawing.
 * There, links are resolved before any box is written, because a link can add an undeclared port
 * to a node or call for a placeholder. Boxes and ports get generated ids (n0, m0, i0, o0), so
 * names from the record appear only as escaped label text.
 */
#include "pipeline_graph.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "record_json.h"

namespace moxcfg {

// Gives the byte length of the UTF-8 character that starts at i, or 0 when the bytes there are not
// valid UTF-8. i must lie inside the text. For C3 A9 the lead byte gives length 2 and code 3, and
// the next byte makes it (3 << 6) | 0x29 = 0xE9, so the result is 2.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  std::size_t length;
  unsigned code;
  unsigned lowest;
  if (c < 0x80)
    return 1;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
    code = c & 0x1F;
    lowest = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    code = c & 0x0F;
    lowest = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    code = c & 0x07;
    lowest = 0x10000;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is invalid; this must be tested before the loop
  // reads the following bytes.
  if (i + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses codes written in more bytes than they need, codes past U+10FFFF and the surrogates. C0
  // AF, for instance, decodes to 0x2F, below the 0x80 that two bytes must reach.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

namespace {

// Spells a byte as four visible characters, so a newline becomes \x0A; the buffer has room for
// these and the terminator.
std::string visibleByte(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
  return buffer;
}

// A name as a label shows it: an empty one is shown, not left blank.
std::string shown(const std::string& name) {
  return name.empty() ? "<I>(empty)</I>" : htmlText(name);
}

// The declared counts split each list: an index below the count is a declared port, one at or
// above it was added by a link.
struct NodePorts {
  std::vector<std::string> inputs; // declared, then undeclared ones links use
  std::vector<std::string> outputs;
  std::size_t declaredInputs = 0;
  std::size_t declaredOutputs = 0;
};

// Finds a port or appends it. Appending never moves earlier ports, so indexes already written into
// edges stay right. A name listed twice resolves to its first place.
std::size_t portIndex(std::vector<std::string>& ports, const std::string& port) {
  auto found = std::find(ports.begin(), ports.end(), port);
  if (found != ports.end())
    return static_cast<std::size_t>(found - ports.begin());
  ports.push_back(port);
  return ports.size() - 1;
}

// Writes one side of a node as a nested table. The cell id, such as i2 for the third input, must
// match the one that the edges use. Callers skip empty lists, since Graphviz does not accept a
// table without rows.
void portColumn(std::string& dot, const std::vector<std::string>& ports, std::size_t declared,
                char prefix) {
  dot += "<TD><TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"3\">";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    std::string id = prefix + std::to_string(i);
    if (i < declared)
      dot += "<TR><TD PORT=\"" + id + "\" BGCOLOR=\"#eef3fb\">" + shown(ports[i]) + "</TD></TR>";
    else
      dot += "<TR><TD PORT=\"" + id + "\" BGCOLOR=\"#fde8e8\"><FONT COLOR=\"red\">" +
             shown(ports[i]) + " (undeclared)</FONT></TD></TR>";
  }
  dot += "</TABLE></TD>";
}

} // namespace

// Escapes text for an HTML-like label, where a bare & or < would break the markup. Valid
// characters beyond ASCII are copied whole; control characters and malformed bytes are spelt out.
std::string htmlText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = utf8Length(text, i);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      out += visibleByte(c);
      // Moves on by a single byte, so that a valid character right after a bad byte is still
      // recognised.
      ++i;
      continue;
    }
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

namespace {

struct MarkStyle {
  const char* colour; // border and text of a node, the line of a link
  const char* fill;   // a node's name cell
  const char* text;   // the legend's and the node's word for it
};

// The one source of colours and words for marks, shared by nodes, links and the legend so that
// they agree.
MarkStyle styleOf(GraphMark mark) {
  switch (mark) {
  case GraphMark::Added:
    return {"#2e7d32", "#dcf2dc", "added"};
  case GraphMark::Removed:
    return {"#c62828", "#f7dada", "removed"};
  case GraphMark::Changed:
    return {"#e65100", "#ffe9cc", "changed"};
  case GraphMark::Same:
    break;
  }
  return {"black", "white", "unchanged"};
}

// Without marks, or past the end of a short list, an item counts as unchanged.
GraphMark markOf(const std::vector<GraphMark>* marks, std::size_t i) {
  return marks != nullptr && i < marks->size() ? (*marks)[i] : GraphMark::Same;
}

std::string legend() {
  std::string dot = "  legend [shape=plaintext, margin=0, label=<<TABLE BORDER=\"1\" "
                    "CELLBORDER=\"0\" CELLSPACING=\"2\" CELLPADDING=\"4\"><TR><TD COLSPAN=\"2\">"
                    "<B>nodes and links</B></TD></TR>";
  for (GraphMark mark :
       {GraphMark::Added, GraphMark::Removed, GraphMark::Changed, GraphMark::Same}) {
    MarkStyle style = styleOf(mark);
    dot += std::string("<TR><TD BORDER=\"1\" COLOR=\"") + style.colour + "\" BGCOLOR=\"" +
           style.fill + "\" WIDTH=\"24\"> </TD><TD ALIGN=\"LEFT\"><FONT COLOR=\"" + style.colour +
           "\">" + style.text + "</FONT></TD></TR>";
  }
  dot += "</TABLE>>];\n";
  return dot;
}

} // namespace

// With null marks this draws a plain graph without a legend. Otherwise the marks are matched to
// nodes and links by position, so they must be in the same order as the record's lists.
std::string pipelineToDot(const mox::pipeline_info_t& pipeline, const GraphMarks* marks) {
  const std::vector<mox::node_info_t>& nodes = pipeline.nodes;

  // A link names its node by id. When two entries share an id, the first is
  // the one links reach.
  std::map<std::string, std::size_t> byId;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    byId.emplace(nodes[i].id, i);

  // Working copies of the port lists, which links extend below. The declared counts are taken now,
  // before anything is appended.
  std::vector<NodePorts> ports(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ports[i].inputs = nodes[i].inputs;
    ports[i].outputs = nodes[i].outputs;
    ports[i].declaredInputs = nodes[i].inputs.size();
    ports[i].declaredOutputs = nodes[i].outputs.size();
  }

  // Names that no node has get one placeholder each, however many links or
  // root entries use them.
  std::map<std::string, std::size_t> missing;
  std::vector<std::string> missingOrder;
  auto placeholder = [&](const std::string& name) {
    // The size before the push is the new name's position in missingOrder, so number and position
    // agree: unknown names x, y, x give m0, m1, m0.
    auto [slot, inserted] = missing.emplace(name, missingOrder.size());
    if (inserted)
      missingOrder.push_back(name);
    return "m" + std::to_string(slot->second);
  };

  std::vector<bool> rootNode(nodes.size(), false);
  // Holds placeholder ids such as m0, not names; the loop that draws the placeholders compares
  // ids.
  std::vector<std::string> missingRoots;
  for (const std::string& root : pipeline.rootNodes) {
    auto found = byId.find(root);
    if (found != byId.end())
      rootNode[found->second] = true;
    else
      missingRoots.push_back(placeholder(root));
  }

  // Edges are gathered apart because resolving them completes the port lists and placeholders that
  // are written out first.
  std::string edges;
  for (std::size_t linkIndex = 0; linkIndex < pipeline.linkages.size(); ++linkIndex) {
    const mox::link_info_t& link = pipeline.linkages[linkIndex];
    GraphMark mark = markOf(marks != nullptr ? &marks->links : nullptr, linkIndex);
    bool broken = false;
    bool undeclared = false;
    // One end of the edge: a port of a box (outputs on its east side, inputs
    // on its west side), or the placeholder of a node the file lacks.
    auto end = [&](const std::string& name, const std::string& port, bool output) {
      auto found = byId.find(name);
      if (found == byId.end()) {
        broken = true;
        return placeholder(name);
      }
      NodePorts& p = ports[found->second];
      std::size_t index = portIndex(output ? p.outputs : p.inputs, port);
      // With two declared outputs, a link from a third name gets index 2, which is not below 2, so
      // the port is undeclared.
      undeclared = undeclared || index >= (output ? p.declaredOutputs : p.declaredInputs);
      return "n" + std::to_string(found->second) + (output ? ":o" : ":i") + std::to_string(index) +
             (output ? ":e" : ":w");
    };
    // Separate statements fix the order: the source end is resolved first, so placeholder numbers
    // come out the same on every run.
    std::string tail = end(link.from_name, link.from_port, true);
    std::string head = end(link.to_name, link.to_port, false);
    edges += "  ";
    edges += tail;
    edges += " -> ";
    edges += head;
    // The first match wins: a missing node outranks any mark, and a mark outranks an undeclared
    // port.
    if (broken)
      edges += " [color=\"red\", style=\"dashed\", penwidth=2]";
    else if (mark == GraphMark::Removed)
      edges +=
          std::string(" [color=\"") + styleOf(mark).colour + "\", style=\"dotted\", penwidth=2]";
    else if (mark != GraphMark::Same) // an undeclared port is red in its box still
      edges += std::string(" [color=\"") + styleOf(mark).colour + "\", penwidth=2]";
    else if (undeclared)
      edges += " [color=\"red\"]";
    edges += ";\n";
  }

  std::string dot = "digraph pipeline {\n";
  dot += "  graph [rankdir=LR, fontname=\"Helvetica\", labelloc=t, label=<<B>pipeline " +
         shown(pipeline.name) + "</B><BR/>stream " + shown(pipeline.stream) + ">];\n";
  dot += "  node [shape=plaintext, margin=0, fontname=\"Helvetica\"];\n";
  dot += "  edge [arrowsize=0.8];\n";

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const mox::node_info_t& info = nodes[i];
    const NodePorts& p = ports[i];
    bool root = rootNode[i];
    GraphMark mark = markOf(marks != nullptr ? &marks->nodes : nullptr, i);
    MarkStyle style = styleOf(mark);
    dot += "  n" + std::to_string(i) + " [label=<<TABLE BORDER=\"" + (root ? "3" : "1") +
           "\" COLOR=\"" + style.colour +
           "\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"0\"><TR>";
    if (!p.inputs.empty())
      portColumn(dot, p.inputs, p.declaredInputs, 'i');
    // A mark's fill replaces the root's yellow; the thick border and the word "root" still tell a
    // marked root apart.
    const char* fill = mark != GraphMark::Same ? style.fill : root ? "#fff2b3" : "white";
    dot += std::string("<TD CELLPADDING=\"8\" BGCOLOR=\"") + fill + "\"><B>" + shown(info.id) +
           "</B><BR/><FONT POINT-SIZE=\"10\">" + shown(info.type) + "</FONT>";
    if (root)
      dot += "<BR/><FONT POINT-SIZE=\"9\">root</FONT>";
    if (mark != GraphMark::Same)
      dot += std::string("<BR/><FONT POINT-SIZE=\"9\" COLOR=\"") + style.colour + "\">" +
             style.text + "</FONT>";
    dot += "</TD>";
    if (!p.outputs.empty())
      portColumn(dot, p.outputs, p.declaredOutputs, 'o');
    dot += "</TR></TABLE>>];\n";
  }

  for (std::size_t i = 0; i < missingOrder.size(); ++i) {
    std::string id = "m" + std::to_string(i);
    bool root = std::find(missingRoots.begin(), missingRoots.end(), id) != missingRoots.end();
    dot += "  " + id +
           " [shape=box, margin=\"0.2,0.1\", style=\"dashed\", color=\"red\", fontcolor=\"red\", "
           "label=<<B>" +
           shown(missingOrder[i]) + "</B><BR/><FONT POINT-SIZE=\"10\">" + (root ? "root, " : "") +
           "no such node</FONT>>];\n";
  }

  dot += edges;
  if (marks != nullptr)
    dot += legend();
  dot += "}\n";
  return dot;
}

// Starts from the newer record and appends what only the older one has. The pipeline name and
// stream shown are therefore the newer ones.
std::string pipelineDiffToDot(const mox::pipeline_info_t& before,
                              const mox::pipeline_info_t& after) {
  // A node as the library hands it over, every field included: two nodes
  // that read alike are the same node.
  auto nodeText = [](const mox::node_info_t& node) { return toJson(std::vector{node}); };
  std::map<std::string, std::string> oldNodes; // by id; the first of an id, as links reach it
  for (const mox::node_info_t& node : before.nodes)
    oldNodes.emplace(node.id, nodeText(node));
  std::set<std::string> newIds;
  // A link is identified by its four end fields, so it is never marked changed: one moved to
  // another port shows as a removed link and an added one.
  auto linkKey = [](const mox::link_info_t& link) {
    return std::make_tuple(link.from_name, link.from_port, link.to_name, link.to_port);
  };
  std::set<decltype(linkKey(mox::link_info_t{}))> oldLinks;
  std::set<decltype(linkKey(mox::link_info_t{}))> newLinks;
  for (const mox::link_info_t& link : before.linkages)
    oldLinks.insert(linkKey(link));

  mox::pipeline_info_t drawn = after;
  GraphMarks marks;
  for (const mox::node_info_t& node : after.nodes) {
    auto found = oldNodes.find(node.id);
    // Later entries that repeat an id count as added, even when they match the old node, since
    // only the first is compared with it.
    bool first = newIds.insert(node.id).second;
    marks.nodes.push_back(found == oldNodes.end() || !first ? GraphMark::Added
                          : found->second == nodeText(node) ? GraphMark::Same
                                                            : GraphMark::Changed);
  }
  // newIds already holds the newer record's ids, so only vanished nodes get through; inserting as
  // it goes also draws an id repeated in the older record once.
  for (const mox::node_info_t& node : before.nodes)
    if (newIds.insert(node.id).second) {
      // Node and mark are pushed together to keep both lists in step, as pipelineToDot pairs them
      // by index.
      drawn.nodes.push_back(node);
      marks.nodes.push_back(GraphMark::Removed);
    }
  for (const mox::link_info_t& link : after.linkages) {
    newLinks.insert(linkKey(link));
    marks.links.push_back(oldLinks.count(linkKey(link)) != 0 ? GraphMark::Same : GraphMark::Added);
  }
  for (const mox::link_info_t& link : before.linkages)
    if (newLinks.insert(linkKey(link)).second) {
      drawn.linkages.push_back(link);
      marks.links.push_back(GraphMark::Removed);
    }
  // Roots of both sides are joined, so a removed root node keeps its root look.
  for (const std::string& root : before.rootNodes)
    if (std::find(drawn.rootNodes.begin(), drawn.rootNodes.end(), root) == drawn.rootNodes.end())
      drawn.rootNodes.push_back(root);
  return pipelineToDot(drawn, &marks);
}

} // namespace moxcfg
