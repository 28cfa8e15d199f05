#pragma once

// Generated inputs for the benchmarks: node catalogues and pipelines of any
// size, shaped like the bundled examples (pretty-printed, every node with a
// "priv" block of nested objects, arrays, numbers, texts and booleans).

#include <string>

namespace moxbench {

// A node catalogue of count nodes.
std::string nodeCatalogue(int count);

// A pipeline of the same count nodes, chained output to input, with a second
// link from every fourth node and the first node as its root.
std::string pipeline(int count);

// A scratch folder for the benchmark's files, removed with them at exit.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes the text to a file of the folder and returns the file's path.
  std::string write(const std::string& name, const std::string& text) const;

private:
  std::string path_;
};

} // namespace moxbench
