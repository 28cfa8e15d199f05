#include "record_json.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <moxparser/nodes.h>

#include "json/json_reader.h"

namespace moxcfg {
namespace {

// rapidjson reads a number just past the largest double as infinity, which
// its writer refuses to write; the library writes such a value as 1.8e308,
// a number that reads back as infinity, and so does the tool.
template <class Base> class Writing : public Base {
public:
  using Base::Base;
  bool Double(double value) {
    if (std::isfinite(value))
      return Base::Double(value);
    const char* text = value > 0 ? "1.8e308" : "-1.8e308";
    return Base::RawValue(text, std::strlen(text), rapidjson::kNumberType);
  }
};
using Out = Writing<rapidjson::PrettyWriter<rapidjson::StringBuffer>>;
using CompactOut = Writing<rapidjson::Writer<rapidjson::StringBuffer>>;

// Builds a document from the events a writer would get, so that a record
// becomes the same values as its text read back, without the text.
class DocumentOut {
public:
  explicit DocumentOut(rapidjson::Document& doc) : doc_(doc) {}

  bool Null() { return value(doc_.Null()); }
  bool Bool(bool b) { return value(doc_.Bool(b)); }
  bool Int(int i) { return value(doc_.Int(i)); }
  bool Uint(unsigned u) { return value(doc_.Uint(u)); }
  bool Int64(int64_t i) { return value(doc_.Int64(i)); }
  bool Uint64(uint64_t u) { return value(doc_.Uint64(u)); }
  bool Double(double d) { return value(doc_.Double(d)); }
  bool String(const char* chars, rapidjson::SizeType length, bool = true) {
    return value(doc_.String(chars, length, true));
  }
  bool Key(const char* chars, rapidjson::SizeType length, bool = true) {
    return doc_.Key(chars, length, true);
  }
  bool Key(const char* chars) {
    return Key(chars, static_cast<rapidjson::SizeType>(std::strlen(chars)));
  }
  bool StartObject() { return start(doc_.StartObject()); }
  bool StartArray() { return start(doc_.StartArray()); }
  // The document wants the count of members or elements, which the
  // writer's callers do not give.
  bool EndObject(rapidjson::SizeType = 0) { return value(doc_.EndObject(end())); }
  bool EndArray(rapidjson::SizeType = 0) { return value(doc_.EndArray(end())); }

private:
  bool value(bool ok) {
    if (!counts_.empty())
      ++counts_.back();
    return ok;
  }
  bool start(bool ok) {
    counts_.push_back(0);
    return ok;
  }
  rapidjson::SizeType end() {
    rapidjson::SizeType count = counts_.back();
    counts_.pop_back();
    return count;
  }

  rapidjson::Document& doc_;
  std::vector<rapidjson::SizeType> counts_;
};

template <class Out> void text(Out& out, const std::string& value) {
  out.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

template <class Out> void texts(Out& out, const std::vector<std::string>& values) {
  out.StartArray();
  for (const std::string& value : values)
    text(out, value);
  out.EndArray();
}

template <class Out> void value(Out& out, const std::string& string) { text(out, string); }
template <class Out> void value(Out& out, const std::vector<std::string>& list) {
  texts(out, list);
}
template <class Out> void value(Out& out, int32_t number) { out.Int(number); }
template <class Out> void value(Out& out, uint8_t number) { out.Uint(number); }

// One member of a record: its field name, then its value.
template <class Out, class T> void field(Out& out, const char* key, const T& member) {
  out.Key(key);
  value(out, member);
}

// The library writes a tree back as the value it came from (NodePriv); the
// tool only re-indents that text to fit the record around it. The text is
// read back as the library reads it (its reader flags), so each number shows
// the record's own value.
template <class Out> void tree(Out& out, const mox::parser_data_t& data) {
  NodePriv holder;
  holder.data = data;
  std::string compact = holder.ToJson();
  // Most trees are small: their values fit in a buffer on the stack, which
  // saves a heap block per node of a large catalogue.
  char buffer[8192];
  rapidjson::MemoryPoolAllocator<> allocator(buffer, sizeof buffer);
  rapidjson::Document doc(&allocator);
  doc.Parse<mox::detail::kReadFlags>(compact.c_str(), compact.size());
  if (doc.HasParseError())
    out.Null();
  else
    doc.Accept(out);
}

template <class Out> void node(Out& out, const mox::node_info_t& info) {
  out.StartObject();
  field(out, "type", info.type);
  field(out, "id", info.id);
  field(out, "vendor", info.vendor);
  field(out, "node_major", info.node_major);
  field(out, "node_minor", info.node_minor);
  field(out, "data_major", info.data_major);
  field(out, "data_minor", info.data_minor);
  field(out, "inputs", info.inputs);
  field(out, "outputs", info.outputs);
  out.Key("priv");
  tree(out, info.priv);
  out.EndObject();
}

template <class Out> void record(Out& out, const std::vector<mox::node_info_t>& nodes) {
  out.StartArray();
  for (const mox::node_info_t& info : nodes)
    node(out, info);
  out.EndArray();
}

template <class Out> void record(Out& out, const mox::pipeline_info_t& info) {
  out.StartObject();
  field(out, "name", info.name);
  field(out, "stream", info.stream);
  field(out, "rootNodes", info.rootNodes);
  out.Key("nodes");
  record(out, info.nodes);
  out.Key("linkages");
  out.StartArray();
  for (const mox::link_info_t& link : info.linkages) {
    out.StartObject();
    field(out, "from_name", link.from_name);
    field(out, "from_port", link.from_port);
    field(out, "to_name", link.to_name);
    field(out, "to_port", link.to_port);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

template <class Out> void record(Out& out, const mox::session_info_t& info) {
  out.StartObject();
  field(out, "name", info.name);
  field(out, "facing", info.facing);
  out.Key("stream_list");
  out.StartArray();
  for (const mox::stream_info_t& stream : info.stream_list) {
    out.StartObject();
    field(out, "dir", stream.dir);
    field(out, "max_width", stream.max_width);
    field(out, "max_height", stream.max_height);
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
  field(out, "pipeline", info.pipeline);
  out.EndObject();
}

template <class Out> void record(Out& out, const mox::plugin_info_t& info) {
  out.StartObject();
  field(out, "id", info.id);
  out.Key("Plugin_list");
  out.StartArray();
  for (const mox::pluginCase_info_t& item : info.Plugin_list) {
    out.StartObject();
    field(out, "name", item.name);
    field(out, "type", item.type);
    field(out, "pipetype", item.pipetype);
    field(out, "bufType", item.bufType);
    field(out, "need_return", item.need_return);
    field(out, "copy_num", item.copy_num);
    field(out, "src_node", item.src_node);
    field(out, "dst_node", item.dst_node);
    field(out, "dst_port", item.dst_port);
    field(out, "plugin_nodes", item.plugin_nodes);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

template <class Out> void record(Out& out, const mox::target_info_t& info) {
  out.StartObject();
  field(out, "id", info.id);
  out.Key("TargetList");
  out.StartArray();
  for (const mox::targetlist_info_t& pair : info.TargetList) {
    out.StartObject();
    field(out, "name", pair.name);
    field(out, "value", pair.value);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

template <class Record> std::string written(const Record& info) {
  rapidjson::StringBuffer buffer;
  Out out(buffer);
  out.SetIndent(' ', 2);
  record(out, info);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Fills the record of kind from the file at path with parser's operation,
// and hands it to use. Nothing for a property-control file.
template <class Use>
void parseRecord(mox::DummyParser& parser, mox::check::Kind kind, const std::string& path,
                 Use use) {
  using mox::check::Kind;
  switch (kind) {
  case Kind::Nodes: {
    std::vector<mox::node_info_t> nodes;
    parser.parseDefaultNodesFromFile(path, nodes);
    use(nodes);
    return;
  }
  case Kind::Pipeline: {
    mox::pipeline_info_t info;
    parser.parsePipelineFromFile(path, info);
    use(info);
    return;
  }
  case Kind::Session: {
    mox::session_info_t info;
    parser.parseSessionFromFile(path, info);
    use(info);
    return;
  }
  case Kind::Plugin: {
    mox::plugin_info_t info;
    parser.parsePluginFromFile(path, info);
    use(info);
    return;
  }
  case Kind::Target: {
    mox::target_info_t info;
    parser.parseTargetFromFile(path, info);
    use(info);
    return;
  }
  case Kind::Propctrl:
    return;
  }
}

} // namespace

std::string toJson(const std::vector<mox::node_info_t>& nodes) { return written(nodes); }
std::string toJson(const mox::pipeline_info_t& pipeline) { return written(pipeline); }
std::string toJson(const mox::session_info_t& session) { return written(session); }
std::string toJson(const mox::plugin_info_t& plugin) { return written(plugin); }
std::string toJson(const mox::target_info_t& target) { return written(target); }

std::string CompactWriter::operator()(const rapidjson::Value& value) {
  buffer_.Clear();
  CompactOut out(buffer_);
  value.Accept(out);
  return std::string(buffer_.GetString(), buffer_.GetSize());
}

std::string compactJson(const rapidjson::Value& value) { return CompactWriter()(value); }

std::string indented(const std::string& compact) {
  rapidjson::Document doc;
  doc.Parse(compact.c_str(), compact.size());
  if (doc.HasParseError())
    return compact;
  rapidjson::StringBuffer buffer;
  Out out(buffer);
  out.SetIndent(' ', 2);
  doc.Accept(out);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string parsedRecordJson(mox::DummyParser& parser, mox::check::Kind kind,
                             const std::string& path) {
  std::string json;
  parseRecord(parser, kind, path, [&](const auto& info) { json = written(info); });
  return json;
}

void parsedRecord(mox::DummyParser& parser, mox::check::Kind kind, const std::string& path,
                  rapidjson::Document& doc) {
  doc.SetNull();
  parseRecord(parser, kind, path, [&](const auto& info) {
    auto generator = [&](rapidjson::Document& target) {
      DocumentOut out(target);
      record(out, info);
      return true;
    };
    doc.Populate(generator);
  });
}

} // namespace moxcfg
