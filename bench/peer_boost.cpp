// Boost.JSON as its documentation advises for speed: the whole text parsed
// into a DOM on a monotonic resource (one block list, freed at once), then
// the shared careful walk into the records (reserved lists, texts assigned
// from the DOM's own characters).

#include <boost/json.hpp>

#include "peers.h"
#include "record_copy.h"

namespace moxbench::boost_peer {
namespace {

namespace json = boost::json;

void tree(const json::value& value, mox::parser_data_t& out) {
  switch (value.kind()) {
  case json::kind::null:
    break;
  case json::kind::bool_:
    out.bool_value = value.get_bool();
    break;
  case json::kind::int64:
    out.int_value = value.get_int64();
    break;
  case json::kind::uint64:
    out.int_value = static_cast<int64_t>(value.get_uint64());
    break;
  case json::kind::double_:
    out.double_value = value.get_double();
    break;
  case json::kind::string:
    out.string_value.assign(value.get_string().data(), value.get_string().size());
    break;
  case json::kind::array:
    out.array.reserve(value.get_array().size());
    for (const json::value& element : value.get_array())
      tree(element, out.array.emplace_back());
    break;
  case json::kind::object:
    for (const auto& member : value.get_object()) {
      auto [slot, inserted] =
          out.object.try_emplace(std::string(member.key().data(), member.key().size()));
      if (inserted)
        tree(member.value(), slot->second);
    }
    break;
  }
}

struct Dom {
  using Value = json::value;
  static const Value* member(const Value& object, const char* key) {
    return object.as_object().if_contains(key);
  }
  static bool isObject(const Value& value) { return value.is_object(); }
  static bool isArray(const Value& value) { return value.is_array(); }
  static bool isString(const Value& value) { return value.is_string(); }
  static bool isInteger(const Value& value) { return value.is_int64() || value.is_uint64(); }
  static void assign(const Value& value, std::string& out) {
    out.assign(value.get_string().data(), value.get_string().size());
  }
  static int64_t integer(const Value& value) {
    return value.is_int64() ? value.get_int64() : static_cast<int64_t>(value.get_uint64());
  }
  static const json::array& elements(const Value& array) { return array.get_array(); }
  static std::size_t count(const Value& array) { return array.get_array().size(); }
  static void tree(const Value& value, mox::parser_data_t& out) { boost_peer::tree(value, out); }
};

// The text, its DOM and the memory the DOM lives in, alive together: the
// default resource (an allocation per container), or a monotonic resource
// (one growing list of blocks, freed at once). The DOM is made in place on
// its resource: assigning it to a value of another resource would copy it.
struct Parsed {
  Parsed(const std::string& path, bool pooled)
      : text(readWhole(path)),
        root(parse(text, pooled ? json::storage_ptr(&memory) : json::storage_ptr())) {}
  static json::value parse(const std::string& text, json::storage_ptr storage) {
    json::error_code error;
    json::value root = json::parse(text, error, storage);
    if (error)
      return json::value(std::move(storage));
    return root; // moved: the same resource
  }
  std::string text;
  json::monotonic_resource memory;
  json::value root;
};

template <class Record> void fill(const json::value& root, Record& out);
template <> void fill(const json::value& root, std::vector<mox::node_info_t>& out) {
  nodeRecords<Dom>(root, out);
}
template <> void fill(const json::value& root, mox::pipeline_info_t& out) {
  pipelineRecord<Dom>(root, out);
}
template <> void fill(const json::value& root, mox::session_info_t& out) {
  sessionRecord<Dom>(root, out);
}
template <> void fill(const json::value& root, mox::plugin_info_t& out) {
  pluginRecord<Dom>(root, out);
}
template <> void fill(const json::value& root, mox::target_info_t& out) {
  targetRecord<Dom>(root, out);
}

} // namespace

template <class Record> void readWith(bool pooled, const std::string& path, Record& out) {
  const Parsed parsed(path, pooled);
  if (parsed.root.is_object())
    fill(parsed.root, out);
}

#define MOX_BOOST_READ(Record)                                                                     \
  void read(const std::string& path, Record& out) { readWith(false, path, out); }                  \
  void readPooled(const std::string& path, Record& out) { readWith(true, path, out); }
MOX_BOOST_READ(std::vector<mox::node_info_t>)
MOX_BOOST_READ(mox::pipeline_info_t)
MOX_BOOST_READ(mox::session_info_t)
MOX_BOOST_READ(mox::plugin_info_t)
MOX_BOOST_READ(mox::target_info_t)
#undef MOX_BOOST_READ

} // namespace moxbench::boost_peer
