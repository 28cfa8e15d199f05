/*
 * Builds JSON text in memory from a node count alone, so the same count gives the same bytes on
 * every run. The two public generators pass a callback to document, which opens the root object,
 * lets the callback stream its members through one shared writer, then closes it and copies out
 * the text. Each node is derived from its index, and links recompute node ids from the same index
 * instead of looking them up. ScratchDir is independent of this and only holds files on disk.
 */
#include "bench_inputs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace moxbench {
namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Like the helpers below, writes one key and its value, so it must be called while an object is
// open. The value is read up to its first zero byte.
void text(Writer& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.c_str());
}

void integer(Writer& w, const char* key, int value) {
  w.Key(key);
  w.Int(value);
}

void number(Writer& w, const char* key, double value) {
  w.Key(key);
  w.Double(value);
}

void boolean(Writer& w, const char* key, bool value) {
  w.Key(key);
  w.Bool(value);
}

void integers(Writer& w, const char* key, std::initializer_list<int> values) {
  w.Key(key);
  w.StartArray();
  for (int value : values)
    w.Int(value);
  w.EndArray();
}

void texts(Writer& w, const char* key, std::initializer_list<const char*> values) {
  w.Key(key);
  w.StartArray();
  for (const char* value : values)
    w.String(value);
  w.EndArray();
}

// Four kinds of node take turns; each has a private block of its own shape.
constexpr const char* kTypes[] = {"source", "isp", "algo", "isp"};

// The index makes each id unique, and both node and pipeline call this, so link ends match node
// ids. For example, index 5 gives 5 % 4 = 1, hence isp_5.
std::string nodeId(int index) {
  return std::string(kTypes[index % 4]) + "_" + std::to_string(index);
}

void priv(Writer& w, int index) {
  w.Key("priv");
  w.StartObject();
  switch (index % 4) {
  case 0:
    integer(w, "sensor_id", index);
    integer(w, "mipi_lanes", 4);
    text(w, "bayer_pattern", "RGGB");
    integer(w, "bit_depth", 10);
    boolean(w, "pdaf", true);
    number(w, "line_time_ns", 10416.7);
    w.Key("modes");
    w.StartArray();
    for (auto [width, height, fps] : {std::tuple{4000, 3000, 30}, std::tuple{1920, 1080, 60}}) {
      w.StartObject();
      integer(w, "width", width);
      integer(w, "height", height);
      integer(w, "fps", fps);
      w.EndObject();
    }
    w.EndArray();
    break;
  case 1:
    number(w, "strength", 0.65);
    integers(w, "iso_thresholds", {100, 400, 1600, 6400});
    boolean(w, "temporal", false);
    text(w, "kernel", "bilateral_5x5");
    break;
  case 2:
    integer(w, "period_frames", 1);
    w.Key("grid");
    w.StartObject();
    integer(w, "cols", 32);
    integer(w, "rows", 24);
    w.EndObject();
    w.Key("ae");
    w.StartObject();
    integer(w, "target_luma", 118);
    integers(w, "ev_range", {-4, 4});
    text(w, "metering", "center_weighted");
    w.EndObject();
    w.Key("awb");
    w.StartObject();
    text(w, "mode", "auto");
    integers(w, "cct_range", {2300, 7500});
    w.EndObject();
    break;
  // Remainder 3 is also an isp node, but with a different block from remainder 1: isp_1 gets
  // strength and kernel, isp_3 gets curve and profile tone_3.
  default:
    integers(w, "curve", {0, 18, 37, 58, 80, 103, 127, 151, 175, 198, 219, 236, 248, 253, 255});
    number(w, "gamma", 2.2);
    boolean(w, "local", true);
    text(w, "profile", "tone_" + std::to_string(index));
    break;
  }
  w.EndObject();
}

void node(Writer& w, int index) {
  w.StartObject();
  text(w, "type", kTypes[index % 4]);
  text(w, "id", nodeId(index));
  text(w, "vendor", "moxlabs");
  // The moduli differ so that versions vary between nodes of one type: index 5 gives node version
  // 3.5 and data version 1.1.
  integer(w, "node_major", 1 + index % 3);
  integer(w, "node_minor", index % 7);
  integer(w, "data_major", 1);
  integer(w, "data_minor", index % 2);
  // A source still writes its inputs key, with an empty array.
  if (index % 4 == 0)
    texts(w, "inputs", {});
  else if (index % 4 == 2)
    texts(w, "inputs", {"frame_in", "stats_in"});
  else
    texts(w, "inputs", {"frame_in"});
  if (index % 4 == 0)
    texts(w, "outputs", {"frame_out", "stats_out"});
  else if (index % 4 == 2)
    texts(w, "outputs", {"ae_out", "awb_out", "af_out"});
  else
    texts(w, "outputs", {"frame_out"});
  priv(w, index);
  w.EndObject();
}

void header(Writer& w) {
  text(w, "DataLicense", "Apache-2.0");
  text(w, "DataCopyright", "Copyright (C) 2024 The libmoxparser authors");
}

void nodes(Writer& w, int count) {
  w.Key("nodes");
  w.StartArray();
  for (int i = 0; i < count; ++i)
    node(w, i);
  w.EndArray();
}

void link(Writer& w, const std::string& from, const char* fromPort, const std::string& to,
          const char* toPort) {
  w.StartObject();
  w.Key("from");
  w.StartObject();
  text(w, "name", from);
  text(w, "port", fromPort);
  w.EndObject();
  w.Key("to");
  w.StartObject();
  text(w, "name", to);
  text(w, "port", toPort);
  w.EndObject();
  w.EndObject();
}

// The body must close every object and array it opens, since the root's end follows directly.
// Arrays of plain values stay on one line.
template <class Body> std::string document(Body body) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.SetIndent(' ', 2);
  w.SetFormatOptions(rapidjson::kFormatSingleLineArray);
  w.StartObject();
  body(w);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

} // namespace

std::string nodeCatalogue(int count) {
  return document([&](Writer& w) {
    header(w);
    nodes(w, count);
  });
}

std::string pipeline(int count) {
  return document([&](Writer& w) {
    header(w);
    text(w, "name", "pipeline_" + std::to_string(count));
    text(w, "stream", "capture");
    texts(w, "rootNodes", {"source_0"});
    nodes(w, count);
    w.Key("linkages");
    w.StartArray();
    // Writing i + 1 < count leaves the last node without a successor; a count of 0 or 1 gives an
    // empty array.
    for (int i = 0; i + 1 < count; ++i) {
      link(w, nodeId(i), "frame_out", nodeId(i + 1), "frame_in");
      // Two places after a source comes an algo node, the type that declares stats_in. With 5
      // nodes, source_0 also links to algo_2, while source_4 starts no link.
      if (i % 4 == 0 && i + 2 < count)
        link(w, nodeId(i), "stats_out", nodeId(i + 2), "stats_in");
    }
    w.EndArray();
  });
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "moxbench-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and pattern then
  // holds the real path.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a scratch folder");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports failure without throwing, which matters in a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
  std::string path = path_ + "/" + name;
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // path is returned. Binary mode keeps newlines unchanged.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

} // namespace moxbench
