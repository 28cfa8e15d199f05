// Parses the node catalogue and pipeline files named on the command line and
// prints their records: the smallest program that uses the library.
//
//   print_records NODES.json PIPELINE.json...

#include <cstdio>
#include <string>
#include <vector>

#include <moxparser/moxparser.h>

namespace {

// The separator goes in front of a text once out has content, so {"a", "b"} gives "a, b" and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts)
    out += (out.empty() ? "" : ", ") + text;
  return out;
}

void printNode(const mox::node_info_t& node, const char* indent) {
  std::printf("%s%s (%s, %s) v%d.%d data v%d.%d\n", indent, node.id.c_str(), node.type.c_str(),
              node.vendor.c_str(), node.node_major, node.node_minor, node.data_major,
              node.data_minor);
  // The strings that join returns live until the whole printf call ends, so their c_str() pointers
  // are still good while it prints. The key count covers the top level of priv only, not keys
  // nested deeper.
  std::printf("%s  inputs [%s] outputs [%s] priv keys %zu\n", indent, join(node.inputs).c_str(),
              join(node.outputs).c_str(), node.priv.object.size());
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s NODES.json [PIPELINE.json...]\n", argv[0]);
    return 2;
  }
  mox::DummyParser parser;

  std::vector<mox::node_info_t> catalogue;
  parser.parseDefaultNodesFromFile(argv[1], catalogue);
  std::printf("%s: %zu nodes\n", argv[1], catalogue.size());
  for (const mox::node_info_t& node : catalogue)
    printNode(node, "  ");

  // With only a node catalogue given, this loop does not run.
  for (int i = 2; i < argc; ++i) {
    // A new record for each file, so nothing from the previous pipeline shows up in the next.
    mox::pipeline_info_t pipeline;
    parser.parsePipelineFromFile(argv[i], pipeline);
    std::printf("%s: pipeline \"%s\" for stream \"%s\", roots [%s]\n", argv[i],
                pipeline.name.c_str(), pipeline.stream.c_str(), join(pipeline.rootNodes).c_str());
    for (const mox::node_info_t& node : pipeline.nodes)
      printNode(node, "  ");
    // A link from port "out" of "a" to port "in" of "b" prints as a:out -> b:in.
    for (const mox::link_info_t& link : pipeline.linkages)
      std::printf("  %s:%s -> %s:%s\n", link.from_name.c_str(), link.from_port.c_str(),
                  link.to_name.c_str(), link.to_port.c_str());
  }
  return 0;
}
