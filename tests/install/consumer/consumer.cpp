// A program built against an installed libmoxparser, as a framework would be.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <moxparser/moxparser.h>

#ifdef CONSUMER_OWN_PROPERTY_SET
// Entries are kept as "key=value" in call order, so the comparison in main checks the sequence as
// well as the contents.
static std::vector<std::string> gWrites;

// The library imports property_set, so this definition receives its writes.
extern "C" int property_set(const char* key, const char* value) {
  // The text is copied into a new string, so the entry stays valid whatever the caller does with
  // its buffers after the return.
  gWrites.push_back(std::string(key) + "=" + value);
  return 0;
}
#endif

int main(int argc, char** argv) {
  // Exit code 2 means a wrong argument count, and 1 means that a check failed.
  if (argc != 2)
    return 2;
  std::string dir = argv[1];
  {
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before the parser opens it.
    std::ofstream(dir + "/pipeline.json")
        << R"({"name":"preview","nodes":[{"id":"isp","inputs":["in"]}],)"
           R"("linkages":[{"from":{"name":"isp","port":"out"},"to":{"name":"sink","port":"in"}}]})";
    std::ofstream(dir + "/propctrl.json")
        << R"({"priority":{"nodes":{"bypass_list":[{"type":"total_enable","enable":1},)"
           R"({"type":"nodeA","enable":1}]}}})";
  }

  mox::DummyParser parser;
  mox::pipeline_info_t pipeline;
  parser.parsePipelineFromFile(dir + "/pipeline.json", pipeline);
  if (pipeline.name != "preview" || pipeline.nodes.size() != 1 || pipeline.linkages.size() != 1) {
    std::fprintf(stderr, "pipeline not parsed\n");
    return 1;
  }

  mox::priority_info_t info;
  parser.parsePriorityFromFile(dir + "/propctrl.json", info);
#ifdef CONSUMER_OWN_PROPERTY_SET
  // "total_enable" adds no write. The first three entries reset the properties, and the second
  // "000000" is the gathered result.
  const std::vector<std::string> expected = {
      "persist.vendor.cam.moxbypass.all=0", "persist.vendor.cam.moxbypass=0",
      "persist.vendor.cam.scene.bypass=000000", "persist.vendor.cam.scene.bypass=000000",
      "persist.vendor.cam.moxbypass=nodeA"};
  if (gWrites != expected) {
    std::fprintf(stderr, "unexpected writes:\n");
    for (const std::string& write : gWrites)
      std::fprintf(stderr, "  %s\n", write.c_str());
    return 1;
  }
#endif
  std::printf("consumer ok\n");
  return 0;
}
