#pragma once

// The cases of the benchmark and, for each, the rows measured on it: one
// iteration of each way of turning the files into the records. A case is one
// file (the warm scenario: the same file again and again) or a sequence of
// different files of one kind, read one after another by the same parser (a
// camera service keeping its parser across the files it loads).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generators.h"

namespace moxbench {

// Where the files come from: the generators of one regular shape per kind, or
// the bundled examples scaled up with varied entries.
enum class Family { Generated, Examples };

struct Case {
  Kind kind;
  std::size_t nominal; // 4 KiB, 64 KiB, 1 MiB or 16 MiB
  bool indented;
  Family family;
  std::vector<std::string> paths; // one file, or the sequence in its order
  std::size_t bytes;              // all of them together
  std::string label() const;      // "64K ind", "64K ind ex", "64K ind seq", "64K ind alt"
  bool sequence() const { return paths.size() > 1; }
};

inline constexpr std::size_t kSizes[] = {4u << 10, 64u << 10, 1u << 20, 16u << 20};

// Row names, in table order. "floor" is the design floor: read the file,
// tokenize it with a handler that does nothing, and deep-copy the finished
// document and records. "fresh" is the parse operation with a parser of its
// own for every file (sequences only; in a sequence "ours" keeps one parser).
inline constexpr const char* kRowNames[] = {"ours",     "fresh", "floor",      "read+Parse",
                                            "nlohmann", "boost", "boost pool", "simdjson"};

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

// The files of the warm scenario, written once into a scratch folder: one of
// each kind, size, layout and family.
std::vector<Case> makeCases(const std::string& dir, const std::vector<Kind>& kinds,
                            const std::vector<std::size_t>& sizes);

// The sequences, the same files in the same order for every row: for each
// kind, size and layout, scaled examples of varied shapes and of half to one
// and a half times the size (twenty files up to 64 KiB, eight at 1 MiB, three
// at 16 MiB; "seq"), and a generated file and a scaled example of the size
// taking turns as often ("alt"): each parse over the other shape.
std::vector<Case> makeSequences(const std::string& dir, const std::vector<Kind>& kinds,
                                const std::vector<std::size_t>& sizes);

// One row of the first-call scenario for a file, set up with as little as
// the row needs (the floor's finished copies, made and the heap trimmed
// before returning): meant to run once in a fresh process. Empty for a row
// the kind does not have.
std::function<void()> firstCallRow(Kind kind, const std::string& row, const std::string& path);

} // namespace moxbench
