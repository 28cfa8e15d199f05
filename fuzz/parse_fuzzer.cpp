// Takes any bytes as the text of a configuration file and runs it through
// every file kind: the binding into each root document, the parse operation
// of the parser (file read, binding and conversion, and for the
// property-control file the property writes), and writing the documents back.
//
// What must hold whatever the bytes are:
//   - nothing crashes, leaks or trips a sanitizer;
//   - the text a bound document writes is one valid JSON document, and
//     binding that text into a fresh document writes it again unchanged;
//   - a text that is not valid JSON binds nothing;
//   - the parse operation binds what FromJson binds, the same again when the
//     same file is parsed a second time, and converts every entry;
//   - the property-control file writes only the properties the library owns,
//     and exactly the writes that its bound entries give, in their order;
//   - every log line starts with "<line>, <function>: ".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_support.h"
#include "mox_log.h"
#include "mox_properties.h"
#include "moxparser/moxparser.h"

namespace {

using moxfuzz::expect;

// Lines are checked and dropped: formatting runs at every level, so the
// level 4 and 5 traces that carry the whole file text are exercised too, and
// nothing reaches standard error.
void checkLogLine(int, const char*, const char* message, void*) {
  const char* p = message;
  while (*p >= '0' && *p <= '9')
    ++p;
  expect(p != message && std::strncmp(p, ", ", 2) == 0 && std::strstr(p + 2, ": ") != nullptr,
         "log line without its \"<line>, <function>: \" prefix", message);
}

using moxfuzz::scratch;

// The text a document of this kind writes when nothing is bound to it.
template <class Root> const std::string& unboundText() {
  static const std::string text = Root().ToJson();
  return text;
}

// Binds text into a fresh document and returns what the document writes,
// after checking that the written text is valid JSON that binds back to the
// same text.
template <class Root> std::string bindAndWrite(const std::string& text, bool valid) {
  Root first;
  JsonHelper::FromJson(&first, text);
  std::string written = first.ToJson();
  if (!valid)
    expect(written == unboundText<Root>(), "a text that is not JSON bound something", written);

  mox::JsonStatus status = mox::checkJsonText(written);
  expect(status.ok(), "a bound document wrote text that is not JSON",
         written + "\n(error " + std::to_string(status.code) + " at " +
             std::to_string(status.offset) + ")");

  Root second;
  JsonHelper::FromJson(&second, written);
  std::string rewritten = second.ToJson();
  expect(rewritten == written, "writing, binding and writing again changed the text",
         "first:  " + written + "\nsecond: " + rewritten);
  return written;
}

constexpr const char kBoundOtherwise[] =
    "the parse operation bound other than FromJson, or other than the first time";

template <class List> std::vector<std::string> texts(const List& list) {
  return {list.items.begin(), list.items.end()};
}

void checkNodeRecord(const mox::node_info_t& record, const Nodes& entry) {
  expect(record.type == entry.type && record.id == entry.id && record.vendor == entry.vendor,
         "node record texts differ from the entry", entry.id);
  expect(record.node_major == static_cast<uint8_t>(entry.node_major) &&
             record.node_minor == static_cast<uint8_t>(entry.node_minor) &&
             record.data_major == static_cast<uint8_t>(entry.data_major) &&
             record.data_minor == static_cast<uint8_t>(entry.data_minor),
         "node record versions are not the low 8 bits of the entry's", entry.id);
  expect(record.inputs == texts(entry.inputs) && record.outputs == texts(entry.outputs),
         "node record ports differ from the entry", entry.id);
  expect(record.priv == entry.priv.data, "node record priv differs from the entry", entry.id);
}

void checkNodes(mox::DummyParser& parser, const std::string& path, const std::string& written) {
  std::vector<mox::node_info_t> records;
  parser.parseDefaultNodesFromFile(path, records);
  expect(parser.nodesDoc.ToJson() == written, kBoundOtherwise);
  const auto& entries = parser.nodesDoc.nodes.items;
  expect(records.size() == entries.size(), "node records and entries differ in number");
  auto record = records.begin();
  for (const Nodes& entry : entries)
    checkNodeRecord(*record++, entry);
}

void checkPipeline(mox::DummyParser& parser, const std::string& path, const std::string& written) {
  mox::pipeline_info_t info;
  parser.parsePipelineFromFile(path, info);
  const Pipelie& doc = parser.pipelineDoc;
  expect(parser.pipelineDoc.ToJson() == written, kBoundOtherwise);
  expect(info.name == doc.name && info.stream == doc.stream &&
             info.rootNodes == texts(doc.rootNodes),
         "pipeline record differs from the document");
  expect(info.nodes.size() == doc.nodes.items.size() &&
             info.linkages.size() == doc.linkages.items.size(),
         "pipeline records and entries differ in number");
  auto record = info.nodes.begin();
  for (const Nodes& entry : doc.nodes.items)
    checkNodeRecord(*record++, entry);
  auto link = info.linkages.begin();
  for (const Linkage& entry : doc.linkages.items) {
    expect(link->from_name == entry.from.name && link->from_port == entry.from.port &&
               link->to_name == entry.to.name && link->to_port == entry.to.port,
           "link record differs from the entry");
    ++link;
  }
}

void checkSession(mox::DummyParser& parser, const std::string& path, const std::string& written) {
  mox::session_info_t info;
  parser.parseSessionFromFile(path, info);
  const session& doc = parser.sessionDoc.session_;
  expect(parser.sessionDoc.ToJson() == written, kBoundOtherwise);
  expect(info.name == doc.name && info.facing == doc.usecase_.facing &&
             info.pipeline == texts(doc.pipeline),
         "session record differs from the document");
  expect(info.stream_list.size() == doc.usecase_.stream_list_.items.size(),
         "stream records and entries differ in number");
  auto stream = info.stream_list.begin();
  for (const stream_list& entry : doc.usecase_.stream_list_.items) {
    expect(stream->max_width == entry.max_width && stream->max_height == entry.max_height &&
               stream->formats.size() <= entry.formats.items.size(),
           "stream record differs from the entry");
    ++stream;
  }
}

void checkPlugin(mox::DummyParser& parser, const std::string& path, const std::string& written) {
  mox::plugin_info_t info;
  parser.parsePluginFromFile(path, info);
  const Plugin& doc = parser.pluginDoc.Plugin_;
  expect(parser.pluginDoc.ToJson() == written, kBoundOtherwise);
  expect(info.id == doc.id && info.Plugin_list.size() == doc.usecase.Plugin_list_.items.size(),
         "plugin record differs from the document");
  auto record = info.Plugin_list.begin();
  for (const Plugin_list& entry : doc.usecase.Plugin_list_.items) {
    expect(record->name == entry.name && record->bufType == entry.bufType &&
               record->dst_port == entry.dst_port &&
               record->plugin_nodes == texts(entry.plugin_nodes),
           "plugin case record differs from the entry");
    ++record;
  }
}

void checkTarget(mox::DummyParser& parser, const std::string& path, const std::string& written) {
  mox::target_info_t info;
  parser.parseTargetFromFile(path, info);
  const Target& doc = parser.targetDoc;
  expect(parser.targetDoc.ToJson() == written, kBoundOtherwise);
  expect(info.id == doc.id && info.TargetList.size() == doc.usecase.TargetList_.items.size(),
         "target record differs from the document");
  auto record = info.TargetList.begin();
  for (const TargetList& entry : doc.usecase.TargetList_.items) {
    expect(record->name == entry.name && record->value == entry.value,
           "target list record differs from the entry");
    ++record;
  }
}

// Every property that property control may write.
const std::set<std::string>& ownedProperties() {
  static const std::set<std::string> keys = {
      "persist.vendor.cam.moxbypass.all",
      "persist.vendor.cam.moxbypass",
      "persist.vendor.cam.scene.bypass",
      "persist.vendor.cam.mlog.loglevel",
      "persist.vendor.cam.plog.off",
      "persist.vendor.cam.plog.ConfigurationManager",
      "persist.vendor.cam.plog.CameraSession",
      "persist.vendor.cam.plog.Node",
      "persist.vendor.cam.plog.PipelineContext",
      "persist.vendor.cam.plog.bufferPool",
      "persist.vendor.cam.plog.bufferManager",
      "persist.vendor.cam.isp.af.bypass",
      "persist.vendor.cam.ip.OpticsZoom",
      "persist.vendor.cam.multi.camera.enable",
      "persist.vendor.cam.id",
      "debug.isp.awb.bypass",
      "persist.vendor.fdtop.fdv3",
      "persist.vendor.camera.bypass.pdaf",
      "persist.sys.camera.idlesleep",
  };
  return keys;
}

void checkPropertyWrites(const char* operation) {
  for (const moxprop::Write& write : moxprop::journal())
    expect(ownedProperties().count(write.key) != 0, operation, "wrote " + write.key);
}

std::vector<std::string> journalTexts() {
  std::vector<std::string> out;
  for (const moxprop::Write& write : moxprop::journal())
    out.push_back(write.key + "=" + write.value);
  return out;
}

// The writes that applying the bound document must make: node bypass control
// with the type of every enabled entry when one of them is "total_enable",
// then each log entry, and under each whose moxlogoff is 0 every framework
// log entry; disabled entries write nothing.
std::vector<std::string> writesOfTheRules(const Priorityroot& doc) {
  moxprop::load({});
  std::vector<std::string> names;
  bool nodeBypass = false;
  for (const bypass_list& entry : doc.priority_.nodes_.bypass_list_.items)
    if (entry.enable != 0) {
      names.push_back(entry.type);
      nodeBypass = nodeBypass || entry.type == "total_enable";
    }
  if (nodeBypass)
    mox::IPriority::Priority_node(names.data(), static_cast<int>(names.size()));
  const loglevel& levels = doc.priority_.loglevel_;
  for (const log_list& entry : levels.log_list_.items) {
    if (entry.enable != 0)
      mox::IPriority::Priority_log(entry.hal, entry.oem, entry.MW_PM, entry.sensor, entry.trA_ctrl,
                                   entry.arithmetic_, entry.moxlogoff);
    if (entry.moxlogoff == 0)
      for (const moxlog_list& framework : levels.moxlog_list_.items)
        if (framework.enable != 0)
          mox::IPriority::Priority_moxlog(framework.ConfigurationManager, framework.CameraSession,
                                          framework.Node, framework.PipelineContext,
                                          framework.bufferPool, framework.bufferManager);
  }
  return journalTexts();
}

void checkPriority(mox::DummyParser& parser, const std::string& path, const std::string& written) {
  moxprop::load({});
  mox::priority_info_t info;
  parser.parsePriorityFromFile(path, info);
  expect(parser.priorityDoc.ToJson() == written, kBoundOtherwise);
  checkPropertyWrites("the property-control file wrote a property that is not the library's");
  const std::vector<std::string> made = journalTexts();
  expect(made == writesOfTheRules(parser.priorityDoc),
         "the property-control file wrote other than its bound entries give");

  // The framework switches the modes of the "performance" section itself;
  // do so with whatever the file bound.
  moxprop::load({});
  for (const test_list& mode : parser.priorityDoc.priority_.performance_.test_list_.items)
    mox::IPriority::Priority_performance(mode.type, mode.enable);
  checkPropertyWrites("a performance mode wrote a property that is not the library's");
  moxprop::load({});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  moxlog::setSink(&checkLogLine, nullptr);
  moxlog::setThreshold(5);
  moxprop::load({});
  scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both the file reader and the JSON reader stop at the first NUL byte.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text(bytes.c_str());
  const bool valid = mox::checkJsonText(bytes).ok();

  const std::string nodesText = bindAndWrite<NodesRoot>(bytes, valid);
  const std::string pipelineText = bindAndWrite<Pipelie>(bytes, valid);
  const std::string sessionText = bindAndWrite<sessionroot>(bytes, valid);
  const std::string pluginText = bindAndWrite<pluginRoot>(bytes, valid);
  const std::string targetText = bindAndWrite<Target>(bytes, valid);
  const std::string priorityText = bindAndWrite<Priorityroot>(bytes, valid);

  // The second pass parses the same file again with the same parser: what
  // each document empties first and what it keeps must give the same
  // document again.
  const std::string& path = scratch().write(data, size);
  mox::DummyParser parser;
  for (int pass = 0; pass < 2; ++pass) {
    checkNodes(parser, path, nodesText);
    checkPipeline(parser, path, pipelineText);
    checkSession(parser, path, sessionText);
    checkPlugin(parser, path, pluginText);
    checkTarget(parser, path, targetText);
    checkPriority(parser, path, priorityText);
  }
  expect(parser.jsonString == text, "the file reader returned other than the text up to its NUL");
  return 0;
}
