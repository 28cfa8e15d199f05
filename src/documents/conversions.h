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
#include "json/schema_binder.h"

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

// The reader road converts the node entries of a large catalogue or
// pipeline into their records in small batches as they are bound (see
// detail::EntrySink), when it binds over a previous file's entries: the
// records copy nearly all of the document, which a large file has long
// pushed out of the caches by the time it is bound whole. Not when the
// document is bound fresh: its pieces would then be allocated between the
// records', and once the caller frees the records the document's are left
// scattered among the holes (a warm parse measured twice as slow so).
//
// The node records of one array as its entries are bound, at the end of
// list (room made for previous more first).
class NodeRecordsAsBound {
public:
  NodeRecordsAsBound(JsonArray<Nodes>& array, std::vector<node_info_t>& list, std::size_t previous);
  NodeRecordsAsBound(const NodeRecordsAsBound&) = delete;
  NodeRecordsAsBound& operator=(const NodeRecordsAsBound&) = delete;

  const detail::EntrySink& sink() const { return sink_; }
  // The whole file is bound: converts the entries that wait.
  void convertRest();
  // The first of this file's records in list.
  std::size_t from() const { return from_; }
  // The text was not JSON: the records made of it go.
  void drop();

private:
  // Up to this many entries wait, so that the binder's code and the copy's
  // take turns seldom enough to stay in the instruction cache.
  static constexpr std::size_t kBatch = 16;
  void convertPending();

  std::vector<node_info_t>& list_;
  const std::size_t from_;
  const detail::EntrySink sink_;
  const Nodes* pending_[kBatch] = {};
  std::size_t pendingCount_ = 0;
};

// A kind's conversion as its entries are bound: previousEntries() the count
// to bind over (reusable's); the sink tells it of the entries; finish() once
// the whole file is bound does the rest of what convertDocument does (its
// log lines after every line the binding logged); drop() when the text was
// not JSON.
class NodesAsBound {
public:
  static std::size_t previousEntries(const NodesRoot& doc,
                                     const detail::ReusableEntries& reusable) {
    return reusable.countOf(&doc.nodes);
  }
  NodesAsBound(NodesRoot& doc, std::vector<node_info_t>& nodeList, std::size_t previous)
      : records_(doc.nodes, nodeList, previous), list_(nodeList) {}
  const detail::EntrySink& sink() const { return records_.sink(); }
  void finish();
  void drop() { records_.drop(); }

private:
  NodeRecordsAsBound records_;
  std::vector<node_info_t>& list_;
};

class PipelineAsBound {
public:
  static std::size_t previousEntries(const Pipelie& doc, const detail::ReusableEntries& reusable) {
    return reusable.countOf(&doc.nodes);
  }
  PipelineAsBound(Pipelie& doc, pipeline_info_t& info, std::size_t previous)
      : records_(doc.nodes, info.nodes, previous), doc_(doc), info_(info) {}
  const detail::EntrySink& sink() const { return records_.sink(); }
  void finish();
  void drop() { records_.drop(); }

private:
  NodeRecordsAsBound records_;
  Pipelie& doc_;
  pipeline_info_t& info_;
};

// What converts Document's entries into Record as they are bound; void for
// the kinds converted whole.
template <class Document, class Record> struct AsBound { using type = void; };
template <> struct AsBound<NodesRoot, std::vector<node_info_t>> { using type = NodesAsBound; };
template <> struct AsBound<Pipelie, pipeline_info_t> { using type = PipelineAsBound; };

void convertDocument(Pipelie& doc, pipeline_info_t& info);

void convertDocument(sessionroot& doc, session_info_t& info);

void convertDocument(pluginRoot& doc, plugin_info_t& info);

void convertDocument(Target& doc, target_info_t& info);

// The property-control file fills no record: it is applied through property
// control, and info is left untouched.
void convertDocument(Priorityroot& doc, priority_info_t& info);

} // namespace mox
