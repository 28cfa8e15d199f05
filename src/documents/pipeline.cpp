/*
 * Binds a pipeline document's keys and copies the bound document into the caller's record, by one
 * of two roads. One converts the whole document after binding; the other finishes a record whose
 * nodes were largely converted in batches during binding. Both share the helpers for texts,
 * linkages and log lines. Texts and root nodes replace what the record held, while nodes and
 * linkages are appended to it.
 */
#include "moxparser/pipeline.h"

#include "documents/conversions.h"
#include "platform/log.h"
#include "json/schema_table.h"

// One key of each table a line.
// clang-format off
MOX_DEFINE_SCHEMA(DirectionAttr,
                  MOX_FIELD("name", name),
                  MOX_FIELD("port", port))

MOX_DEFINE_SCHEMA(Linkage,
                  MOX_FIELD("from", from),
                  MOX_FIELD("to", to))

// The writer puts "rootNodes" before "nodes", unlike the member order.
MOX_DEFINE_SCHEMA(Pipelie,
                  MOX_FIELD("DataLicense", DataLicense),
                  MOX_FIELD("DataCopyright", DataCopyright),
                  MOX_FIELD("name", name),
                  MOX_FIELD("stream", stream),
                  MOX_EMPTIED_FIELD("rootNodes", rootNodes),
                  MOX_EMPTIED_FIELD("nodes", nodes),
                  MOX_EMPTIED_FIELD("linkages", linkages))
// clang-format on

template class JsonArray<Linkage>;

namespace mox {

namespace {

void logConverted(const node_info_t& node, std::size_t entryInputs) {
  MOX_LOG_AS("parsePipelineFromFile", log::kParserTag, 5, "pipe %s node size %d %d",
             node.id.c_str(), static_cast<int>(node.inputs.size()), static_cast<int>(entryInputs));
}

void convertTexts(const Pipelie& doc, pipeline_info_t& info) {
  info.name = doc.name;
  info.stream = doc.stream;
  info.rootNodes.assign(doc.rootNodes.items.begin(), doc.rootNodes.items.end());
}

// The braces fill the link record by position, so their order must follow its members. Both
// callers make room for the links first.
void convertLinkages(const Pipelie& doc, pipeline_info_t& info) {
  for (const Linkage& link : doc.linkages.items)
    info.linkages.push_back({link.from.name, link.from.port, link.to.name, link.to.port});
}

} // namespace

void convertDocument(Pipelie& doc, pipeline_info_t& info) {
  convertTexts(doc, info);
  reserveMore(info.nodes, doc.nodes.items.size());
  reserveMore(info.linkages, doc.linkages.items.size());
  for (const Nodes& entry : doc.nodes.items) {
    // The reference is used up within this turn, since a later append to the vector may invalidate
    // it.
    node_info_t& node = info.nodes.emplace_back();
    fillNodeInfo(entry, node);
    logConverted(node, entry.inputs.items.size());
  }
  convertLinkages(doc, info);
}

void PipelineAsBound::finish() {
  // This must come before the log loop, which runs to the end of the node list. Only full batches
  // of 16 are converted during binding, so 35 entries leave 3 waiting here.
  records_.convertRest();
  convertTexts(doc_, info_);
  reserveMore(info_.linkages, doc_.linkages.items.size());
  // A record's inputs and id are copies of its entry's: the entry need not
  // be read again.
  for (std::size_t i = records_.from(); i < info_.nodes.size(); ++i)
    logConverted(info_.nodes[i], info_.nodes[i].inputs.size());
  convertLinkages(doc_, info_);
}

} // namespace mox
