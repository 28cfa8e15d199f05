#include "moxparser/dummy_parser.h"

#include <initializer_list>
#include <type_traits>

#include "documents/conversions.h"
#include "parser/parse_road.h"
#include "parser/read_file.h"
#include "platform/log.h"
#include "json/sax_binder.h"
#include "json/schema_table.h"

namespace mox {
namespace {

// The road every parse operation takes: read the file whole, log its text,
// empty what the kind's tables say a parse empties, bind on road, and convert into the caller's
// record. A file that cannot be read or is not JSON binds nothing; the
// conversion still runs, over what the document kept from its previous file.
template <class Document, class Record>
int parseFile(const char* operation, int traceLevel, const std::string& path,
              std::string& jsonString, Document& doc, Record& record, detail::Road road) {
  using Converter = typename AsBound<Document, Record>::type;
  detail::ReuseTurns* turns = road == detail::Road::Dom ? nullptr : &detail::ReuseTurns::of(&doc);
  const bool reuse = turns != nullptr && turns->reuseNow();
  if (turns != nullptr && !reuse) {
    // Reuse did not pay for the previous files: their entries and text are
    // freed before the new text is read, into storage of its own, as with a
    // fresh parser. The new text's allocation then finds the freed heap put
    // back together (glibc keeps small freed pieces apart until a large
    // request comes): the previous entries freed after the text was read
    // left the new file's entries to be carved out of scattered pieces, up
    // to four times a fresh parser's time on a 16 MiB session.
    detail::emptyForParse(doc, Document::schema());
    if (&path != &jsonString)
      std::string().swap(jsonString);
  }
  if (&path == &jsonString)
    jsonString = readfile(path.c_str()); // the path is the text it replaces
  else
    detail::readfileInto(path.c_str(), jsonString);
  MOX_LOG_AS(operation, log::kParserTag, traceLevel, "readfile jsonstring %s", jsonString.c_str());
  if (road == detail::Road::Dom) {
    detail::emptyForParse(doc, Document::schema());
    JsonHelper::FromJson(&doc, jsonString);
  } else if (reuse) {
    // The entries of the arrays to empty are kept aside for the new file to
    // bind into, and the text is bound straight from the reader, by the same
    // table as Document::ParseJson. The buffers outlive the spares, which
    // they list until the spares are freed.
    const std::size_t judgedSize = road == detail::Road::ReaderJudgedAsLarge  ? detail::kLargeText
                                   : road == detail::Road::ReaderJudgedAsHuge ? detail::kHugeText
                                                                              : jsonString.size();
    detail::BorrowedBuffers buffers;
    detail::ReusableEntries reusable(doc, Document::schema(), judgedSize, buffers->spares);
    detail::emptyForParse(doc, Document::schema());
    if constexpr (!std::is_void_v<Converter>) {
      // Only a large document outgrows the caches before it is converted;
      // a small one is converted whole, its code and data at hand.
      const std::size_t previous = Converter::previousEntries(doc, reusable);
      if (previous > 0 && judgedSize >= detail::kLargeText) {
        Converter converter(doc, record, previous);
        const bool bound = detail::bindJsonText(doc, Document::schema(), jsonString, *buffers,
                                                &reusable, &converter.sink());
        turns->reused(reusable.paid(), reusable.huge());
        if (bound) {
          converter.finish();
          return 0;
        }
        // A text that is not JSON bound nothing: its records go, and the
        // document it put back converts as a whole, as on every other road.
        converter.drop();
        convertDocument(doc, record);
        return 0;
      }
    }
    detail::bindJsonText(doc, Document::schema(), jsonString, *buffers, &reusable);
    turns->reused(reusable.paid(), reusable.huge());
  } else {
    detail::bindJsonText(doc, Document::schema(), jsonString); // emptied above
  }
  convertDocument(doc, record);
  return 0;
}

} // namespace

// Each operation logs as the DummyParser member that callers know it by.

int detail::parseDefaultNodesFromFile(DummyParser& parser, const std::string& path,
                                      std::vector<node_info_t>& nodeList, Road road) {
  constexpr const char kOperation[] = "parseDefaultNodesFromFile";
  MOX_LOG_AS(kOperation, log::kParserTag, 3, "DefaultNodes %s", path.c_str());
  return parseFile(kOperation, 4, path, parser.jsonString, parser.nodesDoc, nodeList, road);
}

int detail::parsePipelineFromFile(DummyParser& parser, const std::string& path,
                                  pipeline_info_t& info, Road road) {
  return parseFile("parsePipelineFromFile", 4, path, parser.jsonString, parser.pipelineDoc, info,
                   road);
}

int detail::parseSessionFromFile(DummyParser& parser, const std::string& path, session_info_t& info,
                                 Road road) {
  return parseFile("parseSessionFromFile", 5, path, parser.jsonString, parser.sessionDoc, info,
                   road);
}

int detail::parsePriorityFromFile(DummyParser& parser, const std::string& path,
                                  priority_info_t& info, Road road) {
  return parseFile("parsePriorityFromFile", 4, path, parser.jsonString, parser.priorityDoc, info,
                   road);
}

int detail::parsePluginFromFile(DummyParser& parser, const std::string& path, plugin_info_t& info,
                                Road road) {
  return parseFile("parsePluginFromFile", 5, path, parser.jsonString, parser.pluginDoc, info, road);
}

int detail::parseTargetFromFile(DummyParser& parser, const std::string& path, target_info_t& info,
                                Road road) {
  return parseFile("parseTargetFromFile", 4, path, parser.jsonString, parser.targetDoc, info, road);
}

DummyParser::DummyParser() = default;

// Its documents' turns go with them (see ReuseTurns::forget): a parser made
// later where this one was starts by reusing, as any new parser does. A
// parser ended on another thread than the one it parsed on leaves that
// thread's turns behind, until they age out.
DummyParser::~DummyParser() {
  for (const void* document :
       {static_cast<const void*>(&nodesDoc), static_cast<const void*>(&sessionDoc),
        static_cast<const void*>(&pipelineDoc), static_cast<const void*>(&pluginDoc),
        static_cast<const void*>(&targetDoc), static_cast<const void*>(&priorityDoc)})
    detail::ReuseTurns::forget(document);
}

int DummyParser::parseDefaultNodesFromFile(const std::string& path,
                                           std::vector<node_info_t>& nodeList) {
  return detail::parseDefaultNodesFromFile(*this, path, nodeList, detail::Road::Reader);
}

int DummyParser::parsePipelineFromFile(const std::string& path, pipeline_info_t& info) {
  return detail::parsePipelineFromFile(*this, path, info, detail::Road::Reader);
}

int DummyParser::parseSessionFromFile(const std::string& path, session_info_t& info) {
  return detail::parseSessionFromFile(*this, path, info, detail::Road::Reader);
}

int DummyParser::parsePriorityFromFile(const std::string& path, priority_info_t& info) {
  return detail::parsePriorityFromFile(*this, path, info, detail::Road::Reader);
}

int DummyParser::parsePluginFromFile(const std::string& path, plugin_info_t& info) {
  return detail::parsePluginFromFile(*this, path, info, detail::Road::Reader);
}

int DummyParser::parseTargetFromFile(const std::string& path, target_info_t& info) {
  return detail::parseTargetFromFile(*this, path, info, detail::Road::Reader);
}

} // namespace mox
