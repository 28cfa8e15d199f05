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
