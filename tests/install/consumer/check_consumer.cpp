// A program built against the installed checker, as an editor plugin or a
// build step would be.

#include <cstdio>
#include <string>
#include <vector>

#include <moxparser/check.h>

int main() {
  mox::check::Input input;
  input.file = "plugin.json";
  input.text = R"({"Plugin": {"usecase": {"Plugin_list": [{"bufType ": 1}]}}})";
  std::vector<mox::check::Finding> findings = mox::check::checkFiles({input});
  if (findings.size() != 1 || findings[0].rule != "unknown-key" || findings[0].column != 42) {
    std::fprintf(stderr, "unexpected findings: %s\n", mox::check::formatJson(findings).c_str());
    return 1;
  }
  std::printf("check consumer ok\n");
  return 0;
}
