/*
 * Binds the property-control document and applies it as calls on property control instead of
 * filling a record. Enabled bypass names are gathered first and handed over in one call; log
 * levels are then sent entry by entry. The helpers keep no state between them, so what is applied
 * depends on the document alone.
 */
#include "moxparser/propctrl.h"

#include "documents/conversions.h"
#include "moxparser/ipriority.h"
#include "platform/log.h"
#include "propctrl/scene_table.h"
#include "json/schema_table.h"

// One key of each table a line.
// clang-format off
MOX_DEFINE_SCHEMA(support_list,
                  MOX_FIELD("type", type),
                  MOX_FIELD("enable", enable),
                  MOX_FIELD("vendor", vendor))

MOX_DEFINE_SCHEMA(arithmetic,
                  MOX_EMPTIED_FIELD("support_list", support_list_))

MOX_DEFINE_SCHEMA(bypass_list,
                  MOX_FIELD("type", type),
                  MOX_FIELD("port", port),
                  MOX_FIELD("enable", enable))

MOX_DEFINE_SCHEMA(nodes,
                  MOX_EMPTIED_FIELD("bypass_list", bypass_list_))

MOX_DEFINE_SCHEMA(log_list,
                  MOX_FIELD("hal", hal),
                  MOX_FIELD("oem", oem),
                  MOX_FIELD("MW_PM", MW_PM),
                  MOX_FIELD("sensor", sensor),
                  MOX_FIELD("trA_ctrl", trA_ctrl),
                  MOX_FIELD("arithmetic", arithmetic_),
                  MOX_FIELD("moxlogoff", moxlogoff),
                  MOX_FIELD("enable", enable))

MOX_DEFINE_SCHEMA(moxlog_list,
                  MOX_FIELD("ConfigurationManager", ConfigurationManager),
                  MOX_FIELD("CameraSession", CameraSession),
                  MOX_FIELD("Node", Node),
                  MOX_FIELD("PipelineContext", PipelineContext),
                  MOX_FIELD("bufferPool", bufferPool),
                  MOX_FIELD("bufferManager", bufferManager),
                  MOX_FIELD("enable", enable))

MOX_DEFINE_SCHEMA(loglevel,
                  MOX_EMPTIED_FIELD("log_list", log_list_),
                  MOX_EMPTIED_FIELD("moxlog_list", moxlog_list_))

MOX_DEFINE_SCHEMA(test_list,
                  MOX_FIELD("type", type),
                  MOX_FIELD("enable", enable))

MOX_DEFINE_SCHEMA(performance,
                  MOX_EMPTIED_FIELD("test_list", test_list_))

MOX_DEFINE_SCHEMA(priority,
                  MOX_EMPTIED_FIELD("name", name),
                  MOX_FIELD("arithmetic", arithmetic_),
                  MOX_FIELD("nodes", nodes_),
                  MOX_FIELD("loglevel", loglevel_),
                  MOX_FIELD("performance", performance_))

MOX_DEFINE_SCHEMA(Priorityroot,
                  MOX_FIELD("priority", priority_))
// clang-format on

template class JsonArray<support_list>;
template class JsonArray<bypass_list>;
template class JsonArray<log_list>;
template class JsonArray<moxlog_list>;
template class JsonArray<test_list>;

namespace mox {
namespace {

constexpr const char kOperation[] = "parsePriorityFromFile";

// Sends the names only if the total-enable name is among the enabled entries; otherwise no call is
// made, however many others are enabled. With A enabled, B disabled and the total-enable name
// enabled, the call gets two names: A and the total-enable name itself.
void applyNodeBypass(const ::nodes& section) {
  // Every enabled name reaches node bypass control, however many there are.
  std::vector<std::string> names;
  // The total-enable entry may stand anywhere in the list, so the call waits until the loop ends
  // and names on either side of it are included.
  bool bypassControl = false;
  for (const bypass_list& entry : section.bypass_list_.items) {
    if (entry.enable == 0)
      continue;
    names.push_back(entry.type);
    if (entry.type == vocabulary::kTotalEnableName) {
      MOX_LOG_AS(kOperation, log::kParserTag, 4, "node bypass ctrl is : %d", 1);
      bypassControl = true;
    }
  }
  if (bypassControl)
    IPriority::Priority_node(names.data(), static_cast<int>(names.size()));
}

// Walks the framework list once for each log entry that lets it through, not once for the file.
// Two log entries with moxlogoff 0 and three enabled framework entries make six framework calls,
// and an empty log list makes none.
void applyLogLevels(const ::loglevel& section) {
  for (const log_list& entry : section.log_list_.items) {
    MOX_LOG_AS(kOperation, log::kParserTag, 4, "loglevel enable %d", entry.enable);
    // Any value other than 0 enables the entry.
    if (entry.enable != 0)
      IPriority::Priority_log(entry.hal, entry.oem, entry.MW_PM, entry.sensor, entry.trA_ctrl,
                              entry.arithmetic_, entry.moxlogoff);
    // This test does not depend on enable: an entry with enable 0 and moxlogoff 0 sends no levels
    // of its own but still goes on to the framework list. A nonzero moxlogoff skips that list for
    // this entry alone.
    if (entry.moxlogoff != 0)
      continue;
    for (const moxlog_list& framework : section.moxlog_list_.items) {
      MOX_LOG_AS(kOperation, log::kParserTag, 4, "mox loglevel enable %d", framework.enable);
      if (framework.enable != 0)
        IPriority::Priority_moxlog(framework.ConfigurationManager, framework.CameraSession,
                                   framework.Node, framework.PipelineContext, framework.bufferPool,
                                   framework.bufferManager);
    }
  }
}

} // namespace

// The record parameter has no name because nothing is written to it; the effect lies wholly in the
// calls made by the two helpers.
void convertDocument(Priorityroot& doc, priority_info_t&) {
  // Node bypass is written in full before any log level.
  applyNodeBypass(doc.priority_.nodes_);
  applyLogLevels(doc.priority_.loglevel_);
}

} // namespace mox
