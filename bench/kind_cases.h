#pragma once

// The cases of the benchmark (one generated file of each kind, size and
// layout) and, for each, the rows measured on it: one iteration of each way
// of turning the file into the records.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generators.h"

namespace moxbench {

struct Case {
  Kind kind;
  std::size_t nominal; // 4 KiB, 64 KiB, 1 MiB or 16 MiB
  bool indented;
  std::string path;          // the generated file
  std::size_t bytes;         // its size
  std::string label() const; // "64K ind"
};

inline constexpr std::size_t kSizes[] = {4u << 10, 64u << 10, 1u << 20, 16u << 20};

// Row names, in table order. "floor" is the design floor: read the file,
// tokenize it with a handler that does nothing, and deep-copy the finished
// document and records.
inline constexpr const char* kRowNames[] = {"ours",     "floor", "read+Parse",
                                            "nlohmann", "boost", "simdjson"};

struct Row {
  std::string name;
  std::function<void()> once; // one iteration, everything it makes destroyed
};

// Heap bytes alive now; the memory program stands in for malloc and sets it.
extern long long (*liveBytes)();

// The rows of a case. Before returning them it checks that every row that
// fills records fills the same ones as the parse operation; a difference
// fills problem and gives no rows. State (the parser, the finished copies)
// lives as long as the rows.
std::vector<Row> rowsOf(const Case& c, std::string& problem);

// Peak heap bytes of one row's iteration, and the budget it is held to (text
// + documents + records, each measured alone); run in a process of its own.
struct Memory {
  long long peak = 0;
  long long text = 0;
  long long documents = 0;
  long long records = 0;
};

// What the parse operation's peak is held to: the text, the documents and
// the records, each measured by liveBytes() as the heap it holds alone.
Memory budgetOf(const Case& c);

// Every kind and size, or those --kinds=nodes,session and --sizes=4K,1M
// choose; every other argument is appended to rest, in order.
void selectCases(int argc, char** argv, std::vector<Kind>& kinds, std::vector<std::size_t>& sizes,
                 std::vector<char*>& rest);

// The generated files, written once into a scratch folder.
std::vector<Case> makeCases(const std::string& dir, const std::vector<Kind>& kinds,
                            const std::vector<std::size_t>& sizes);

} // namespace moxbench
