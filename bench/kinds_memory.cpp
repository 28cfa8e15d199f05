// Peak heap use of every row of kinds_bench, each case in a process of its
// own, and the budget of the parse operation: the text, the documents and
// the records, each measured as the heap it holds alone. One line per case
// and row on standard output, read by kinds_bench --memory=FILE:
//
//   kind label row peak text documents records   (blanks in label and row as '_')
//
//   kinds_memory [--kinds=nodes,session] [--sizes=4K,64K]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "heap_tally.h"
#include "kind_cases.h"
#include "mox_log.h"

namespace {

// In a child process: the rows of the case set up (the parser has parsed the
// file once, as in the timing), then one iteration of the row measured.
void measureRow(const moxbench::Case& c, std::size_t index) {
  std::string problem;
  std::vector<moxbench::Row> rows = moxbench::rowsOf(c, problem);
  if (index >= rows.size())
    std::_Exit(0);
  moxbench::Memory budget;
  if (rows[index].name == "ours")
    budget = moxbench::budgetOf(c);
  long long before = moxbench::heap::live();
  moxbench::heap::resetPeak();
  rows[index].once();
  long long peak = moxbench::heap::peak() - before;
  std::string label = c.label();
  std::string row = rows[index].name;
  for (std::string* text : {&label, &row})
    for (char& ch : *text)
      if (ch == ' ')
        ch = '_';
  std::printf("%s %s %s %lld %lld %lld %lld\n", moxbench::kindName(c.kind), label.c_str(),
              row.c_str(), peak, budget.text, budget.documents, budget.records);
  std::fflush(stdout);
  std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
  using moxbench::Kind;
  std::vector<Kind> kinds;
  std::vector<std::size_t> sizes;
  std::vector<char*> ignored;
  moxbench::selectCases(argc, argv, kinds, sizes, ignored);
  moxlog::setThreshold(1);
  moxbench::liveBytes = [] { return moxbench::heap::live(); };
  std::string dir = (std::filesystem::temp_directory_path() / "moxmem-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  for (const moxbench::Case& c : moxbench::makeCases(dir, kinds, sizes)) {
    for (std::size_t index = 0; index < std::size(moxbench::kRowNames); ++index) {
      std::fflush(stdout);
      pid_t child = fork();
      if (child == 0)
        measureRow(c, index);
      int childStatus = 0;
      if (child < 0 || waitpid(child, &childStatus, 0) < 0 || childStatus != 0)
        status = 1;
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
