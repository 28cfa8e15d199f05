// simdjson On-Demand: one forward pass over the text, filling the records as
// the values come. No DOM: the practical limit of any reader.

#include <simdjson.h>

#include "peers.h"
#include "record_copy.h"

namespace moxbench::simdjson_peer {
namespace {

namespace od = simdjson::ondemand;

// One instance serves every read, so its buffers are reused from file to file. On-Demand allows
// one live document per parser, so calls of root must not nest or run at the same time on several
// threads.
od::parser& parser() {
  static od::parser instance;
  return instance;
}

// Asking for the type consumes nothing, so a value of another kind gives an empty string without
// raising an error.
std::string text(od::value value) {
  if (value.type() != od::json_type::string)
    return {};
  // The view points at unescaped characters in the parser's own buffer, which the next document
  // overwrites; the returned string is a copy that outlives it.
  std::string_view view = value.get_string();
  return std::string(view);
}

// Only whole numbers count: 7 gives 7, while 3.5, "7" and null all give 0.
int64_t integer(od::value value) {
  if (value.type() != od::json_type::number)
    return 0;
  od::number number = value.get_number();
  switch (number.get_number_type()) {
  case od::number_type::signed_integer:
    return number.get_int64();
  // simdjson uses this type only for values above the int64_t maximum, so the cast wraps:
  // 9223372036854775808 becomes the lowest int64_t.
  case od::number_type::unsigned_integer:
    return static_cast<int64_t>(number.get_uint64());
  default:
    return 0;
  }
}

// An element that is no string still takes its place as an empty text: ["a", 1, "b"] gives "a",
// "", "b".
std::vector<std::string> texts(od::value value) {
  std::vector<std::string> out;
  if (value.type() != od::json_type::array)
    return out;
  for (od::value element : value.get_array())
    out.push_back(text(element));
  return out;
}

// Fills only the field that matches the JSON type and leaves the others alone; null changes
// nothing. Recursion goes as deep as the text nests.
void tree(od::value value, mox::parser_data_t& out) {
  switch (value.type()) {
  case od::json_type::null:
    break;
  case od::json_type::boolean:
    out.bool_value = value.get_bool();
    break;
  case od::json_type::number: {
    od::number number = value.get_number();
    // The spelling decides the field: 2 goes to int_value, 2.0 to double_value.
    switch (number.get_number_type()) {
    case od::number_type::signed_integer:
      out.int_value = number.get_int64();
      break;
    case od::number_type::unsigned_integer:
      out.int_value = static_cast<int64_t>(number.get_uint64());
      break;
    default:
      out.double_value = number.get_double();
      break;
    }
    break;
  }
  case od::json_type::string:
    out.string_value = std::string(std::string_view(value.get_string()));
    break;
  case od::json_type::array: {
    // The element count is not known before the walk, so growth takes place in this temporary;
    // out.array is then reserved once for the final count and the elements are moved over.
    std::vector<mox::parser_data_t> elements;
    for (od::value element : value.get_array())
      tree(element, elements.emplace_back());
    out.array.reserve(elements.size());
    for (auto& element : elements)
      out.array.push_back(std::move(element));
    break;
  }
  case od::json_type::object:
    for (auto member : value.get_object()) {
      // The key has to be taken before the value, because the pass only moves forward.
      std::string_view key = member.unescaped_key();
      // The first of two equal names wins: {"a":1,"a":2} keeps 1. The second value is left unread
      // and the iteration skips it.
      auto [slot, inserted] = out.object.try_emplace(std::string(key));
      if (inserted)
        tree(member.value(), slot->second);
    }
    break;
  }
}

// Members may come in any order. Missing ones keep the record's defaults, unknown ones are
// skipped, and a repeated text, number or list takes the last value, unlike in tree.
mox::node_info_t node(od::value value) {
  mox::node_info_t info;
  if (value.type() != od::json_type::object)
    return info;
  for (auto member : value.get_object()) {
    std::string_view key = member.unescaped_key();
    od::value v = member.value();
    if (key == "type")
      info.type = text(v);
    else if (key == "id")
      info.id = text(v);
    else if (key == "vendor")
      info.vendor = text(v);
    else if (key == "node_major")
      info.node_major = static_cast<uint8_t>(integer(v));
    else if (key == "node_minor")
      info.node_minor = static_cast<uint8_t>(integer(v));
    else if (key == "data_major")
      info.data_major = static_cast<uint8_t>(integer(v));
    else if (key == "data_minor")
      info.data_minor = static_cast<uint8_t>(integer(v));
    else if (key == "inputs")
      info.inputs = texts(v);
    else if (key == "outputs")
      info.outputs = texts(v);
    else if (key == "priv")
      tree(v, info.priv);
  }
  return info;
}

// Appends without clearing out. An element that is no object still adds a default record, so the
// count follows the array.
void nodes(od::value value, std::vector<mox::node_info_t>& out) {
  if (value.type() == od::json_type::array)
    for (od::value element : value.get_array())
      out.push_back(node(element));
}

void endOf(od::value value, std::string& name, std::string& port) {
  if (value.type() != od::json_type::object)
    return;
  for (auto member : value.get_object()) {
    std::string_view key = member.unescaped_key();
    if (key == "name")
      name = text(member.value());
    else if (key == "port")
      port = text(member.value());
  }
}

// Calls body once per member in document order, or not at all if value is no object. body must
// read its value before it returns, since the iteration then moves past it.
template <class Body> void members(od::value value, Body body) {
  if (value.type() != od::json_type::object)
    return;
  for (auto member : value.get_object()) {
    std::string_view key = member.unescaped_key();
    body(key, member.value());
  }
}

template <class Body> void elements(od::value value, Body body) {
  if (value.type() != od::json_type::array)
    return;
  for (od::value element : value.get_array())
    body(element);
}

// Parses the file and hands each member of the root object to body; an
// invalid file fills nothing more.
template <class Body> void root(const std::string& path, Body body) {
  // Conversions from simdjson results throw on error, so this one handler covers a failed load, a
  // root that is no object and errors raised inside body at any depth.
  try {
    // simdjson reads a little past the end of the text, hence the padded string. The document
    // points into it, so it must be declared first and outlive doc.
    simdjson::padded_string json = simdjson::padded_string::load(path);
    // Values are checked only when the pass reaches them, so a fault late in the file leaves the
    // records already added in out.
    od::document doc = parser().iterate(json);
    for (auto member : doc.get_object()) {
      std::string_view key = member.unescaped_key();
      body(key, member.value());
    }
  } catch (const simdjson::simdjson_error&) {
  }
}

} // namespace

void read(const std::string& path, std::vector<mox::node_info_t>& out) {
  root(path, [&](std::string_view key, od::value v) {
    if (key == "nodes")
      nodes(v, out);
  });
}

void read(const std::string& path, mox::pipeline_info_t& out) {
  root(path, [&](std::string_view key, od::value v) {
    if (key == "name")
      out.name = text(v);
    else if (key == "stream")
      out.stream = text(v);
    else if (key == "rootNodes")
      out.rootNodes = texts(v);
    else if (key == "nodes")
      nodes(v, out.nodes);
    else if (key == "linkages")
      elements(v, [&](od::value link) {
        // Both ends are gathered before the link is added, so "to" may come before "from"; an
        // absent end leaves its fields at their defaults.
        mox::link_info_t info;
        members(link, [&](std::string_view k, od::value end) {
          if (k == "from")
            endOf(end, info.from_name, info.from_port);
          else if (k == "to")
            endOf(end, info.to_name, info.to_port);
        });
        out.linkages.push_back(std::move(info));
      });
  });
}

void read(const std::string& path, mox::session_info_t& out) {
  root(path, [&](std::string_view key, od::value v) {
    // Returning without touching v is enough to pass over a member; the iteration skips the whole
    // value, however large.
    if (key != "session")
      return;
    members(v, [&](std::string_view k, od::value sv) {
      if (k == "name") {
        out.name = text(sv);
      } else if (k == "pipeline") {
        out.pipeline = texts(sv);
      } else if (k == "usecase") {
        members(sv, [&](std::string_view uk, od::value uv) {
          if (uk == "facing") {
            out.facing = text(uv);
          } else if (uk == "stream_list") {
            elements(uv, [&](od::value entry) {
              // Made afresh for each entry, so nothing carries over from the previous stream.
              mox::stream_info_t stream;
              members(entry, [&](std::string_view ek, od::value ev) {
                if (ek == "dir") {
                  stream.dir = directionCodeOf(text(ev));
                } else if (ek == "max_width") {
                  stream.max_width = static_cast<int32_t>(integer(ev));
                } else if (ek == "max_height") {
                  stream.max_height = static_cast<int32_t>(integer(ev));
                } else if (ek == "formats") {
                  image_format_t code;
                  elements(ev, [&](od::value f) {
                    // An unrecognised format name is dropped: code is used only after formatCodeOf
                    // returns true.
                    if (formatCodeOf(text(f), code))
                      stream.formats.insert(code);
                  });
                }
              });
              // Added only once the entry has been read to its end; an error inside it jumps to
              // the handler in root, and the half-filled stream is lost.
              out.stream_list.push_back(std::move(stream));
            });
          }
        });
      }
    });
  });
}

void read(const std::string& path, mox::plugin_info_t& out) {
  root(path, [&](std::string_view key, od::value v) {
    if (key != "Plugin")
      return;
    members(v, [&](std::string_view k, od::value pv) {
      if (k == "id") {
        out.id = text(pv);
      } else if (k == "usecase") {
        members(pv, [&](std::string_view uk, od::value uv) {
          // The list is nested as Plugin, usecase, Plugin_list; other members of usecase are
          // skipped.
          if (uk != "Plugin_list")
            return;
          elements(uv, [&](od::value entry) {
            mox::pluginCase_info_t info;
            members(entry, [&](std::string_view ek, od::value ev) {
              if (ek == "name")
                info.name = text(ev);
              else if (ek == "type")
                info.type = text(ev);
              else if (ek == "pipetype")
                info.pipetype = text(ev);
              else if (ek == "bufType")
                info.bufType = static_cast<int32_t>(integer(ev));
              else if (ek == "need_return")
                info.need_return = static_cast<int32_t>(integer(ev));
              else if (ek == "copy_num")
                info.copy_num = static_cast<int32_t>(integer(ev));
              else if (ek == "src_node")
                info.src_node = text(ev);
              else if (ek == "dst_node")
                info.dst_node = text(ev);
              else if (ek == "dst_port")
                info.dst_port = text(ev);
              else if (ek == "plugin_nodes")
                info.plugin_nodes = texts(ev);
            });
            out.Plugin_list.push_back(std::move(info));
          });
        });
      }
    });
  });
}

void read(const std::string& path, mox::target_info_t& out) {
  root(path, [&](std::string_view key, od::value v) {
    // Here id and usecase sit directly in the root object, with no wrapping member as in the
    // session and plugin files.
    if (key == "id") {
      out.id = text(v);
    } else if (key == "usecase") {
      members(v, [&](std::string_view uk, od::value uv) {
        if (uk != "TargetList")
          return;
        elements(uv, [&](od::value entry) {
          mox::targetlist_info_t info;
          members(entry, [&](std::string_view ek, od::value ev) {
            if (ek == "name")
              info.name = text(ev);
            else if (ek == "value")
              info.value = text(ev);
          });
          // An entry without "name" or "value" is still added, with that field at its default.
          out.TargetList.push_back(std::move(info));
        });
      });
    }
  });
}

} // namespace moxbench::simdjson_peer
