// Calls the operations of mox::IPriority with fuzzed names, texts and
// values, and checks every property write and every log line against a
// model of what each operation must do, written from its rules rather than
// from its code.
//
// The input is text, so that the dictionary's names land whole: its first
// byte picks the operation (and a few switches), the rest is split at each
// newline into the operation's arguments:
//   Match_node           names, one call each, all on the same scene record
//   Priority_node        the names
//   Priority_log         six level texts and moxlogoff
//   Priority_moxlog      six level texts
//   Priority_performance a mode name and its value
// A value is the decimal text when the whole field is one that fits an int,
// else the field's first four bytes, so that any int can be reached.
//
// What must hold: nothing crashes, leaks or trips a sanitizer; the writes
// (key and value, in order, refused ones included) and the log lines (text
// after the "<line>, " prefix, in order) are exactly the model's.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mox_log.h"
#include "mox_properties.h"
#include "moxparser/ipriority.h"

namespace {

using Texts = std::vector<std::string>;

using moxfuzz::fail;

std::string joinLines(const Texts& texts) {
  std::string out;
  for (const std::string& text : texts)
    out += "  [" + text + "]\n";
  return out;
}

void expectSame(const char* what, const Texts& expected, const Texts& actual) {
  if (expected != actual)
    fail(what, "expected:\n" + joinLines(expected) + "actual:\n" + joinLines(actual));
}

// The text a C function receives: std::string's bytes up to its first NUL.
std::string cText(const std::string& text) { return text.c_str(); }

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  (void)std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

// ---- what the library did

Texts gLines;

// Every line must carry its "<line>, <function>: " prefix; the model's texts
// start at the function name.
void takeLine(int level, const char* tag, const char* message, void*) {
  const char* p = message;
  while (*p >= '0' && *p <= '9')
    ++p;
  if (p == message || std::strncmp(p, ", ", 2) != 0)
    fail("log line without its \"<line>, \" prefix", message);
  if (level != 4 || tag == nullptr || std::strcmp(tag, "PropctrlContext") != 0)
    fail("property control logged other than at level 4 with the tag PropctrlContext", message);
  gLines.emplace_back(p + 2);
}

Texts writesMade() {
  Texts out;
  for (const moxprop::Write& write : moxprop::journal())
    out.push_back(write.key + "=" + write.value);
  return out;
}

// ---- what the rules say

struct Model {
  Texts writes;
  Texts lines;

  void write(const std::string& key, const std::string& value) {
    writes.push_back(key + "=" + cText(value));
  }
};

constexpr const char kBypassAll[] = "persist.vendor.cam.moxbypass.all";
constexpr const char kNodeBypass[] = "persist.vendor.cam.moxbypass";
constexpr const char kSceneBypass[] = "persist.vendor.cam.scene.bypass";
constexpr const char kAfBypass[] = "persist.vendor.cam.isp.af.bypass";

// The scene names in the order of the record's flags.
const char* const kSceneNames[6] = {"cap_HDR",      "cap_MFNR", "cap_MFSR",
                                    "cap_MFNR_HDR", "raw_mfnr", "raw_xdr"};

int32_t* flagsOf(bypass_scene& s, int i) {
  int32_t* flags[6] = {&s.hdr_scene,      &s.mfnr_scene,     &s.mfsr_scene,
                       &s.mfnr_hdr_scene, &s.raw_mfnr_scene, &s.xdr_scene};
  return flags[i];
}

// A scene name sets its flag; "all" writes bypass-all at once; "total_enable"
// is consumed; anything else is a node name (0). Exact comparison, every byte.
int modelMatch(const std::string& name, int flags[6], Model& m) {
  int match = 0;
  for (int i = 0; i < 6; ++i)
    if (name == std::string(kSceneNames[i])) {
      flags[i] = 1;
      match = 1;
    }
  if (match == 0 && name == "all") {
    m.write(kBypassAll, "1");
    m.lines.emplace_back("Match_node: bypass all mox now");
    match = 1;
  }
  if (name == "total_enable")
    match = 1;
  m.lines.push_back(printed("Match_node: is_match %d, match bypass hdr scene %d, mfnr scene: %d, "
                            "mfsr scene: %d, mfnr_hdr_scene: %d, raw_mfnr_scene: %d, xdr_scene: %d",
                            match, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]));
  return match;
}

void modelNode(const Texts& names, int count, Model& m) {
  m.write(kBypassAll, "0");
  m.write(kNodeBypass, "0");
  m.write(kSceneBypass, "000000");
  int flags[6] = {0, 0, 0, 0, 0, 0};
  std::string nodes;
  for (int i = 0; i < count; ++i) {
    if (modelMatch(names[static_cast<std::size_t>(i)], flags, m) != 0)
      continue;
    const std::string& name = names[static_cast<std::size_t>(i)];
    nodes += nodes.empty() ? name : "+" + name;
    m.lines.push_back(printed("Priority_node: index\xEF\xBC\x9A %d, bypass: %s", i, name.c_str()));
  }
  std::string scenes;
  for (int flag : flags)
    scenes += flag != 0 ? '1' : '0';
  m.lines.push_back("Priority_node: Bypass sceneCtrl: " + scenes);
  m.write(kSceneBypass, scenes);
  if (!nodes.empty()) {
    m.lines.push_back("Priority_node: this is need to bypass " + cText(nodes));
    m.write(kNodeBypass, nodes);
  }
}

void modelLog(const Texts& t, int off, Model& m) {
  m.lines.push_back(printed("Priority_log:  this is need to set level %s, %s, %s, %s, %s, %s, %d",
                            t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                            t[5].c_str(), off));
  m.write("persist.vendor.cam.mlog.loglevel", t[0] + t[1] + t[2] + t[3] + t[4] + t[5]);
  m.write("persist.vendor.cam.plog.off", std::to_string(off));
}

void modelMoxlog(const Texts& t, Model& m) {
  const char* keys[6] = {"ConfigurationManager", "CameraSession", "Node",
                         "PipelineContext",      "bufferPool",    "bufferManager"};
  for (int i = 0; i < 6; ++i)
    m.write(std::string("persist.vendor.cam.plog.") + keys[i], t[static_cast<std::size_t>(i)]);
}

void modelPerformance(const std::string& name, int value, Model& m) {
  m.lines.push_back(printed("Priority_performance:  this is the performance that is %s, need "
                            "to set %d",
                            name.c_str(), value));
  std::string decimal = std::to_string(value);
  if (name == "Camera_Power_Test_Mode" && (value == 0 || value == 1)) {
    m.write(kAfBypass, value == 1 ? "1" : "0");
    m.write("persist.vendor.cam.ip.OpticsZoom", value == 1 ? "0" : "1");
    m.write("persist.vendor.cam.multi.camera.enable", value == 1 ? "2" : "1");
  } else if (name == "Bypass_AF_Alg") {
    m.write(kAfBypass, decimal);
  } else if (name == "Bypass_AWB_Alg") {
    m.write("debug.isp.awb.bypass", decimal);
  } else if (name == "Bypass_FD_Alg") {
    m.write("persist.vendor.fdtop.fdv3", decimal);
  } else if (name == "Bypass_FDAF_Alg") {
    m.write("persist.vendor.camera.bypass.pdaf", decimal);
  } else if (name == "Camera_idle_sleep") {
    m.write("persist.sys.camera.idlesleep", decimal);
  } else if (name == "Bypass_MultiCamera" && (value == 0 || value == 1)) {
    m.write(kAfBypass, value == 1 ? "1" : "0");
    m.write("persist.vendor.cam.id", value == 1 ? "0" : "NULL");
  }
}

// ---- the input

Texts fieldsOf(const uint8_t* data, size_t size) {
  Texts fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      fields.emplace_back();
    else
      fields.back() += static_cast<char>(data[i]);
  }
  return fields;
}

int valueOf(const std::string& field) {
  if (!field.empty() && field.size() < 16 && field.find('\0') == std::string::npos) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(field.c_str(), &end, 10);
    if (errno == 0 && *end == '\0' && end != field.c_str() && value >= INT32_MIN &&
        value <= INT32_MAX)
      return static_cast<int>(value);
  }
  uint32_t bits = 0;
  std::memcpy(&bits, field.data(), field.size() < 4 ? field.size() : 4);
  int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The i-th argument, empty when the input has fewer.
const std::string& argument(const Texts& fields, std::size_t i) {
  static const std::string none;
  return i < fields.size() ? fields[i] : none;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  moxlog::setSink(&takeLine, nullptr);
  moxlog::setThreshold(5);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const unsigned selector = data[0];
  Texts fields = fieldsOf(data + 1, size - 1);
  gLines.clear();
  moxprop::load({});
  Model model;

  switch (selector % 5) {
  case 0: {
    // The record comes in with some flags already set, which it must keep.
    bypass_scene scene;
    int flags[6];
    for (int i = 0; i < 6; ++i) {
      flags[i] = static_cast<int>((selector >> (3 + i % 5)) & 1U);
      *flagsOf(scene, i) = flags[i];
    }
    for (const std::string& name : fields) {
      int expected = modelMatch(name, flags, model);
      if (mox::IPriority::Match_node(name, scene) != expected)
        fail("Match_node answered other than the rules", name);
    }
    for (int i = 0; i < 6; ++i)
      if (*flagsOf(scene, i) != flags[i])
        fail("Match_node left the scene record other than the rules", kSceneNames[i]);
    break;
  }
  case 1: {
    // A count below the number of names: only the first ones count; none at
    // all for 0 or a negative count.
    int count = static_cast<int>(fields.size());
    if ((selector & 0x08) != 0)
      count = -static_cast<int>(selector >> 4);
    else if ((selector & 0x10) != 0)
      count = count / 2;
    modelNode(fields, count, model);
    if (mox::IPriority::Priority_node(fields.data(), count) != 0)
      fail("Priority_node returned other than 0", "");
    break;
  }
  case 2: {
    Texts t;
    for (std::size_t i = 0; i < 6; ++i)
      t.push_back(argument(fields, i));
    int off = valueOf(argument(fields, 6));
    modelLog(t, off, model);
    if (mox::IPriority::Priority_log(t[0], t[1], t[2], t[3], t[4], t[5], off) != 0)
      fail("Priority_log returned other than 0", "");
    break;
  }
  case 3: {
    Texts t;
    for (std::size_t i = 0; i < 6; ++i)
      t.push_back(argument(fields, i));
    modelMoxlog(t, model);
    if (mox::IPriority::Priority_moxlog(t[0], t[1], t[2], t[3], t[4], t[5]) != 0)
      fail("Priority_moxlog returned other than 0", "");
    break;
  }
  default: {
    const std::string& name = argument(fields, 0);
    int value = valueOf(argument(fields, 1));
    modelPerformance(name, value, model);
    if (mox::IPriority::Priority_performance(name, value) != 0)
      fail("Priority_performance returned other than 0", "");
    break;
  }
  }

  expectSame("the property writes differ from the rules'", model.writes, writesMade());
  expectSame("the log lines differ from the rules'", model.lines, gLines);
  return 0;
}
