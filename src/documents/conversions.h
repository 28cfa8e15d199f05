#pragma once

// What each file kind does around the common parse: which members of its
// root document are emptied before a new file is bound, and how the bound
// document becomes the caller's record. One pair per file kind, each in that
// kind's own unit.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "moxparser/nodes.h"
#include "moxparser/pipeline.h"
#include "moxparser/plugin.h"
#include "moxparser/propctrl.h"
#include "moxparser/records.h"
#include "moxparser/session.h"
#include "moxparser/target.h"

namespace mox {

// Room for count more records at once; growing geometrically, so that many
// calls appending to one vector stay linear.
template <class T> void reserveMore(std::vector<T>& list, std::size_t count) {
  const std::size_t needed = list.size() + count;
  if (needed > list.capacity())
    list.reserve(std::max(needed, 2 * list.capacity()));
}

void prepareForParse(NodesRoot& doc);
void convertDocument(NodesRoot& doc, std::vector<node_info_t>& nodeList);

void prepareForParse(Pipelie& doc);
void convertDocument(Pipelie& doc, pipeline_info_t& info);

void prepareForParse(sessionroot& doc);
void convertDocument(sessionroot& doc, session_info_t& info);

void prepareForParse(pluginRoot& doc);
void convertDocument(pluginRoot& doc, plugin_info_t& info);

void prepareForParse(Target& doc);
void convertDocument(Target& doc, target_info_t& info);

// The property-control file fills no record: it is applied through property
// control, and info is left untouched.
void prepareForParse(Priorityroot& doc);
void convertDocument(Priorityroot& doc, priority_info_t& info);

} // namespace mox
