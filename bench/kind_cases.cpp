/*
 * Prepares what the benchmark programs time and measure. selectCases() reads the kinds and sizes
 * wanted, makeCases() and makeSequences() write the JSON files to disk, and the resulting Case
 * objects lead to rows: named closures that read the same files in different ways. The public
 * functions switch on the run-time kind to reach templates, where Traits supplies the record type,
 * document type and parse call. rowsOf() compares the records of the competing readers first and
 * returns no rows when they differ. budgetOf() takes heap readings around copies, and
 * firstCallRow() builds one closure for a single call.
 */
#include "kind_cases.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <rapidjson/reader.h>

#include <moxparser/moxparser.h>

#include "mox_properties.h"

#include "peers.h"
#include "record_equality.h"
#include "scaled_examples.h"

namespace moxbench {

// Returns an empty string when the file can't be opened, is empty or can't be read, so callers see
// no difference between these. The size comes from fstat and one read is asked for all of it; if
// fewer bytes arrive, the text shrinks to those.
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

// Returns 0 until a program points it at a real counter such as moxbench::heap::live, which has
// this signature; until then budgetOf() gives zeros.
long long (*liveBytes)() = [] { return 0LL; };

std::string Case::label() const {
  // The shift drops fractions: 65536 reads "64K", and 1572864, one and a half times 1M, reads
  // "1M". A minified sequence of the Examples family is then "64K min seq".
  std::string size = nominal >= (1u << 20) ? std::to_string(nominal >> 20) + "M"
                                           : std::to_string(nominal >> 10) + "K";
  const char* suffix = sequence() ? (family == Family::Examples ? " seq" : " alt")
                                  : (family == Family::Examples ? " ex" : "");
  return size + (indented ? " ind" : " min") + suffix;
}

namespace {

// Declared without a body, so using a kind that lacks its own specialisation fails to compile.
template <Kind> struct Traits;

template <> struct Traits<Kind::Nodes> {
  using Record = std::vector<mox::node_info_t>;
  using Doc = NodesRoot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parseDefaultNodesFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.nodesDoc; }
  static constexpr bool kPeers = true;
  static constexpr bool kWrites = false;
};
template <> struct Traits<Kind::Pipeline> {
  using Record = mox::pipeline_info_t;
  using Doc = Pipelie;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parsePipelineFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.pipelineDoc; }
  static constexpr bool kPeers = true;
  static constexpr bool kWrites = false;
};
template <> struct Traits<Kind::Session> {
  using Record = mox::session_info_t;
  using Doc = sessionroot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parseSessionFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.sessionDoc; }
  static constexpr bool kPeers = true;
  static constexpr bool kWrites = false;
};
template <> struct Traits<Kind::Plugin> {
  using Record = mox::plugin_info_t;
  using Doc = pluginRoot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parsePluginFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.pluginDoc; }
  static constexpr bool kPeers = true;
  static constexpr bool kWrites = false;
};
template <> struct Traits<Kind::Target> {
  using Record = mox::target_info_t;
  using Doc = Target;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parseTargetFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.targetDoc; }
  static constexpr bool kPeers = true;
  static constexpr bool kWrites = false;
};
template <> struct Traits<Kind::Propctrl> {
  using Record = mox::priority_info_t;
  using Doc = Priorityroot;
  static void parse(mox::DummyParser& p, const std::string& path, Record& r) {
    p.parsePriorityFromFile(path, r);
  }
  static Doc& doc(mox::DummyParser& p) { return p.priorityDoc; }
  static constexpr bool kPeers = false; // it fills no record
  static constexpr bool kWrites = true; // applying the file is part of its parse
};

using moxtest::same;

// The property writes one parse of a file makes, in order (the refused ones
// too: the parse asks the store for them all), and the store and its journal
// emptied again, so that whatever replays them finds the store as the parse
// did.
struct PropertyWrite {
  std::string key;
  std::string value;
};
template <Kind K>
std::vector<PropertyWrite> writesOf(mox::DummyParser& parser, const std::string& path,
                                    typename Traits<K>::Record& record) {
  moxprop::load({});
  Traits<K>::parse(parser, path, record);
  std::vector<PropertyWrite> writes;
  // The strings are moved out, so the list stays whole when the second load({}) empties the
  // journal.
  for (moxprop::Write& write : moxprop::journal())
    writes.push_back({std::move(write.key), std::move(write.value)});
  moxprop::load({});
  return writes;
}

// The floor's share of applying a file: the same writes as the parse, through
// the same interface. Reading a file of this kind must make them, so no
// reader can do less.
void replay(const std::vector<PropertyWrite>& writes) {
  for (const PropertyWrite& write : writes)
    (void)property_set(write.key.c_str(), write.value.c_str());
}

// Keeps a value from being optimised away.
template <class T> void keep(T& value) { asm volatile("" : : "r,m"(&value) : "memory"); }

// Works in three steps: parse each file with its own parser for reference results, check the
// shared parser and the peers against them, and build the closures. problem must be empty on
// entry; text left in it means no rows, even for peers that agreed.
template <Kind K> std::vector<Row> rowsFor(const Case& c, std::string& problem) {
  using T = Traits<K>;
  using Record = typename T::Record;
  // Shared by the closures through a shared_ptr, since they run after this function has returned.
  // The vectors hold one element per path, in the same order, with writes filled just for kinds
  // that have kWrites.
  struct State {
    mox::DummyParser parser; // "ours": one parser for the whole case
    std::vector<typename T::Doc> finishedDocs;
    std::vector<Record> finishedRecords;
    std::vector<std::vector<PropertyWrite>> writes; // the kinds whose parse applies the file
  };
  auto state = std::make_shared<State>();
  const std::vector<std::string> paths = c.paths;
  // What each file gives a parser of its own: the records every other row
  // must fill, and the floor's copies.
  for (const std::string& path : paths) {
    mox::DummyParser fresh;
    Record record;
    if constexpr (T::kWrites)
      state->writes.push_back(writesOf<K>(fresh, path, record));
    else
      T::parse(fresh, path, record);
    state->finishedDocs.push_back(T::doc(fresh));
    state->finishedRecords.push_back(std::move(record));
  }
  // One parser through the sequence must give each file's own records: a
  // reuse that leaked an entry of the previous file would show here.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Record record;
    T::parse(state->parser, paths[i], record);
    // Compared file by file, and the first difference ends the work. Passing also means that the
    // shared parser has parsed each file once before "ours" is first called.
    if (!same(record, state->finishedRecords[i])) {
      problem = std::string("one parser through the sequence fills other records than a fresh "
                            "parser for file ") +
                std::to_string(i) + " of " + kindName(K) + " " + c.label();
      return {};
    }
  }

  std::vector<Row> rows;
  rows.push_back({"ours", [state, paths] {
                    for (const std::string& path : paths) {
                      Record record;
                      T::parse(state->parser, path, record);
                      keep(record);
                    }
                  }});
  if (c.sequence())
    rows.push_back({"fresh", [paths] {
                      for (const std::string& path : paths) {
                        mox::DummyParser parser;
                        Record record;
                        T::parse(parser, path, record);
                        keep(record);
                      }
                    }});
  // A lower bound for filling the parser's document and the record: read the text, tokenise it
  // with a handler that ignores the events, then copy results that are already finished. No key is
  // matched to a field here, which is work that "ours" has on top.
  rows.push_back({"floor", [state, paths] {
                    for (std::size_t i = 0; i < paths.size(); ++i) {
                      std::string text = readWhole(paths[i]);
                      rapidjson::BaseReaderHandler<> nothing;
                      // Reads straight from text up to its closing zero byte, so text has to
                      // outlive it.
                      rapidjson::StringStream stream(text.c_str());
                      rapidjson::Reader reader;
                      reader.Parse(stream, nothing);
                      typename T::Doc doc(state->finishedDocs[i]);
                      Record record(state->finishedRecords[i]);
                      if constexpr (T::kWrites)
                        replay(state->writes[i]);
                      keep(doc);
                      keep(record);
                    }
                  }});
  rows.push_back({"read+Parse", [paths] {
                    for (const std::string& path : paths) {
                      std::string text = readWhole(path);
                      rapidjson::Document doc;
                      doc.Parse(text.c_str());
                      keep(doc);
                    }
                  }});
  if constexpr (T::kPeers) {
    // Runs the reader once per file and adds its row when the records all match. After a mismatch
    // in one peer the loop condition keeps later peers from reading at all. The parameter type
    // picks the version of read that takes this Record.
    auto peer = [&](const char* name, void (*read)(const std::string&, Record&)) {
      for (std::size_t i = 0; i < paths.size() && problem.empty(); ++i) {
        Record mine;
        read(paths[i], mine);
        if (!same(mine, state->finishedRecords[i]))
          problem = std::string(name) + " fills other records than the parse operation for " +
                    kindName(K) + " " + c.label();
      }
      if (!problem.empty())
        return;
      rows.push_back({name, [read, paths] {
                        for (const std::string& path : paths) {
                          Record record;
                          read(path, record);
                          keep(record);
                        }
                      }});
    };
    peer("nlohmann", &nlohmann_peer::read);
    peer("boost", &boost_peer::read);
    peer("boost pool", &boost_peer::readPooled);
    peer("simdjson", &simdjson_peer::read);
  }
  // One disagreeing reader discards the rows already collected, so the caller has nothing to time.
  if (!problem.empty())
    rows.clear();
  return rows;
}

// Returns the work of one reader as a closure to be called once, with the preparation done outside
// it. A name that isn't known here, or a peer's name for a kind without peers, gives an empty
// std::function; calling that throws, so test it first.
template <Kind K>
std::function<void()> firstCallFor(const std::string& row, const std::string& path) {
  using T = Traits<K>;
  using Record = typename T::Record;
  if (row == "ours")
    return [path] {
      // Made inside the closure, so that the first call pays for building the parser too.
      mox::DummyParser parser;
      Record record;
      T::parse(parser, path, record);
      keep(record);
    };
  if (row == "floor") {
    // The copies' sources come from a parse before the measured call; what
    // that parse freed goes back to the system, so that the copies fault
    // their pages in as a fresh process would.
    struct Finished {
      typename T::Doc doc;
      Record record;
      std::vector<PropertyWrite> writes;
    };
    auto finished = std::make_shared<Finished>();
    {
      // Lives on the heap and in its own block, so it is destroyed before malloc_trim runs;
      // trimming earlier would find its memory still in use.
      auto parser = std::make_unique<mox::DummyParser>();
      if constexpr (T::kWrites)
        finished->writes = writesOf<K>(*parser, path, finished->record);
      else
        T::parse(*parser, path, finished->record);
      finished->doc = T::doc(*parser);
    }
    malloc_trim(0);
    return [finished, path] {
      std::string text = readWhole(path);
      rapidjson::BaseReaderHandler<> nothing;
      rapidjson::StringStream stream(text.c_str());
      rapidjson::Reader reader;
      reader.Parse(stream, nothing);
      typename T::Doc doc(finished->doc);
      Record record(finished->record);
      if constexpr (T::kWrites)
        replay(finished->writes);
      keep(doc);
      keep(record);
    };
  }
  if (row == "read+Parse")
    return [path] {
      std::string text = readWhole(path);
      rapidjson::Document doc;
      doc.Parse(text.c_str());
      keep(doc);
    };
  if constexpr (T::kPeers) {
    void (*read)(const std::string&, Record&) = nullptr;
    if (row == "nlohmann")
      read = &nlohmann_peer::read;
    else if (row == "boost")
      read = &boost_peer::read;
    else if (row == "boost pool")
      read = &boost_peer::readPooled;
    else if (row == "simdjson")
      read = &simdjson_peer::read;
    if (read != nullptr)
      return [read, path] {
        Record record;
        read(path, record);
        keep(record);
      };
  }
  return {};
}

// Each figure is the live bytes with one item present minus the live bytes just before it. The
// parse comes first, so the parser and its record are in the baseline and drop out: with 5000 live
// before and 5120 after, the item holds 120. Only the first path of the case is measured.
template <Kind K> Memory budgetFor(const Case& c) {
  using T = Traits<K>;
  Memory m;
  typename T::Record record;
  auto parser = std::make_unique<mox::DummyParser>();
  T::parse(*parser, c.paths.front(), record);
  long long before = liveBytes();
  {
    std::string text = readWhole(c.paths.front());
    m.text = liveBytes() - before;
  }
  before = liveBytes();
  {
    // make_unique puts the object itself on the heap as well, so its own size is counted along
    // with what it points to. The braces free it before the next baseline is taken.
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

std::function<void()> firstCallRow(Kind kind, const std::string& row, const std::string& path) {
  switch (kind) {
  case Kind::Nodes:
    return firstCallFor<Kind::Nodes>(row, path);
  case Kind::Pipeline:
    return firstCallFor<Kind::Pipeline>(row, path);
  case Kind::Session:
    return firstCallFor<Kind::Session>(row, path);
  case Kind::Plugin:
    return firstCallFor<Kind::Plugin>(row, path);
  case Kind::Target:
    return firstCallFor<Kind::Target>(row, path);
  case Kind::Propctrl:
    return firstCallFor<Kind::Propctrl>(row, path);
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

// Starts from all of kKinds and kSizes; an option replaces its list, so the last --kinds= or
// --sizes= wins. Names that kindName() does not give are left out silently, and an argument that
// is neither option goes to rest, still pointing into argv. argv[0] is skipped.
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
        // std::stoul stops at the first character after the number that isn't a digit, and throws
        // if it finds no number. "64K" gives 64 and the unit K, so 65536; "1000" ends in 0, which
        // is no unit, so it stays 1000.
        const std::size_t value = std::stoul(size);
        const char unit = size.back();
        sizes.push_back(unit == 'K' ? value << 10 : (unit == 'M' ? value << 20 : value));
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
}

namespace {

// Size, layout and suffix keep the files of different cases apart: "out", Nodes, 65536, indented
// and "_ex" give out/nodes_65536_ind_ex.json.
std::string fileName(const std::string& dir, Kind kind, std::size_t size, bool indented,
                     const char* what) {
  return dir + "/" + kindName(kind) + "_" + std::to_string(size) + (indented ? "_ind" : "_min") +
         what + ".json";
}

} // namespace

// Four cases for each kind and size: two families by two layouts. dir must exist already, as
// std::ofstream creates files but no directories.
std::vector<Case> makeCases(const std::string& dir, const std::vector<Kind>& kinds,
                            const std::vector<std::size_t>& sizes) {
  std::vector<Case> cases;
  for (Kind kind : kinds)
    for (std::size_t size : sizes)
      for (Family family : {Family::Generated, Family::Examples})
        for (bool indented : {true, false}) {
          const bool generated = family == Family::Generated;
          std::string text = generated ? generateSized(kind, size, indented)
                                       : scaleExample(kind, size, indented, 0);
          Case c{kind,
                 size,
                 indented,
                 family,
                 {fileName(dir, kind, size, indented, generated ? "" : "_ex")},
                 text.size()};
          // The temporary stream closes at the end of this statement, so the file's data has left
          // the stream's buffer before a reader opens it.
          std::ofstream(c.paths.front(), std::ios::binary) << text;
          cases.push_back(std::move(c));
        }
  return cases;
}

std::vector<Case> makeSequences(const std::string& dir, const std::vector<Kind>& kinds,
                                const std::vector<std::size_t>& sizes) {
  std::vector<Case> cases;
  for (Kind kind : kinds)
    for (std::size_t size : sizes)
      for (bool indented : {true, false}) {
        // Larger files mean shorter sequences: 20 files up to 64K, 8 up to 1M and 3 beyond.
        const int files = size <= (64u << 10) ? 20 : (size <= (1u << 20) ? 8 : 3);
        Case varied{kind, size, indented, Family::Examples, {}, 0};
        // For a size of 65536 the files aim at 32768, 57016, 81264 and 39321 bytes, and so on: i *
        // 37 % 101 gives 0, 37, 74, 10. As 101 is prime, no percentage comes back within the 20
        // files.
        for (int i = 0; i < files; ++i) {
          // Half to one and a half times the size, the same for every run.
          const std::size_t bytes =
              size / 2 + size * static_cast<std::size_t>((i * 37) % 101) / 100;
          // The last argument starts at 1, as the single-file cases and the alternating pair pass
          // 0.
          std::string text = scaleExample(kind, bytes, indented, static_cast<uint64_t>(i) + 1);
          std::string path =
              fileName(dir, kind, size, indented, ("_seq" + std::to_string(i)).c_str());
          std::ofstream(path, std::ios::binary) << text;
          varied.paths.push_back(std::move(path));
          varied.bytes += text.size();
        }
        cases.push_back(std::move(varied));
        // Two files of one size and of the two families' shapes taking turns:
        // every parse binds over a file of the other shape.
        Case alternating{kind, size, indented, Family::Generated, {}, 0};
        const std::string shapes[] = {generateSized(kind, size, indented),
                                      scaleExample(kind, size, indented, 0)};
        std::string paths[2];
        for (int i = 0; i < 2; ++i) {
          paths[i] = fileName(dir, kind, size, indented, i == 0 ? "_alt0" : "_alt1");
          std::ofstream(paths[i], std::ios::binary) << shapes[i];
        }
        // With 3 files the paths end in _alt0, _alt1, _alt0. bytes counts a file each time it is
        // listed, matching what one pass over the sequence reads, not what lies on disk.
        for (int i = 0; i < std::max(files, 2); ++i) {
          alternating.paths.push_back(paths[i % 2]);
          alternating.bytes += shapes[i % 2].size();
        }
        cases.push_back(std::move(alternating));
      }
  return cases;
}

} // namespace moxbench
