#include "pipeline_graph.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace moxcfg {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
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
  if (i + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

std::string visibleByte(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
  return buffer;
}

// A name as a label shows it: an empty one is shown, not left blank.
std::string shown(const std::string& name) {
  return name.empty() ? "<I>(empty)</I>" : htmlText(name);
}

struct NodePorts {
  std::vector<std::string> inputs; // declared, then undeclared ones links use
  std::vector<std::string> outputs;
  std::size_t declaredInputs = 0;
  std::size_t declaredOutputs = 0;
};

std::size_t portIndex(std::vector<std::string>& ports, const std::string& port) {
  auto found = std::find(ports.begin(), ports.end(), port);
  if (found != ports.end())
    return static_cast<std::size_t>(found - ports.begin());
  ports.push_back(port);
  return ports.size() - 1;
}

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

std::string htmlText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = utf8Length(text, i);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      out += visibleByte(c);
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

std::string pipelineToDot(const mox::pipeline_info_t& pipeline) {
  const std::vector<mox::node_info_t>& nodes = pipeline.nodes;

  // A link names its node by id. When two entries share an id, the first is
  // the one links reach.
  std::map<std::string, std::size_t> byId;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    byId.emplace(nodes[i].id, i);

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
    auto [slot, inserted] = missing.emplace(name, missingOrder.size());
    if (inserted)
      missingOrder.push_back(name);
    return "m" + std::to_string(slot->second);
  };

  std::vector<bool> rootNode(nodes.size(), false);
  std::vector<std::string> missingRoots;
  for (const std::string& root : pipeline.rootNodes) {
    auto found = byId.find(root);
    if (found != byId.end())
      rootNode[found->second] = true;
    else
      missingRoots.push_back(placeholder(root));
  }

  std::string edges;
  for (const mox::link_info_t& link : pipeline.linkages) {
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
      undeclared = undeclared || index >= (output ? p.declaredOutputs : p.declaredInputs);
      return "n" + std::to_string(found->second) + (output ? ":o" : ":i") + std::to_string(index) +
             (output ? ":e" : ":w");
    };
    std::string tail = end(link.from_name, link.from_port, true);
    std::string head = end(link.to_name, link.to_port, false);
    edges += "  ";
    edges += tail;
    edges += " -> ";
    edges += head;
    if (broken)
      edges += " [color=\"red\", style=\"dashed\", penwidth=2]";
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
    dot += "  n" + std::to_string(i) + " [label=<<TABLE BORDER=\"" + (root ? "3" : "1") +
           "\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"0\"><TR>";
    if (!p.inputs.empty())
      portColumn(dot, p.inputs, p.declaredInputs, 'i');
    dot += std::string("<TD CELLPADDING=\"8\" BGCOLOR=\"") + (root ? "#fff2b3" : "white") +
           "\"><B>" + shown(info.id) + "</B><BR/><FONT POINT-SIZE=\"10\">" + shown(info.type) +
           "</FONT>";
    if (root)
      dot += "<BR/><FONT POINT-SIZE=\"9\">root</FONT>";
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
  dot += "}\n";
  return dot;
}

} // namespace moxcfg
