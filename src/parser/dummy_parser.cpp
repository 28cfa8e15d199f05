#include "moxparser/dummy_parser.h"

#include "documents/conversions.h"
#include "parser/parse_road.h"
#include "parser/read_file.h"
#include "platform/log.h"
#include "json/sax_binder.h"

namespace mox {
namespace {

bool domRoad = false;

// The road every parse operation takes: read the file whole, log its text,
// empty what the kind empties, bind, and convert into the caller's record.
// A file that cannot be read or is not JSON binds nothing; the conversion
// still runs, over what the document kept from its previous file.
template <class Document, class Record>
int parseFile(const char* operation, int traceLevel, const std::string& path,
              std::string& jsonString, Document& doc, Record& record) {
  if (&path == &jsonString)
    jsonString = readfile(path.c_str()); // the path is the text it replaces
  else
    detail::readfileInto(path.c_str(), jsonString);
  MOX_LOG_AS(operation, log::kParserTag, traceLevel, "readfile jsonstring %s", jsonString.c_str());
  if (domRoad) {
    prepareForParse(doc);
    JsonHelper::FromJson(&doc, jsonString);
  } else {
    // The emptied entries are kept aside for the new file to bind into, and
    // the text is bound straight from the reader, by the same table as
    // Document::ParseJson.
    detail::ReusableEntries reusable(doc, Document::schema());
    prepareForParse(doc);
    detail::bindJsonText(doc, Document::schema(), jsonString, &reusable);
  }
  convertDocument(doc, record);
  return 0;
}

} // namespace

void detail::bindThroughDom(bool on) { domRoad = on; }

DummyParser::DummyParser() = default;

DummyParser::~DummyParser() = default;

int DummyParser::parseDefaultNodesFromFile(const std::string& path,
                                           std::vector<node_info_t>& nodeList) {
  MOX_LOG(log::kParserTag, 3, "DefaultNodes %s", path.c_str());
  return parseFile(__func__, 4, path, jsonString, nodesDoc, nodeList);
}

int DummyParser::parsePipelineFromFile(const std::string& path, pipeline_info_t& info) {
  return parseFile(__func__, 4, path, jsonString, pipelineDoc, info);
}

int DummyParser::parseSessionFromFile(const std::string& path, session_info_t& info) {
  return parseFile(__func__, 5, path, jsonString, sessionDoc, info);
}

int DummyParser::parsePriorityFromFile(const std::string& path, priority_info_t& info) {
  return parseFile(__func__, 4, path, jsonString, priorityDoc, info);
}

int DummyParser::parsePluginFromFile(const std::string& path, plugin_info_t& info) {
  return parseFile(__func__, 5, path, jsonString, pluginDoc, info);
}

int DummyParser::parseTargetFromFile(const std::string& path, target_info_t& info) {
  return parseFile(__func__, 4, path, jsonString, targetDoc, info);
}

} // namespace mox
