#include "moxparser/check.h"
#include "moxparser/json_helper.h"

namespace mox::check {

std::vector<Finding> checkFiles(const std::vector<Input>& inputs) {
  std::vector<Finding> findings;
  for (const Input& input : inputs) {
    if (!input.readable) {
      findings.push_back({input.file,
                          1,
                          1,
                          Severity::Error,
                          "unreadable",
                          "cannot read the file: " + input.readError,
                          {}});
      continue;
    }
    JsonStatus status = checkJsonText(input.text);
    if (!status.ok())
      findings.push_back({input.file, 1, 1, Severity::Error, "json-syntax", status.message(), {}});
  }
  return findings;
}

} // namespace mox::check
