#pragma once

// The records that the parse operations fill. They are plain values owned by
// the caller; the library keeps no reference to them after a call.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Image formats of a session stream.
enum image_format_t : int32_t {
  IMAGE_FORMAT_NV12 = 2,
  IMAGE_FORMAT_NV12_VIDEO = 3,
  IMAGE_FORMAT_JPEG = 4,
  IMAGE_FORMAT_RAW = 5,
  IMAGE_FORMAT_RAW_VIDEO = 6,
};

namespace mox {

// A node's private block as a typed value tree. It has no type tag: binding a
// JSON value sets only the field of that value's kind.
struct parser_data_t {
  int64_t int_value = 0;
  double double_value = 0.0;
  bool bool_value = false;
  std::string string_value;
  std::vector<parser_data_t> array;
  std::map<std::string, parser_data_t> object;
};

inline bool operator==(const parser_data_t& a, const parser_data_t& b) {
  return a.int_value == b.int_value && a.double_value == b.double_value &&
         a.bool_value == b.bool_value && a.string_value == b.string_value && a.array == b.array &&
         a.object == b.object;
}
inline bool operator!=(const parser_data_t& a, const parser_data_t& b) { return !(a == b); }

struct node_info_t {
  std::string type;
  std::string id;
  std::string vendor;
  uint8_t node_major = 0; // the low 8 bits of the file's integer
  uint8_t node_minor = 0;
  uint8_t data_major = 0;
  uint8_t data_minor = 0;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  parser_data_t priv;
};

struct link_info_t {
  std::string from_name;
  std::string from_port;
  std::string to_name;
  std::string to_port;
};

struct pipeline_info_t {
  std::string name;
  std::string stream;
  std::vector<std::string> rootNodes;
  std::vector<node_info_t> nodes;
  std::vector<link_info_t> linkages;
};

// Direction codes of a stream. "input" shares the code of "output": the
// framework that reads these records tells the two apart by other means.
inline constexpr int32_t kStreamDirUnknown = 0;
inline constexpr int32_t kStreamDirOutput = 1;
inline constexpr int32_t kStreamDirInput = 1;

struct stream_info_t {
  int32_t dir = kStreamDirUnknown;
  int32_t max_width = 0;
  int32_t max_height = 0;
  std::set<image_format_t> formats;
};

struct session_info_t {
  std::string name;
  std::string facing;
  std::vector<stream_info_t> stream_list;
  std::vector<std::string> pipeline;
};

struct pluginCase_info_t {
  std::string name;
  std::string type;
  std::string pipetype;
  int32_t bufType = 0;
  int32_t need_return = 0;
  int32_t copy_num = 0;
  std::string src_node;
  std::string dst_node;
  std::string dst_port;
  std::vector<std::string> plugin_nodes;
};

struct plugin_info_t {
  std::string id;
  std::vector<pluginCase_info_t> Plugin_list;
};

struct targetlist_info_t {
  std::string name;
  std::string value;
};

struct target_info_t {
  std::string id;
  std::vector<targetlist_info_t> TargetList;
};

// Parsing a property-control file fills no record; this one is left as passed.
struct priority_info_t {};

} // namespace mox
