#pragma once

// How the bound document of each file kind becomes the caller's record, each
// in that kind's own unit. What a parse empties before binding is marked in
// the kind's tables (MOX_EMPTIED_FIELD).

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

// A record with lists or trees is built where it stays, at the end of the
// caller's list: one built aside and moved in costs the move of every member
// and the destruction of the emptied one, per entry. A record of texts alone
// (a link, a target) is still built aside from copies of its texts: copying
// makes each text at its size at once, and assigning into a default record
// measured no faster (slower for targets).

// What makeNodeInfo(entry) returns, into info (a default record).
void fillNodeInfo(const Nodes& entry, node_info_t& info);

void convertDocument(NodesRoot& doc, std::vector<node_info_t>& nodeList);

void convertDocument(Pipelie& doc, pipeline_info_t& info);

void convertDocument(sessionroot& doc, session_info_t& info);

void convertDocument(pluginRoot& doc, plugin_info_t& info);

void convertDocument(Target& doc, target_info_t& info);

// The property-control file fills no record: it is applied through property
// control, and info is left untouched.
void convertDocument(Priorityroot& doc, priority_info_t& info);

} // namespace mox
