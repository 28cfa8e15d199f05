/*
 * Overloads of same() compare two records exactly and answer with a single bool, without saying
 * which field differs. Overloads for records that hold lists hand those lists to the vector
 * template, which calls the overload for the element type. List order counts. Fields are named by
 * hand, so a field added to a record goes unnoticed until it is added here too.
 */
#pragma once

// Field-by-field equality of the records the parse operations fill, for the
// programs that compare two ways of filling them (the differential fuzzer,
// the benchmarks' check of every reader before timing).

#include <cstddef>
#include <vector>

#include "moxparser/records.h"

namespace moxtest {

inline bool same(const mox::node_info_t& a, const mox::node_info_t& b) {
  return a.type == b.type && a.id == b.id && a.vendor == b.vendor && a.node_major == b.node_major &&
         a.node_minor == b.node_minor && a.data_major == b.data_major &&
         a.data_minor == b.data_minor && a.inputs == b.inputs && a.outputs == b.outputs &&
         a.priv == b.priv;
}
inline bool same(const mox::link_info_t& a, const mox::link_info_t& b) {
  return a.from_name == b.from_name && a.from_port == b.from_port && a.to_name == b.to_name &&
         a.to_port == b.to_port;
}
// formats is a set, so the order in which the texts stood in the file makes no difference.
inline bool same(const mox::stream_info_t& a, const mox::stream_info_t& b) {
  return a.dir == b.dir && a.max_width == b.max_width && a.max_height == b.max_height &&
         a.formats == b.formats;
}
inline bool same(const mox::pluginCase_info_t& a, const mox::pluginCase_info_t& b) {
  return a.name == b.name && a.type == b.type && a.pipetype == b.pipetype &&
         a.bufType == b.bufType && a.need_return == b.need_return && a.copy_num == b.copy_num &&
         a.src_node == b.src_node && a.dst_node == b.dst_node && a.dst_port == b.dst_port &&
         a.plugin_nodes == b.plugin_nodes;
}
inline bool same(const mox::targetlist_info_t& a, const mox::targetlist_info_t& b) {
  return a.name == b.name && a.value == b.value;
}
// The element overloads have to stay above this template. The records live in namespace mox, so
// argument-dependent lookup does not search moxtest, and an overload declared further down would
// not be found.
template <class T> bool same(const std::vector<T>& a, const std::vector<T>& b) {
  // Must come first, as the loop indexes b by the size of a. Two empty lists are the same.
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i]))
      return false;
  return true;
}
inline bool same(const mox::pipeline_info_t& a, const mox::pipeline_info_t& b) {
  return a.name == b.name && a.stream == b.stream && a.rootNodes == b.rootNodes &&
         same(a.nodes, b.nodes) && same(a.linkages, b.linkages);
}
inline bool same(const mox::session_info_t& a, const mox::session_info_t& b) {
  return a.name == b.name && a.facing == b.facing && same(a.stream_list, b.stream_list) &&
         a.pipeline == b.pipeline;
}
inline bool same(const mox::plugin_info_t& a, const mox::plugin_info_t& b) {
  return a.id == b.id && same(a.Plugin_list, b.Plugin_list);
}
inline bool same(const mox::target_info_t& a, const mox::target_info_t& b) {
  return a.id == b.id && same(a.TargetList, b.TargetList);
}
// Reads neither argument, so any two priority records count as equal.
inline bool same(const mox::priority_info_t&, const mox::priority_info_t&) { return true; }

} // namespace moxtest
