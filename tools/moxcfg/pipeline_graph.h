#pragma once

// A pipeline record drawn as a Graphviz DOT graph: each node a box with its
// input ports on the left and its output ports on the right, each link an
// edge from port to port, root nodes marked. A link end that names no node
// of the pipeline goes to a red dashed placeholder; one that names a port the
// node does not declare gets that port added to the box, in red.

#include <string>

#include <moxparser/records.h>

namespace moxcfg {

std::string pipelineToDot(const mox::pipeline_info_t& pipeline);

// Text for an HTML-like label: markup characters as entities, and control
// characters and bytes that are not UTF-8 as visible \xNN, so that no text
// of a file can break the graph or inject markup into it.
std::string htmlText(const std::string& text);

} // namespace moxcfg
