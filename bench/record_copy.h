#pragma once

// The copy of a parsed DOM into the library's records, the same for every
// JSON library that the benchmarks compare, with the library's rules (the low
// 8 bits of the versions, a value of the wrong type skipped). Each reader
// says how its DOM is asked through a struct Dom with:
//   using Value;
//   static const Value* member(const Value&, const char* key);   // or null
//   static bool isObject(const Value&), isArray(...), isString(...), isInteger(...);
//   static std::string string(const Value&);
//   static int64_t integer(const Value&);
//   static <range> elements(const Value& array);
//   static void tree(const Value&, mox::parser_data_t&);         // a "priv" block

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <moxparser/records.h>

namespace moxbench {

template <class Dom> std::string textOf(const typename Dom::Value& object, const char* key) {
  const auto* found = Dom::member(object, key);
  return found != nullptr && Dom::isString(*found) ? Dom::string(*found) : std::string();
}

template <class Dom> uint8_t lowByteOf(const typename Dom::Value& object, const char* key) {
  const auto* found = Dom::member(object, key);
  return found != nullptr && Dom::isInteger(*found) ? static_cast<uint8_t>(Dom::integer(*found))
                                                    : 0;
}

template <class Dom>
std::vector<std::string> textsOf(const typename Dom::Value& object, const char* key) {
  std::vector<std::string> out;
  const auto* found = Dom::member(object, key);
  if (found == nullptr || !Dom::isArray(*found))
    return out;
  for (const auto& element : Dom::elements(*found))
    out.push_back(Dom::isString(element) ? Dom::string(element) : std::string());
  return out;
}

template <class Dom> mox::node_info_t nodeRecord(const typename Dom::Value& entry) {
  mox::node_info_t info;
  if (!Dom::isObject(entry))
    return info;
  info.type = textOf<Dom>(entry, "type");
  info.id = textOf<Dom>(entry, "id");
  info.vendor = textOf<Dom>(entry, "vendor");
  info.node_major = lowByteOf<Dom>(entry, "node_major");
  info.node_minor = lowByteOf<Dom>(entry, "node_minor");
  info.data_major = lowByteOf<Dom>(entry, "data_major");
  info.data_minor = lowByteOf<Dom>(entry, "data_minor");
  info.inputs = textsOf<Dom>(entry, "inputs");
  info.outputs = textsOf<Dom>(entry, "outputs");
  if (const auto* priv = Dom::member(entry, "priv"))
    Dom::tree(*priv, info.priv);
  return info;
}

// The "nodes" of a root object, appended to out.
template <class Dom>
void nodeRecords(const typename Dom::Value& root, std::vector<mox::node_info_t>& out) {
  const auto* found = Dom::member(root, "nodes");
  if (found == nullptr || !Dom::isArray(*found))
    return;
  for (const auto& entry : Dom::elements(*found))
    out.push_back(nodeRecord<Dom>(entry));
}

// A pipeline root object (already known to be an object) into out.
template <class Dom>
void pipelineRecord(const typename Dom::Value& root, mox::pipeline_info_t& out) {
  out.name = textOf<Dom>(root, "name");
  out.stream = textOf<Dom>(root, "stream");
  out.rootNodes = textsOf<Dom>(root, "rootNodes");
  nodeRecords<Dom>(root, out.nodes);
  const auto* links = Dom::member(root, "linkages");
  if (links == nullptr || !Dom::isArray(*links))
    return;
  for (const auto& link : Dom::elements(*links)) {
    mox::link_info_t info;
    auto end = [&](const char* key, std::string& name, std::string& port) {
      const auto* found = Dom::member(link, key);
      if (found != nullptr && Dom::isObject(*found)) {
        name = textOf<Dom>(*found, "name");
        port = textOf<Dom>(*found, "port");
      }
    };
    if (Dom::isObject(link)) {
      end("from", info.from_name, info.from_port);
      end("to", info.to_name, info.to_port);
    }
    out.linkages.push_back(std::move(info));
  }
}

} // namespace moxbench

namespace moxbench {

// The library's codes for a stream's direction and formats; anything else
// gives no code (the library logs it).
inline int32_t directionCodeOf(const std::string& dir) {
  return dir == "output" ? mox::kStreamDirOutput
                         : (dir == "input" ? mox::kStreamDirInput : mox::kStreamDirUnknown);
}

inline bool formatCodeOf(const std::string& text, image_format_t& code) {
  static const std::pair<const char*, image_format_t> kFormats[] = {
      {"NV12", IMAGE_FORMAT_NV12},
      {"NV12_VIDEO", IMAGE_FORMAT_NV12_VIDEO},
      {"JPEG", IMAGE_FORMAT_JPEG},
      {"RAW", IMAGE_FORMAT_RAW},
      {"RAW_VIDEO", IMAGE_FORMAT_RAW_VIDEO}};
  for (const auto& [name, value] : kFormats)
    if (text == name) {
      code = value;
      return true;
    }
  return false;
}

template <class Dom> int32_t int32Of(const typename Dom::Value& object, const char* key) {
  const auto* found = Dom::member(object, key);
  return found != nullptr && Dom::isInteger(*found) ? static_cast<int32_t>(Dom::integer(*found))
                                                    : 0;
}

template <class Dom>
const typename Dom::Value* objectOf(const typename Dom::Value& v, const char* key) {
  const auto* found = Dom::member(v, key);
  return found != nullptr && Dom::isObject(*found) ? found : nullptr;
}

// A session root object into out.
template <class Dom> void sessionRecord(const typename Dom::Value& root, mox::session_info_t& out) {
  const auto* session = objectOf<Dom>(root, "session");
  if (session == nullptr)
    return;
  out.name = textOf<Dom>(*session, "name");
  if (const auto* usecase = objectOf<Dom>(*session, "usecase")) {
    out.facing = textOf<Dom>(*usecase, "facing");
    const auto* streams = Dom::member(*usecase, "stream_list");
    if (streams != nullptr && Dom::isArray(*streams)) {
      for (const auto& entry : Dom::elements(*streams)) {
        mox::stream_info_t stream;
        if (Dom::isObject(entry)) {
          stream.dir = directionCodeOf(textOf<Dom>(entry, "dir"));
          stream.max_width = int32Of<Dom>(entry, "max_width");
          stream.max_height = int32Of<Dom>(entry, "max_height");
          image_format_t code;
          for (const std::string& text : textsOf<Dom>(entry, "formats"))
            if (formatCodeOf(text, code))
              stream.formats.insert(code);
        }
        out.stream_list.push_back(std::move(stream));
      }
    }
  }
  out.pipeline = textsOf<Dom>(*session, "pipeline");
}

// A plugin root object into out.
template <class Dom> void pluginRecord(const typename Dom::Value& root, mox::plugin_info_t& out) {
  const auto* plugin = objectOf<Dom>(root, "Plugin");
  if (plugin == nullptr)
    return;
  out.id = textOf<Dom>(*plugin, "id");
  const auto* usecase = objectOf<Dom>(*plugin, "usecase");
  const auto* list = usecase != nullptr ? Dom::member(*usecase, "Plugin_list") : nullptr;
  if (list == nullptr || !Dom::isArray(*list))
    return;
  for (const auto& entry : Dom::elements(*list)) {
    mox::pluginCase_info_t info;
    if (Dom::isObject(entry)) {
      info.name = textOf<Dom>(entry, "name");
      info.type = textOf<Dom>(entry, "type");
      info.pipetype = textOf<Dom>(entry, "pipetype");
      info.bufType = int32Of<Dom>(entry, "bufType");
      info.need_return = int32Of<Dom>(entry, "need_return");
      info.copy_num = int32Of<Dom>(entry, "copy_num");
      info.src_node = textOf<Dom>(entry, "src_node");
      info.dst_node = textOf<Dom>(entry, "dst_node");
      info.dst_port = textOf<Dom>(entry, "dst_port");
      info.plugin_nodes = textsOf<Dom>(entry, "plugin_nodes");
    }
    out.Plugin_list.push_back(std::move(info));
  }
}

// A target root object into out.
template <class Dom> void targetRecord(const typename Dom::Value& root, mox::target_info_t& out) {
  out.id = textOf<Dom>(root, "id");
  const auto* usecase = objectOf<Dom>(root, "usecase");
  const auto* list = usecase != nullptr ? Dom::member(*usecase, "TargetList") : nullptr;
  if (list == nullptr || !Dom::isArray(*list))
    return;
  for (const auto& entry : Dom::elements(*list)) {
    mox::targetlist_info_t info;
    if (Dom::isObject(entry)) {
      info.name = textOf<Dom>(entry, "name");
      info.value = textOf<Dom>(entry, "value");
    }
    out.TargetList.push_back(std::move(info));
  }
}

} // namespace moxbench
