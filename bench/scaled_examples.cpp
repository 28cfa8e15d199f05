#include "scaled_examples.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace moxbench {
namespace {

namespace rj = rapidjson;

// The bundled files each kind is scaled from; a seed picks one where there are
// several, so that a sequence mixes them.
const char* const* examplesOf(Kind kind, std::size_t& count) {
  static const char* const kNodes[] = {"nodes.json"};
  static const char* const kPipelines[] = {"pipeline_capture.json", "pipeline_preview.json",
                                           "pipeline_video.json"};
  static const char* const kSessions[] = {"session_capture.json", "session_preview.json"};
  static const char* const kPlugins[] = {"plugin.json"};
  static const char* const kTargets[] = {"target.json"};
  static const char* const kPropctrl[] = {"propctrl.json"};
  switch (kind) {
  case Kind::Nodes:
    count = std::size(kNodes);
    return kNodes;
  case Kind::Pipeline:
    count = std::size(kPipelines);
    return kPipelines;
  case Kind::Session:
    count = std::size(kSessions);
    return kSessions;
  case Kind::Plugin:
    count = std::size(kPlugins);
    return kPlugins;
  case Kind::Target:
    count = std::size(kTargets);
    return kTargets;
  case Kind::Propctrl:
    count = std::size(kPropctrl);
    return kPropctrl;
  }
  count = 0;
  return nullptr;
}

// splitmix64: the same numbers on every machine.
class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

private:
  uint64_t state_;
};

// Keys whose texts are a closed list the library maps to codes; a changed text
// would turn every stream into an unknown one and measure the log line.
bool isVocabulary(const char* key) {
  const std::string k = key;
  return k == "dir" || k == "formats";
}

// A copy of an entry of the example, made different: texts longer by a suffix
// of varied length (the round keeps ids unique), lists of texts of another
// length, and now and then the "priv" block nested once more inside itself.
void vary(rj::Value& value, const char* key, int round, Random& random,
          rj::Document::AllocatorType& alloc) {
  if (value.IsString()) {
    if (isVocabulary(key))
      return;
    std::string text(value.GetString(), value.GetStringLength());
    text += "_" + std::to_string(round);
    const int pad = random.below(4) == 0 ? random.below(48) : random.below(6);
    for (int i = 0; i < pad; ++i)
      text.push_back(static_cast<char>('a' + random.below(26)));
    value.SetString(text.c_str(), static_cast<rj::SizeType>(text.size()), alloc);
  } else if (value.IsArray()) {
    bool allTexts = !value.Empty();
    for (const rj::Value& element : value.GetArray())
      allTexts = allTexts && element.IsString();
    if (allTexts && !isVocabulary(key)) {
      // Ports: one to four, cycling through the example's names.
      const rj::SizeType want = static_cast<rj::SizeType>(1 + random.below(4));
      rj::Value copy(value, alloc);
      value.SetArray();
      for (rj::SizeType i = 0; i < want; ++i)
        value.PushBack(rj::Value(copy[i % copy.Size()], alloc), alloc);
    }
    for (rj::Value& element : value.GetArray())
      vary(element, key, round, random, alloc);
  } else if (value.IsObject()) {
    for (auto& member : value.GetObject())
      vary(member.value, member.name.GetString(), round, random, alloc);
    if (std::string(key) == "priv" && random.below(3) == 0) {
      rj::Value inner(value, alloc);
      value.AddMember("nested", inner, alloc);
    }
  }
}

// Every list of more than one object grows by a varied copy of each of its
// example entries per round; the lists of one entry (the log levels) stay.
void grow(rj::Value& value, const rj::Value& example, int rounds, uint64_t seed,
          rj::Document::AllocatorType& alloc) {
  if (value.IsObject()) {
    for (auto& member : value.GetObject())
      grow(member.value, example[member.name], rounds, seed, alloc);
    return;
  }
  if (!value.IsArray() || example.Size() < 2 || !example[0].IsObject())
    return;
  value.SetArray();
  for (int round = 0; round < rounds; ++round) {
    Random random(seed * 1000003u + static_cast<uint64_t>(round));
    for (const rj::Value& entry : example.GetArray()) {
      rj::Value copy(entry, alloc);
      vary(copy, "", round, random, alloc);
      value.PushBack(copy, alloc);
    }
  }
}

std::string write(const rj::Document& doc, bool indented) {
  rj::StringBuffer buffer;
  if (indented) {
    rj::PrettyWriter<rj::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    w.SetFormatOptions(rj::kFormatSingleLineArray);
    doc.Accept(w);
  } else {
    rj::Writer<rj::StringBuffer> w(buffer);
    doc.Accept(w);
  }
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string scaled(const rj::Document& example, int rounds, uint64_t seed, bool indented) {
  rj::Document doc;
  doc.CopyFrom(example, doc.GetAllocator());
  grow(doc, example, rounds, seed, doc.GetAllocator());
  return write(doc, indented);
}

} // namespace

std::string scaleExample(Kind kind, std::size_t bytes, bool indented, uint64_t seed) {
  std::size_t count = 0;
  const char* const* names = examplesOf(kind, count);
  const std::string path = std::string(MOX_BENCH_EXAMPLES_DIR) + "/" + names[seed % count];
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rj::Document example;
  example.Parse(text.c_str(), text.size());
  if (example.HasParseError() || !example.IsObject())
    return text;
  // As the generated files: estimate the rounds from two, then step up.
  const std::size_t one = scaled(example, 1, seed, indented).size();
  const std::size_t per = scaled(example, 5, seed, indented).size() / 5 + 1;
  int rounds = bytes > one ? static_cast<int>(bytes / per) + 1 : 1;
  std::string out = scaled(example, rounds, seed, indented);
  while (out.size() < bytes)
    out =
        scaled(example, rounds += static_cast<int>((bytes - out.size()) / per + 1), seed, indented);
  return out;
}

} // namespace moxbench
