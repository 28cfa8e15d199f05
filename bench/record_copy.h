#pragma once

// The copy of a parsed DOM into the library's records, the same for every
// JSON library that the benchmarks compare, with the library's rules (the low
// 8 bits of the versions, a value of the wrong type skipped). Written as a
// careful user would: every list reserved at its final size, every record
// filled where it will stay (no temporary moved in), every text assigned
// from the DOM's own characters without an intermediate string. Each reader
// says how its DOM is asked through a struct Dom with:
//   using Value;
//   static const Value* member(const Value&, const char* key);   // or null
//   static bool isObject(const Value&), isArray(...), isString(...), isInteger(...);
//   static void assign(const Value& text, std::string& out);
//   static int64_t integer(const Value&);
//   static <range> elements(const Value& array);
//   static std::size_t count(const Value& array);
//   static void tree(const Value&, mox::parser_data_t&);         // a "priv" block

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <moxparser/records.h>

namespace moxbench {

template <class Dom>
void assignText(const typename Dom::Value& object, const char* key, std::string& out) {
  const auto* found = Dom::member(object, key);
  if (found != nullptr && Dom::isString(*found))
    Dom::assign(*found, out);
}

template <class Dom> uint8_t lowByteOf(const typename Dom::Value& object, const char* key) {
  const auto* found = Dom::member(object, key);
  return found != nullptr && Dom::isInteger(*found) ? static_cast<uint8_t>(Dom::integer(*found))
                                                    : 0;
}

// The elements of the array under key (each text, or empty for another
// value) appended to out.
template <class Dom>
void assignTexts(const typename Dom::Value& object, const char* key,
                 std::vector<std::string>& out) {
  const auto* found = Dom::member(object, key);
  if (found == nullptr || !Dom::isArray(*found))
    return;
  out.reserve(out.size() + Dom::count(*found));
  for (const auto& element : Dom::elements(*found)) {
    std::string& text = out.emplace_back();
    if (Dom::isString(element))
      Dom::assign(element, text);
  }
}

template <class Dom> void nodeRecord(const typename Dom::Value& entry, mox::node_info_t& info) {
  if (!Dom::isObject(entry))
    return;
  assignText<Dom>(entry, "type", info.type);
  assignText<Dom>(entry, "id", info.id);
  assignText<Dom>(entry, "vendor", info.vendor);
  info.node_major = lowByteOf<Dom>(entry, "node_major");
  info.node_minor = lowByteOf<Dom>(entry, "node_minor");
  info.data_major = lowByteOf<Dom>(entry, "data_major");
  info.data_minor = lowByteOf<Dom>(entry, "data_minor");
  assignTexts<Dom>(entry, "inputs", info.inputs);
  assignTexts<Dom>(entry, "outputs", info.outputs);
  if (const auto* priv = Dom::member(entry, "priv"))
    Dom::tree(*priv, info.priv);
}

// The "nodes" of a root object, appended to out.
template <class Dom>
void nodeRecords(const typename Dom::Value& root, std::vector<mox::node_info_t>& out) {
  const auto* found = Dom::member(root, "nodes");
  if (found == nullptr || !Dom::isArray(*found))
    return;
  out.reserve(out.size() + Dom::count(*found));
  for (const auto& entry : Dom::elements(*found))
    nodeRecord<Dom>(entry, out.emplace_back());
}

// A pipeline root object (already known to be an object) into out.
template <class Dom>
void pipelineRecord(const typename Dom::Value& root, mox::pipeline_info_t& out) {
  assignText<Dom>(root, "name", out.name);
  assignText<Dom>(root, "stream", out.stream);
  assignTexts<Dom>(root, "rootNodes", out.rootNodes);
  nodeRecords<Dom>(root, out.nodes);
  const auto* links = Dom::member(root, "linkages");
  if (links == nullptr || !Dom::isArray(*links))
    return;
  out.linkages.reserve(out.linkages.size() + Dom::count(*links));
  for (const auto& link : Dom::elements(*links)) {
    mox::link_info_t& info = out.linkages.emplace_back();
    auto end = [&](const char* key, std::string& name, std::string& port) {
      const auto* found = Dom::member(link, key);
      if (found != nullptr && Dom::isObject(*found)) {
        assignText<Dom>(*found, "name", name);
        assignText<Dom>(*found, "port", port);
      }
    };
    if (Dom::isObject(link)) {
      end("from", info.from_name, info.from_port);
      end("to", info.to_name, info.to_port);
    }
  }
}

// The library's codes for a stream's direction and formats; anything else
// gives no code (the library logs it).
inline int32_t directionCodeOf(std::string_view dir) {
  return dir == "output" ? mox::kStreamDirOutput
                         : (dir == "input" ? mox::kStreamDirInput : mox::kStreamDirUnknown);
}

inline bool formatCodeOf(std::string_view text, image_format_t& code) {
  static constexpr std::pair<std::string_view, image_format_t> kFormats[] = {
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
  assignText<Dom>(*session, "name", out.name);
  if (const auto* usecase = objectOf<Dom>(*session, "usecase")) {
    assignText<Dom>(*usecase, "facing", out.facing);
    const auto* streams = Dom::member(*usecase, "stream_list");
    if (streams != nullptr && Dom::isArray(*streams)) {
      out.stream_list.reserve(out.stream_list.size() + Dom::count(*streams));
      std::string text; // one buffer for every direction and format
      for (const auto& entry : Dom::elements(*streams)) {
        mox::stream_info_t& stream = out.stream_list.emplace_back();
        if (!Dom::isObject(entry))
          continue;
        text.clear();
        assignText<Dom>(entry, "dir", text);
        stream.dir = directionCodeOf(text);
        stream.max_width = int32Of<Dom>(entry, "max_width");
        stream.max_height = int32Of<Dom>(entry, "max_height");
        const auto* formats = Dom::member(entry, "formats");
        if (formats == nullptr || !Dom::isArray(*formats))
          continue;
        image_format_t code;
        for (const auto& format : Dom::elements(*formats)) {
          text.clear();
          if (Dom::isString(format))
            Dom::assign(format, text);
          if (formatCodeOf(text, code))
            stream.formats.insert(stream.formats.end(), code);
        }
      }
    }
  }
  assignTexts<Dom>(*session, "pipeline", out.pipeline);
}

// A plugin root object into out.
template <class Dom> void pluginRecord(const typename Dom::Value& root, mox::plugin_info_t& out) {
  const auto* plugin = objectOf<Dom>(root, "Plugin");
  if (plugin == nullptr)
    return;
  assignText<Dom>(*plugin, "id", out.id);
  const auto* usecase = objectOf<Dom>(*plugin, "usecase");
  const auto* list = usecase != nullptr ? Dom::member(*usecase, "Plugin_list") : nullptr;
  if (list == nullptr || !Dom::isArray(*list))
    return;
  out.Plugin_list.reserve(out.Plugin_list.size() + Dom::count(*list));
  for (const auto& entry : Dom::elements(*list)) {
    mox::pluginCase_info_t& info = out.Plugin_list.emplace_back();
    if (!Dom::isObject(entry))
      continue;
    assignText<Dom>(entry, "name", info.name);
    assignText<Dom>(entry, "type", info.type);
    assignText<Dom>(entry, "pipetype", info.pipetype);
    info.bufType = int32Of<Dom>(entry, "bufType");
    info.need_return = int32Of<Dom>(entry, "need_return");
    info.copy_num = int32Of<Dom>(entry, "copy_num");
    assignText<Dom>(entry, "src_node", info.src_node);
    assignText<Dom>(entry, "dst_node", info.dst_node);
    assignText<Dom>(entry, "dst_port", info.dst_port);
    assignTexts<Dom>(entry, "plugin_nodes", info.plugin_nodes);
  }
}

// A target root object into out.
template <class Dom> void targetRecord(const typename Dom::Value& root, mox::target_info_t& out) {
  assignText<Dom>(root, "id", out.id);
  const auto* usecase = objectOf<Dom>(root, "usecase");
  const auto* list = usecase != nullptr ? Dom::member(*usecase, "TargetList") : nullptr;
  if (list == nullptr || !Dom::isArray(*list))
    return;
  out.TargetList.reserve(out.TargetList.size() + Dom::count(*list));
  for (const auto& entry : Dom::elements(*list)) {
    mox::targetlist_info_t& info = out.TargetList.emplace_back();
    if (Dom::isObject(entry)) {
      assignText<Dom>(entry, "name", info.name);
      assignText<Dom>(entry, "value", info.value);
    }
  }
}

} // namespace moxbench
