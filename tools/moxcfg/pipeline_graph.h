#pragma once

// A pipeline record drawn as a Graphviz DOT graph: each node a box with its
// input ports on the left and its output ports on the right, each link an
// edge from port to port, root nodes marked. A link end that names no node
// of the pipeline goes to a red dashed placeholder; one that names a port the
// node does not declare gets that port added to the box, in red.

#include <cstddef>
#include <string>
#include <vector>

#include <moxparser/records.h>

namespace moxcfg {

// How an entry of a drawn change fares from the old pipeline to the new.
enum class GraphMark { Same, Added, Removed, Changed };

// Marks for the nodes and links of a pipeline, by index; a missing mark is Same.
struct GraphMarks {
  std::vector<GraphMark> nodes;
  std::vector<GraphMark> links;
};

// With marks, nodes and links are drawn in the colours of their marks and the
// graph gets a legend.
std::string pipelineToDot(const mox::pipeline_info_t& pipeline, const GraphMarks* marks = nullptr);

// The change from one pipeline to another, drawn as one graph: the new
// pipeline with the nodes and links that the old one had and the new one
// lacks. Nodes are matched by id and changed when any field differs; links
// by both of their ends.
std::string pipelineDiffToDot(const mox::pipeline_info_t& before,
                              const mox::pipeline_info_t& after);

// Text for an HTML-like label: markup characters as entities, and control
// characters and bytes that are not UTF-8 as visible \xNN, so that no text
// of a file can break the graph or inject markup into it.
std::string htmlText(const std::string& text);

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none;
// for every output that must not pass a file's bytes on as they are.
std::size_t utf8Length(const std::string& text, std::size_t i);

} // namespace moxcfg
