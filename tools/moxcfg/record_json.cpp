#include "record_json.h"

#include <cmath>
#include <cstring>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <moxparser/nodes.h>

namespace moxcfg {
namespace {

// rapidjson reads a number just past the largest double as infinity, which
// its writer refuses to write; the library writes such a value as 1.8e308,
// a number that reads back as infinity, and so does the tool.
class Out : public rapidjson::PrettyWriter<rapidjson::StringBuffer> {
public:
  using PrettyWriter::PrettyWriter;
  bool Double(double value) {
    if (std::isfinite(value))
      return PrettyWriter::Double(value);
    const char* text = value > 0 ? "1.8e308" : "-1.8e308";
    return RawValue(text, std::strlen(text), rapidjson::kNumberType);
  }
};

void text(Out& out, const std::string& value) {
  out.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void texts(Out& out, const std::vector<std::string>& values) {
  out.StartArray();
  for (const std::string& value : values)
    text(out, value);
  out.EndArray();
}

// The library writes a tree back as the value it came from (NodePriv); the
// tool only re-indents that text to fit the record around it. The text is
// read back as the library reads it (default flags), so each number shows the
// record's own value.
void tree(Out& out, const mox::parser_data_t& data) {
  NodePriv holder;
  holder.data = data;
  std::string compact = holder.ToJson();
  rapidjson::Document doc;
  doc.Parse(compact.c_str(), compact.size());
  if (doc.HasParseError())
    out.Null();
  else
    doc.Accept(out);
}

void node(Out& out, const mox::node_info_t& info) {
  out.StartObject();
  out.Key("type");
  text(out, info.type);
  out.Key("id");
  text(out, info.id);
  out.Key("vendor");
  text(out, info.vendor);
  out.Key("node_major");
  out.Uint(info.node_major);
  out.Key("node_minor");
  out.Uint(info.node_minor);
  out.Key("data_major");
  out.Uint(info.data_major);
  out.Key("data_minor");
  out.Uint(info.data_minor);
  out.Key("inputs");
  texts(out, info.inputs);
  out.Key("outputs");
  texts(out, info.outputs);
  out.Key("priv");
  tree(out, info.priv);
  out.EndObject();
}

void nodeList(Out& out, const std::vector<mox::node_info_t>& nodes) {
  out.StartArray();
  for (const mox::node_info_t& info : nodes)
    node(out, info);
  out.EndArray();
}

template <class Record, class Write> std::string written(const Record& record, Write write) {
  rapidjson::StringBuffer buffer;
  Out out(buffer);
  out.SetIndent(' ', 2);
  write(out, record);
  return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace

std::string toJson(const std::vector<mox::node_info_t>& nodes) { return written(nodes, nodeList); }

std::string toJson(const mox::pipeline_info_t& pipeline) {
  return written(pipeline, [](Out& out, const mox::pipeline_info_t& info) {
    out.StartObject();
    out.Key("name");
    text(out, info.name);
    out.Key("stream");
    text(out, info.stream);
    out.Key("rootNodes");
    texts(out, info.rootNodes);
    out.Key("nodes");
    nodeList(out, info.nodes);
    out.Key("linkages");
    out.StartArray();
    for (const mox::link_info_t& link : info.linkages) {
      out.StartObject();
      out.Key("from_name");
      text(out, link.from_name);
      out.Key("from_port");
      text(out, link.from_port);
      out.Key("to_name");
      text(out, link.to_name);
      out.Key("to_port");
      text(out, link.to_port);
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
  });
}

std::string toJson(const mox::session_info_t& session) {
  return written(session, [](Out& out, const mox::session_info_t& info) {
    out.StartObject();
    out.Key("name");
    text(out, info.name);
    out.Key("facing");
    text(out, info.facing);
    out.Key("stream_list");
    out.StartArray();
    for (const mox::stream_info_t& stream : info.stream_list) {
      out.StartObject();
      out.Key("dir");
      out.Int(stream.dir);
      out.Key("max_width");
      out.Int(stream.max_width);
      out.Key("max_height");
      out.Int(stream.max_height);
      // The record holds format codes (NV12 is 2, JPEG 4, ...), and so does
      // the output.
      out.Key("formats");
      out.StartArray();
      for (image_format_t format : stream.formats)
        out.Int(format);
      out.EndArray();
      out.EndObject();
    }
    out.EndArray();
    out.Key("pipeline");
    texts(out, info.pipeline);
    out.EndObject();
  });
}

std::string toJson(const mox::plugin_info_t& plugin) {
  return written(plugin, [](Out& out, const mox::plugin_info_t& info) {
    out.StartObject();
    out.Key("id");
    text(out, info.id);
    out.Key("Plugin_list");
    out.StartArray();
    for (const mox::pluginCase_info_t& item : info.Plugin_list) {
      out.StartObject();
      out.Key("name");
      text(out, item.name);
      out.Key("type");
      text(out, item.type);
      out.Key("pipetype");
      text(out, item.pipetype);
      out.Key("bufType");
      out.Int(item.bufType);
      out.Key("need_return");
      out.Int(item.need_return);
      out.Key("copy_num");
      out.Int(item.copy_num);
      out.Key("src_node");
      text(out, item.src_node);
      out.Key("dst_node");
      text(out, item.dst_node);
      out.Key("dst_port");
      text(out, item.dst_port);
      out.Key("plugin_nodes");
      texts(out, item.plugin_nodes);
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
  });
}

std::string toJson(const mox::target_info_t& target) {
  return written(target, [](Out& out, const mox::target_info_t& info) {
    out.StartObject();
    out.Key("id");
    text(out, info.id);
    out.Key("TargetList");
    out.StartArray();
    for (const mox::targetlist_info_t& pair : info.TargetList) {
      out.StartObject();
      out.Key("name");
      text(out, pair.name);
      out.Key("value");
      text(out, pair.value);
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
  });
}

std::string indented(const std::string& compact) {
  rapidjson::Document doc;
  doc.Parse(compact.c_str(), compact.size());
  if (doc.HasParseError())
    return compact;
  return written(doc, [](Out& out, const rapidjson::Document& d) { d.Accept(out); });
}

} // namespace moxcfg
