// moxcfg graph: a pipeline drawn as a Graphviz graph.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <moxparser/moxparser.h>

#include "command.h"
#include "graphviz.h"
#include "input_file.h"
#include "pipeline_graph.h"

namespace moxcfg {
namespace {

// Turns one pipeline, or the difference between two, into DOT text, then sends it to standard
// output, to a .dot file or through Graphviz. Inputs other than /dev/null must pass checkInputFile
// before the library's parser reads them. The text is complete before an output is opened, so an
// input that fails leaves an existing output file untouched. Option checks run while CLI11 parses,
// so runGraph can count on having FILE or both diff paths, and an output name with a known
// extension.
const char kGraphFooter[] =
    R"TXT(Draws the pipeline that the library's parsePipelineFromFile reads from
FILE as a Graphviz DOT graph: each node a box with its input ports on the
left and its output ports on the right, each link an edge from port to
port, root nodes framed thick and shaded. A link end that names no node of
the file is drawn as a red dashed edge to a red dashed placeholder; a port
that the node does not declare is added to its box in red.

With --diff OLD NEW, draws the change from the pipeline of OLD to that of
NEW in one graph: the nodes and links of NEW, and those of OLD that NEW no
longer has. Added nodes and links are green, removed ones red (a removed
link dotted), changed nodes (any field that the library reads differs)
orange; a legend says so. Nodes are matched by "id", links by both ends.

OUT ending in .dot receives the DOT text; .svg or .png renders it with
Graphviz's dot program, which must be on PATH. Without -o, DOT goes to
standard output.

Example:
  moxcfg graph examples/pipeline_preview.json -o preview.svg
  moxcfg graph examples/pipeline_preview.json | dot -Tpdf -o preview.pdf
  moxcfg graph --diff old/pipeline_preview.json pipeline_preview.json -o change.svg)TXT";

struct GraphOptions {
  std::string file;
  std::vector<std::string> diff; // OLD and NEW, or empty
  std::string out;
};

// Reads the pipeline of a file that has been found to be valid JSON; says
// what is wrong with the file otherwise.
bool readPipeline(const std::string& path, mox::pipeline_info_t& pipeline) {
  // git's side of an added or deleted file: no pipeline at all.
  if (path == "/dev/null")
    return true;
  // Serves the check alone: the library's parser is given the path and reads the file itself. For
  // /dev/null neither runs and the pipeline stays empty, so a diff against it shows the other side
  // as wholly added or removed.
  rapidjson::Document doc;
  if (!checkInputFile(path, doc))
    return false;
  mox::DummyParser parser;
  parser.parsePipelineFromFile(path, pipeline);
  return true;
}

std::string lowerCase(std::string text) {
  // The parameter is unsigned because std::tolower is undefined for negative values other than
  // EOF, which a non-ASCII char can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The extension of an output file that graph takes: "dot", "svg", "png", or
// empty.
std::string outputFormat(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name: in "out.d/graph" the dot is at 3 and the
  // slash at 5, so there is no extension. In "a/b.SVG" they are at 3 and 1, which gives "svg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {};
  std::string extension = lowerCase(path.substr(dot + 1));
  if (extension == "dot" || extension == "svg" || extension == "png")
    return extension;
  return {};
}

int runGraph(const GraphOptions& options) {
  const std::string& out = options.out;
  std::string dot;
  if (!options.diff.empty()) {
    mox::pipeline_info_t before;
    mox::pipeline_info_t after;
    // Both indexes exist because --diff takes exactly two values. OLD is read first, and if it
    // fails NEW is not read.
    if (!readPipeline(options.diff[0], before) || !readPipeline(options.diff[1], after))
      return kFileError;
    dot = pipelineDiffToDot(before, after);
  } else {
    const std::string& path = options.file;
    mox::pipeline_info_t pipeline;
    if (!readPipeline(path, pipeline))
      return kFileError;
    // A warning only: the graph is still drawn and the exit status does not change.
    if (pipeline.nodes.empty())
      std::fprintf(stderr, "moxcfg: %s: the pipeline has no nodes\n", path.c_str());
    dot = pipelineToDot(pipeline);
  }

  if (out.empty()) {
    printOut(dot);
    return kOk;
  }
  // The check on -o lets three extensions through, so whatever is not "dot" here is "svg" or
  // "png", already in lower case as dot's -T flag needs it.
  std::string format = outputFormat(out);
  if (format != "dot")
    return renderDot(dot, format, out) ? kOk : kFileError;
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "moxcfg: %s: cannot write: %s\n", out.c_str(), std::strerror(errno));
    return kFileError;
  }
  bool written = std::fwrite(dot.data(), 1, dot.size(), file) == dot.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, since buffered data may reach the disk only now.
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "moxcfg: %s: cannot write: %s\n", out.c_str(), std::strerror(errno));
    return kFileError;
  }
  return kOk;
}

} // namespace

Command addGraphCommand(CLI::App& tool) {
  auto options = std::make_shared<GraphOptions>();
  CLI::App* graph = tool.add_subcommand("graph", "Draw a pipeline as a Graphviz graph");
  CLI::Option* file = graph->add_option("FILE", options->file, "Pipeline file");
  CLI::Option* diff =
      graph->add_option("--diff", options->diff, "Draw the change from pipeline OLD to NEW")
          ->expected(2)
          ->type_name("OLD NEW")
          ->excludes(file);
  // One of the two is needed; CLI11 says so in its own words for FILE.
  graph->callback([file, diff] {
    if (file->count() == 0 && diff->count() == 0)
      throw CLI::RequiredError("FILE");
  });
  graph->add_option("-o,--output", options->out, "Output file: OUT.dot, OUT.svg or OUT.png")
      ->check(CLI::Validator(
          [](std::string& path) {
            // A CLI11 validator returns its error text; an empty string accepts the value.
            return outputFormat(path).empty() ? "must end in .dot, .svg or .png" : "";
          },
          "OUT"));
  graph->footer(kGraphFooter);
  return {graph, [options] { return runGraph(*options); }};
}

} // namespace moxcfg
