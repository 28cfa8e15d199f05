#include "kind_cases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <rapidjson/reader.h>

#include <moxparser/moxparser.h>

#include "peers.h"
#include "record_equality.h"

namespace moxbench {

std::string readWhole(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  struct stat info;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    text.resize(static_cast<std::size_t>(info.st_size));
    ssize_t got = ::read(fd, text.data(), text.size());
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  ::close(fd);
  return text;
}

long long (*liveBytes)() = [] { return 0LL; };

std::string Case::label() const {
  std::string size = nominal >= (1u << 20) ? std::to_string(nominal >> 20) + "M"
                                           : std::to_string(nominal >> 10) + "K";
  return size + (indented ? " ind" : " min");
}

namespace {

template <Kind> struct Traits;

template <> struct Traits<Kind::Nodes> {
  using Record = std::vector<mox::node_info_t>;
  using Doc = NodesRoot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parseDefaultNodesFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.nodesDoc; }
  static constexpr bool kPeers = true;
};
template <> struct Traits<Kind::Pipeline> {
  using Record = mox::pipeline_info_t;
  using Doc = Pipelie;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parsePipelineFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.pipelineDoc; }
  static constexpr bool kPeers = true;
};
template <> struct Traits<Kind::Session> {
  using Record = mox::session_info_t;
  using Doc = sessionroot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parseSessionFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.sessionDoc; }
  static constexpr bool kPeers = true;
};
template <> struct Traits<Kind::Plugin> {
  using Record = mox::plugin_info_t;
  using Doc = pluginRoot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parsePluginFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.pluginDoc; }
  static constexpr bool kPeers = true;
};
template <> struct Traits<Kind::Target> {
  using Record = mox::target_info_t;
  using Doc = Target;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parseTargetFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.targetDoc; }
  static constexpr bool kPeers = true;
};
template <> struct Traits<Kind::Propctrl> {
  using Record = mox::priority_info_t;
  using Doc = Priorityroot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parsePriorityFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.priorityDoc; }
  static constexpr bool kPeers = false; // it fills no record
};

using moxtest::same;

// Keeps a value from being optimised away.
template <class T> void keep(T& value) { asm volatile("" : : "r,m"(&value) : "memory"); }

template <Kind K> std::vector<Row> rowsFor(const Case& c, std::string& problem) {
  using T = Traits<K>;
  using Record = typename T::Record;
  struct State {
    mox::DummyParser parser;
    typename T::Doc finishedDoc;
    Record finishedRecord;
  };
  auto state = std::make_shared<State>();
  T::parse(state->parser, c.path, state->finishedRecord);
  state->finishedDoc = T::doc(state->parser);
  const std::string path = c.path;

  std::vector<Row> rows;
  rows.push_back({"ours", [state, path] {
                    Record record;
                    T::parse(state->parser, path, record);
                    keep(record);
                  }});
  rows.push_back({"floor", [state, path] {
                    std::string text = readWhole(path);
                    rapidjson::BaseReaderHandler<> nothing;
                    rapidjson::StringStream stream(text.c_str());
                    rapidjson::Reader reader;
                    reader.Parse(stream, nothing);
                    typename T::Doc doc(state->finishedDoc);
                    Record record(state->finishedRecord);
                    keep(doc);
                    keep(record);
                  }});
  rows.push_back({"read+Parse", [path] {
                    std::string text = readWhole(path);
                    rapidjson::Document doc;
                    doc.Parse(text.c_str());
                    keep(doc);
                  }});
  if constexpr (T::kPeers) {
    auto peer = [&](const char* name, void (*read)(const std::string&, Record&)) {
      Record mine;
      read(path, mine);
      if (!same(mine, state->finishedRecord)) {
        problem = std::string(name) + " fills other records than the parse operation for " +
                  kindName(K) + " " + c.label();
        return;
      }
      rows.push_back({name, [read, path] {
                        Record record;
                        read(path, record);
                        keep(record);
                      }});
    };
    peer("nlohmann", &nlohmann_peer::read);
    peer("boost", &boost_peer::read);
    peer("simdjson", &simdjson_peer::read);
  }
  if (!problem.empty())
    rows.clear();
  return rows;
}

template <Kind K> Memory budgetFor(const Case& c) {
  using T = Traits<K>;
  Memory m;
  typename T::Record record;
  auto parser = std::make_unique<mox::DummyParser>();
  T::parse(*parser, c.path, record);
  long long before = liveBytes();
  {
    std::string text = readWhole(c.path);
    m.text = liveBytes() - before;
  }
  before = liveBytes();
  {
    auto doc = std::make_unique<typename T::Doc>(T::doc(*parser));
    m.documents = liveBytes() - before;
  }
  before = liveBytes();
  {
    auto copy = std::make_unique<typename T::Record>(record);
    m.records = liveBytes() - before;
  }
  return m;
}

} // namespace

Memory budgetOf(const Case& c) {
  switch (c.kind) {
  case Kind::Nodes:
    return budgetFor<Kind::Nodes>(c);
  case Kind::Pipeline:
    return budgetFor<Kind::Pipeline>(c);
  case Kind::Session:
    return budgetFor<Kind::Session>(c);
  case Kind::Plugin:
    return budgetFor<Kind::Plugin>(c);
  case Kind::Target:
    return budgetFor<Kind::Target>(c);
  case Kind::Propctrl:
    return budgetFor<Kind::Propctrl>(c);
  }
  return {};
}

std::vector<Row> rowsOf(const Case& c, std::string& problem) {
  switch (c.kind) {
  case Kind::Nodes:
    return rowsFor<Kind::Nodes>(c, problem);
  case Kind::Pipeline:
    return rowsFor<Kind::Pipeline>(c, problem);
  case Kind::Session:
    return rowsFor<Kind::Session>(c, problem);
  case Kind::Plugin:
    return rowsFor<Kind::Plugin>(c, problem);
  case Kind::Target:
    return rowsFor<Kind::Target>(c, problem);
  case Kind::Propctrl:
    return rowsFor<Kind::Propctrl>(c, problem);
  }
  return {};
}

void selectCases(int argc, char** argv, std::vector<Kind>& kinds, std::vector<std::size_t>& sizes,
                 std::vector<char*>& rest) {
  kinds.assign(std::begin(kKinds), std::end(kKinds));
  sizes.assign(std::begin(kSizes), std::end(kSizes));
  auto split = [](const std::string& list) {
    std::vector<std::string> out;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');)
      if (!item.empty())
        out.push_back(item);
    return out;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--kinds=", 0) == 0) {
      kinds.clear();
      for (const std::string& name : split(arg.substr(8)))
        for (Kind kind : kKinds)
          if (name == kindName(kind))
            kinds.push_back(kind);
    } else if (arg.rfind("--sizes=", 0) == 0) {
      sizes.clear();
      for (const std::string& size : split(arg.substr(8))) {
        const std::size_t value = std::stoul(size);
        const char unit = size.back();
        sizes.push_back(unit == 'K' ? value << 10 : (unit == 'M' ? value << 20 : value));
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
}

std::vector<Case> makeCases(const std::string& dir, const std::vector<Kind>& kinds,
                            const std::vector<std::size_t>& sizes) {
  std::vector<Case> cases;
  for (Kind kind : kinds)
    for (std::size_t size : sizes)
      for (bool indented : {true, false}) {
        Case c{kind, size, indented, {}, 0};
        std::string text = generateSized(kind, size, indented);
        c.path = dir + "/" + kindName(kind) + "_" + std::to_string(size) +
                 (indented ? "_ind" : "_min") + ".json";
        std::ofstream(c.path, std::ios::binary) << text;
        c.bytes = text.size();
        cases.push_back(std::move(c));
      }
  return cases;
}

} // namespace moxbench
