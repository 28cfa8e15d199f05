#pragma once

// check's baseline: the findings a team has accepted for now, so that a run
// fails only on new ones. A finding is matched by what it is (its rule, its
// file, the path of keys and ids down to it, its message), not by its line,
// so that the baseline survives edits elsewhere in the file.

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <moxparser/check.h>

namespace moxcfg {

class Baseline {
public:
  // Reads a baseline file; false, with the reason in problem, when it cannot
  // be read or is no baseline.
  bool read(const std::string& path, std::string& problem);

  // The findings the baseline does not hold, in their order; each entry of
  // the baseline stands for one finding.
  std::vector<mox::check::Finding> filter(const std::vector<mox::check::Finding>& findings);
  std::size_t suppressed() const { return suppressed_; }
  // Entries that matched no finding: mistakes mended since.
  std::size_t stale() const;

private:
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  std::map<Key, std::size_t> entries_;
  std::size_t suppressed_ = 0;
};

// The baseline file of findings: a JSON object with "moxcfg_baseline" 1
// and "findings", one object a line (rule, file, path, message), sorted, so
// that a change to it reads well in review.
std::string baselineText(const std::vector<mox::check::Finding>& findings);

} // namespace moxcfg
