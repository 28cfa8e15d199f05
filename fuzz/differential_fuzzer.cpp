// Binds every input through both roads of the parse operations, the DOM road
// (JsonHelper::FromJson and the documents' ParseJson) and the reader road
// (the schema tables driving a SAX handler), and requires the same outcome:
//   - the same log lines, byte for byte, with their levels and tags, in order;
//   - the same bound documents, members and arrays compared one by one
//     through the schema tables, value trees included;
//   - the same records, and for the property-control file the same writes.
// The input is a sequence of files separated by the byte 0x1e (ASCII's record
// separator, which no configuration file holds); one without it is one file.
// Each kind goes through one parser per road: a file that sets every
// carried-over member, then the files of the sequence in turn, twice, so that
// what a failed parse must put back, what a second parse of the same file
// reuses, and what a parse over a previous file of another shape must not
// keep (an entry, a port, a priv member of the file before) are compared too.

#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include <unistd.h>

#include "document_entries.h"
#include "fuzz_support.h"
#include "mox_log.h"
#include "mox_properties.h"
#include "moxparser/moxparser.h"
#include "parser/parse_road.h"
#include "record_equality.h"

namespace {

using moxfuzz::expect;

struct Line {
  int level;
  std::string tag;
  std::string text;
  bool operator==(const Line& o) const {
    return level == o.level && tag == o.tag && text == o.text;
  }
};

std::vector<Line>* capture = nullptr;

void sink(int level, const char* tag, const char* message, void*) {
  if (capture != nullptr)
    capture->push_back({level, tag != nullptr ? tag : "-", message});
}

std::string describe(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines)
    out += std::to_string(line.level) + "/" + line.tag + ": " + line.text + "\n";
  return out;
}

using moxfuzz::scratch;

// Two bound documents, member by member through their table.
bool sameDocument(JsonHelper& a, JsonHelper& b, const mox::SchemaInfo& schema);

bool sameArray(JsonHelper& a, JsonHelper& b, const mox::SchemaInfo& element) {
  const std::vector<JsonHelper*> x = moxfuzz::entriesOf(a, element);
  const std::vector<JsonHelper*> y = moxfuzz::entriesOf(b, element);
  if (x.size() != y.size())
    return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!sameDocument(*x[i], *y[i], element))
      return false;
  return true;
}

bool sameDocument(JsonHelper& a, JsonHelper& b, const mox::SchemaInfo& schema) {
  for (const mox::FieldInfo& field : schema) {
    void* x = field.member(a);
    void* y = field.member(b);
    bool same = true;
    switch (field.kind) {
    case mox::FieldKind::Text:
      same = *static_cast<std::string*>(x) == *static_cast<std::string*>(y);
      break;
    case mox::FieldKind::Integer:
      same = *static_cast<int*>(x) == *static_cast<int*>(y);
      break;
    case mox::FieldKind::Object:
      same =
          sameDocument(*static_cast<JsonHelper*>(x), *static_cast<JsonHelper*>(y), *field.nested());
      break;
    case mox::FieldKind::TextArray:
      same = (static_cast<JsonArray<std::string>*>(static_cast<JsonHelper*>(x))->items ==
              static_cast<JsonArray<std::string>*>(static_cast<JsonHelper*>(y))->items);
      break;
    case mox::FieldKind::ObjectArray:
      same = sameArray(*static_cast<JsonHelper*>(x), *static_cast<JsonHelper*>(y), *field.nested());
      break;
    case mox::FieldKind::Value:
      same = static_cast<NodePriv*>(static_cast<JsonHelper*>(x))->data ==
             static_cast<NodePriv*>(static_cast<JsonHelper*>(y))->data;
      break;
    }
    if (!same)
      return false;
  }
  return true;
}

using moxtest::same;

std::vector<std::string> writes() {
  std::vector<std::string> out;
  for (const moxprop::Write& write : moxprop::journal())
    out.push_back(write.key + "=" + write.value);
  return out;
}

// One parse on each road of the same file; everything observable compared.
template <class Record, class Doc>
void compare(const char* kind, mox::DummyParser& dom, mox::DummyParser& fast,
             mox::detail::Road fastRoad,
             int (*operation)(mox::DummyParser&, const std::string&, Record&, mox::detail::Road),
             Doc mox::DummyParser::*doc, const std::string& path) {
  std::vector<Line> lines[2];
  std::vector<std::string> written[2];
  Record records[2];
  mox::DummyParser* parsers[2] = {&dom, &fast};
  const mox::detail::Road roads[2] = {mox::detail::Road::Dom, fastRoad};
  for (int road = 0; road < 2; ++road) {
    moxprop::load({});
    capture = &lines[road];
    operation(*parsers[road], path, records[road], roads[road]);
    capture = nullptr;
    written[road] = writes();
  }
  const std::string differ = std::string("the two roads differ on ") + kind;
  const char* what = differ.c_str();
  expect(lines[0] == lines[1], what,
         "log lines, DOM road:\n" + describe(lines[0]) + "reader road:\n" + describe(lines[1]));
  expect(sameDocument(dom.*doc, fast.*doc, Doc::schema()), what,
         "bound documents differ; DOM road writes " + (dom.*doc).ToJson() +
             "\nreader road writes " + (fast.*doc).ToJson());
  expect(same(records[0], records[1]), what, "records differ");
  expect(written[0] == written[1], what, "property writes differ");
  expect(dom.jsonString == fast.jsonString, what, "texts differ");
}

// Sets every member that a parse carries over, in every kind's root.
const char kCarried[] =
    R"({"DataLicense":"L","DataCopyright":"C","name":"n","stream":"s","id":"i",)"
    R"("session":{"name":"sn","usecase":{"facing":"f","stream_list":[{}]},"pipeline":["p"]},)"
    R"("Plugin":{"DataLicense":"pl","DataCopyright":"pc","id":"pi","usecase":{}},)"
    R"("usecase":{"TargetList":[{}]},"priority":{"name":"pn"},"nodes":[{"priv":{"a":[1]}}]})";

// At most this many files a sequence: each is parsed twice by twelve parsers.
constexpr std::size_t kMaxFiles = 8;

std::vector<std::string> filesOf(const std::string& input) {
  std::vector<std::string> files;
  std::size_t begin = 0;
  while (files.size() + 1 < kMaxFiles) {
    const std::size_t end = input.find('\x1e', begin);
    if (end == std::string::npos)
      break;
    files.push_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  files.push_back(input.substr(begin));
  return files;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  moxlog::setSink(&sink, nullptr);
  moxlog::setThreshold(5);
  moxprop::load({});
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> files =
      filesOf(std::string(reinterpret_cast<const char*>(data), size));
  mox::DummyParser dom;
  mox::DummyParser fast;
  std::vector<const std::string*> sequence;
  const std::string carried = kCarried;
  sequence.push_back(&carried);
  for (int round = 0; round < 2; ++round)
    for (const std::string& file : files)
      sequence.push_back(&file);
  // Half the inputs have the reader road judge reuse as on large files (a
  // quarter as on huge ones, where lists without trees count too): it then
  // gives up binding over entries part way through a list and binds whole
  // files fresh, which small files never make it do.
  const mox::detail::Road road = size % 2 == 0   ? mox::detail::Road::Reader
                                 : size % 4 == 3 ? mox::detail::Road::ReaderJudgedAsLarge
                                                 : mox::detail::Road::ReaderJudgedAsHuge;
  for (const std::string* text : sequence) {
    const std::string& path = scratch().write(text->data(), text->size());
    compare("nodes", dom, fast, road, &mox::detail::parseDefaultNodesFromFile,
            &mox::DummyParser::nodesDoc, path);
    compare("pipeline", dom, fast, road, &mox::detail::parsePipelineFromFile,
            &mox::DummyParser::pipelineDoc, path);
    compare("session", dom, fast, road, &mox::detail::parseSessionFromFile,
            &mox::DummyParser::sessionDoc, path);
    compare("plugin", dom, fast, road, &mox::detail::parsePluginFromFile,
            &mox::DummyParser::pluginDoc, path);
    compare("target", dom, fast, road, &mox::detail::parseTargetFromFile,
            &mox::DummyParser::targetDoc, path);
    compare("propctrl", dom, fast, road, &mox::detail::parsePriorityFromFile,
            &mox::DummyParser::priorityDoc, path);
  }
  return 0;
}
