/*
 * Writes JSON test documents from a kind and a count, entirely in memory. generate() sets up a
 * compact or an indented rapidjson writer over a string buffer and hands it to Gen, whose
 * document() switches on the kind and fills the lists through small key-and-value helpers. The
 * values depend on the entry's index and the count alone, which is what makes the bytes
 * repeatable. generateSized() sits on top: it calls generate() with sample counts, measures the
 * results and raises the count until the text is long enough.
 */
#include "generators.h"

#include <initializer_list>
#include <string>
#include <tuple>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace moxbench {
namespace {

// The writing of one document, the same for both layouts.
template <class Writer> class Gen {
public:
  explicit Gen(Writer& w) : w_(w) {}

  void text(const char* key, const std::string& value) {
    w_.Key(key);
    w_.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  }
  void integer(const char* key, int value) {
    w_.Key(key);
    w_.Int(value);
  }
  void number(const char* key, double value) {
    w_.Key(key);
    w_.Double(value);
  }
  void boolean(const char* key, bool value) {
    w_.Key(key);
    w_.Bool(value);
  }
  void integers(const char* key, std::initializer_list<int> values) {
    w_.Key(key);
    w_.StartArray();
    for (int value : values)
      w_.Int(value);
    w_.EndArray();
  }
  void texts(const char* key, std::initializer_list<std::string> values) {
    w_.Key(key);
    w_.StartArray();
    for (const std::string& value : values)
      w_.String(value.c_str());
    w_.EndArray();
  }
  template <class Body> void object(const char* key, Body body) {
    // A null key writes an array element, which has no name in JSON. The body runs before this
    // returns, so callers may pass lambdas that capture their locals by reference.
    if (key != nullptr)
      w_.Key(key);
    w_.StartObject();
    body();
    w_.EndObject();
  }
  // The body gets the index and must write one value for it; object(nullptr, ...) does that. A
  // count of zero leaves an empty array, not a missing key.
  template <class Body> void array(const char* key, int count, Body body) {
    w_.Key(key);
    w_.StartArray();
    for (int i = 0; i < count; ++i)
      body(i);
    w_.EndArray();
  }

  void header() {
    text("DataLicense", "Apache-2.0");
    text("DataCopyright", "Copyright (C) 2024 The libmoxparser authors");
  }

  // Four kinds of node take turns; each has a "priv" block of its own shape:
  // nested objects, arrays of objects and numbers, fractions, texts, booleans.
  static constexpr const char* kTypes[] = {"source", "isp", "algo", "isp"};
  // Links, plugins and the bypass list name nodes through this too, so that a reference and the
  // node's own id agree: 0 gives source_0, 5 gives isp_5 and 6 gives algo_6.
  static std::string nodeId(int i) { return std::string(kTypes[i % 4]) + "_" + std::to_string(i); }

  void priv(int i) {
    object("priv", [&] {
      // The index decides, not the type's name: nodes 1 and 3 are both "isp" but get differently
      // shaped blocks, so the type alone does not settle the shape.
      switch (i % 4) {
      case 0:
        integer("sensor_id", i);
        integer("mipi_lanes", 4);
        text("bayer_pattern", "RGGB");
        integer("bit_depth", 10);
        boolean("pdaf", true);
        number("line_time_ns", 10416.7);
        w_.Key("modes");
        w_.StartArray();
        for (auto mode : {std::tuple{4000, 3000, 30}, std::tuple{1920, 1080, 60}})
          object(nullptr, [&] {
            integer("width", std::get<0>(mode));
            integer("height", std::get<1>(mode));
            integer("fps", std::get<2>(mode));
          });
        w_.EndArray();
        break;
      case 1:
        number("strength", 0.65);
        integers("iso_thresholds", {100, 400, 1600, 6400});
        boolean("temporal", false);
        text("kernel", "bilateral_5x5");
        w_.Key("reserved");
        w_.Null();
        break;
      case 2:
        integer("period_frames", 1);
        object("grid", [&] {
          integer("cols", 32);
          integer("rows", 24);
        });
        object("ae", [&] {
          integer("target_luma", 118);
          integers("ev_range", {-4, 4});
          text("metering", "center_weighted");
          // Written by hand since the helpers have no nested arrays: the result is
          // [[0.25,0.5],[0.75,-5000000000]]. The last number lies outside 32 bits, hence Int64,
          // and puts an integer and a fraction in one row.
          w_.Key("weights");
          w_.StartArray();
          w_.StartArray();
          w_.Double(0.25);
          w_.Double(0.5);
          w_.EndArray();
          w_.StartArray();
          w_.Double(0.75);
          w_.Int64(-5000000000LL);
          w_.EndArray();
          w_.EndArray();
        });
        object("awb", [&] {
          text("mode", "auto");
          integers("cct_range", {2300, 7500});
        });
        break;
      default:
        integers("curve", {0, 18, 37, 58, 80, 103, 127, 151, 175, 198, 219, 236, 248, 253, 255});
        number("gamma", 2.2);
        boolean("local", true);
        text("profile", "tone_" + std::to_string(i));
        w_.Key("max_bytes");
        // The largest unsigned 64-bit value, 2^64 - 1: a signed 64-bit integer can't hold it, so
        // it needs Uint64.
        w_.Uint64(18446744073709551615ULL);
        break;
      }
    });
  }

  void node(int i) {
    object(nullptr, [&] {
      text("type", kTypes[i % 4]);
      text("id", nodeId(i));
      text("vendor", "moxlabs");
      // The remainders have different periods, so version numbers and types mix: node 5 is an isp
      // with node version 3.5 and data version 1.1. The whole combination comes round again after
      // 84 nodes.
      integer("node_major", 1 + i % 3);
      integer("node_minor", i % 7);
      integer("data_major", 1);
      integer("data_minor", i % 2);
      if (i % 4 == 0)
        texts("inputs", {});
      else if (i % 4 == 2)
        texts("inputs", {"frame_in", "stats_in"});
      else
        texts("inputs", {"frame_in"});
      if (i % 4 == 0)
        texts("outputs", {"frame_out", "stats_out"});
      else if (i % 4 == 2)
        texts("outputs", {"ae_out", "awb_out", "af_out"});
      else
        texts("outputs", {"frame_out"});
      priv(i);
    });
  }

  void link(const std::string& from, const char* fromPort, const std::string& to,
            const char* toPort) {
    object(nullptr, [&] {
      object("from", [&] {
        text("name", from);
        text("port", fromPort);
      });
      object("to", [&] {
        text("name", to);
        text("port", toPort);
      });
    });
  }

  void document(Kind kind, int count) {
    w_.StartObject();
    switch (kind) {
    case Kind::Nodes:
      header();
      array("nodes", count, [&](int i) { node(i); });
      break;
    case Kind::Pipeline:
      header();
      text("name", "pipeline_" + std::to_string(count));
      text("stream", "capture");
      texts("rootNodes", {"source_0"});
      array("nodes", count, [&](int i) { node(i); });
      w_.Key("linkages");
      w_.StartArray();
      // Neighbours are chained, which takes count - 1 links, and a source also feeds the node two
      // places on. With 6 nodes that is 5 links plus 0 to 2; 4 to 6 is left out since there is no
      // node 6. Comparing i + 1 with count leaves 0 or 1 nodes without links.
      for (int i = 0; i + 1 < count; ++i) {
        link(nodeId(i), "frame_out", nodeId(i + 1), "frame_in");
        if (i % 4 == 0 && i + 2 < count)
          link(nodeId(i), "stats_out", nodeId(i + 2), "stats_in");
      }
      w_.EndArray();
      break;
    case Kind::Session:
      header();
      object("session", [&] {
        text("name", "session_" + std::to_string(count));
        object("usecase", [&] {
          text("facing", "back");
          array("stream_list", count, [&](int i) {
            static constexpr const char* kFormats[] = {"NV12", "JPEG", "RAW", "NV12_VIDEO",
                                                       "RAW_VIDEO"};
            object(nullptr, [&] {
              text("dir", i % 5 == 4 ? "input" : "output");
              // Widths run from 640 to 4000 and heights from 480 to 2028. As 211 and 173 are
              // different primes, a pair of them returns only after 36503 streams.
              integer("max_width", 640 + 16 * (i % 211));
              integer("max_height", 480 + 9 * (i % 173));
              // Offsets 0, 2 and 3 differ modulo 5, so an entry lists no format twice: stream 4
              // gets RAW_VIDEO, JPEG and RAW.
              if (i % 3 == 0)
                texts("formats", {kFormats[i % 5]});
              else
                texts("formats", {kFormats[i % 5], kFormats[(i + 2) % 5], kFormats[(i + 3) % 5]});
            });
          });
        });
        // Grows at an eighth of the pace and still has an entry when count is 0: 20 streams give
        // pipeline_0 to pipeline_2.
        array("pipeline", count / 8 + 1,
              [&](int i) { w_.String(("pipeline_" + std::to_string(i)).c_str()); });
      });
      break;
    case Kind::Plugin:
      object("Plugin", [&] {
        header();
        text("id", "mox_postprocess");
        object("usecase", [&] {
          array("Plugin_list", count, [&](int i) {
            object(nullptr, [&] {
              text("name", "plugin_" + std::to_string(i));
              text("type", i % 3 == 0 ? "algo" : "effect");
              text("pipetype", i % 2 == 0 ? "preview" : "capture");
              integer("bufType", 1 + i % 2);
              integer("need_return", i % 2);
              integer("copy_num", i % 7);
              text("src_node", nodeId(i));
              text("dst_node", nodeId(i + 1));
              text("dst_port", "yuv_in");
              if (i % 2 == 0)
                texts("plugin_nodes", {"face_detect", "skin_smooth"});
              else
                texts("plugin_nodes", {nodeId(i + 2)});
            });
          });
        });
      });
      break;
    case Kind::Target:
      header();
      text("id", "ref_board_v2");
      object("usecase", [&] {
        array("TargetList", count, [&](int i) {
          object(nullptr, [&] {
            text("name", "camera." + std::to_string(i) + ".sensor");
            // std::to_string makes the result of both branches a std::string. Even entries carry a
            // name, odd ones digits in quotes: entry 29 gives 1073 % 1000, so "73".
            text("value", i % 2 == 0 ? "main_50mp" : std::to_string(i * 37 % 1000));
          });
        });
      });
      break;
    case Kind::Propctrl:
      // The lists that grow are the ones applying does not write for: a
      // large file measures the parse, not the property store.
      object("priority", [&] {
        text("name", "rear_main_debug");
        object("arithmetic", [&] {
          array("support_list", count, [&](int i) {
            object(nullptr, [&] {
              text("type", "algo_" + std::to_string(i));
              integer("enable", i % 2);
              text("vendor", i % 3 == 0 ? "partner" : "inhouse");
            });
          });
        });
        object("nodes", [&] {
          array("bypass_list", count, [&](int i) {
            object(nullptr, [&] {
              text("type", nodeId(i));
              text("port", i % 2 == 0 ? "" : "frame_out");
              integer("enable", i % 2);
            });
          });
        });
        object("loglevel", [&] {
          array("log_list", 1, [&](int) {
            object(nullptr, [&] {
              for (const char* key : {"hal", "oem", "MW_PM", "sensor", "trA_ctrl", "arithmetic"})
                text(key, "3");
              integer("moxlogoff", 0);
              integer("enable", 1);
            });
          });
          array("moxlog_list", 1, [&](int) {
            object(nullptr, [&] {
              for (const char* key : {"ConfigurationManager", "CameraSession", "Node",
                                      "PipelineContext", "bufferPool", "bufferManager"})
                text(key, "2");
              integer("enable", 1);
            });
          });
        });
        object("performance", [&] {
          array("test_list", count, [&](int i) {
            object(nullptr, [&] {
              text("type", "test_mode_" + std::to_string(i));
              integer("enable", 0);
            });
          });
        });
      });
      break;
    }
    w_.EndObject();
  }

private:
  Writer& w_;
};

} // namespace

// These names also match the --kinds= arguments and start the file names in kind_cases.cpp, so
// changing one changes both. The last return serves only a value outside the enum.
const char* kindName(Kind kind) {
  switch (kind) {
  case Kind::Nodes:
    return "nodes";
  case Kind::Pipeline:
    return "pipeline";
  case Kind::Session:
    return "session";
  case Kind::Plugin:
    return "plugin";
  case Kind::Target:
    return "target";
  case Kind::Propctrl:
    return "propctrl";
  }
  return "?";
}

std::string generate(Kind kind, int count, bool indented) {
  rapidjson::StringBuffer buffer;
  if (indented) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    w.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    Gen<decltype(w)>(w).document(kind, count);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    Gen<decltype(w)>(w).document(kind, count);
  }
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string generateSized(Kind kind, std::size_t bytes, bool indented) {
  // The size grows linearly with the count: estimate from a sample, then
  // step to the first count that reaches the size.
  const std::size_t base = generate(kind, 0, indented).size();
  // Rounding down and adding one puts the estimate above the sample's average and keeps the
  // divisor from being zero. If 64 entries add 19200 bytes to a base of 100, the average is 300
  // and per is 301.
  const std::size_t per = (generate(kind, 64, indented).size() - base) / 64 + 1;
  int count = static_cast<int>(bytes > base ? (bytes - base) / per : 1);
  std::string text = generate(kind, count, indented);
  // Each turn adds at least one entry, so the text keeps growing. With those numbers and 10000
  // bytes wanted, the first count is 9900 / 301 = 32, which gives 9700 bytes; 300 / 301 + 1 adds
  // one more, and 33 entries give exactly 10000.
  while (text.size() < bytes)
    text = generate(kind, count += static_cast<int>((bytes - text.size()) / per + 1), indented);
  return text;
}

} // namespace moxbench
