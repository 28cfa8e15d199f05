/*
 * Turns node-bypass names, log levels and performance modes into writes of system properties.
 * Scene names and modes are looked up in constant tables, so a new scene or mode is mostly a
 * matter of a table row. The node path first resets its properties, then classifies each name,
 * gathering scene flags in a local record and the remaining names in a text, and writes both at
 * the end. The methods keep no state between calls, and since setProperty drops the store's
 * status, their 0 says nothing about whether a write was taken.
 */
#include "moxparser/ipriority.h"

#include <charconv>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/properties.h"
#include "propctrl/mode_table.h"
#include "propctrl/property_keys.h"
#include "propctrl/scene_table.h"

namespace mox {
namespace {

using vocabulary::kBypassAllKey;
using vocabulary::kNodeBypassKey;
using vocabulary::kSceneBypassKey;
using vocabulary::kScenes;
using vocabulary::SceneName;

// The decimal text of any int: room for "-2147483648" and its NUL. Written by
// to_chars rather than snprintf: the one formatted number would otherwise
// bring the C library's whole printf machinery into a first parse's working
// set (tens of cache lines over several pages of code, met cold).
struct DecimalText {
  explicit DecimalText(int value) {
    // to_chars adds no NUL, so the last byte is held back for it. The longest text, "-2147483648",
    // fills the other 11 exactly, so the conversion cannot run out of room.
    const std::to_chars_result end = std::to_chars(text, text + sizeof(text) - 1, value);
    *end.ptr = '\0';
  }
  char text[12];
};

// One framework log level, written to the key of its module: the prefix and
// the module's name, NUL included.
template <std::size_t N> void setModuleLog(const char (&module)[N], const std::string& level) {
  // The prefix length leaves out its NUL, while N includes the module's, which ends the key. For
  // "Node", 24 + 5 gives a 29-byte buffer.
  constexpr std::size_t kPrefix = sizeof vocabulary::kModuleLogKeyPrefix - 1;
  char key[kPrefix + N];
  std::memcpy(key, vocabulary::kModuleLogKeyPrefix, kPrefix);
  std::memcpy(key + kPrefix, module, N);
  setProperty(key, level.c_str());
}

} // namespace

// Returns 1 when the name has a meaning of its own and 0 when the caller should treat it as a
// node's name. A scene sets its flag in the caller's record and leaves the others alone, so flags
// add up over several calls.
int IPriority::Match_node(std::string name, bypass_scene& scene) {
  int match = 0;
  for (const SceneName& candidate : kScenes) {
    if (name == candidate.name) {
      scene.*candidate.flag = 1;
      match = 1;
      break;
    }
  }
  if (match == 0 && name == vocabulary::kBypassAllName) {
    // Written at once rather than gathered in the record, so the caller's reset of this key has to
    // come before the matching.
    setProperty(kBypassAllKey, "1");
    MOX_LOG(log::kPropctrlTag, 4, "bypass all mox now");
    match = 1;
  } else if (match == 0 && name == vocabulary::kTotalEnableName) {
    match = 1;
  }
  MOX_LOG(log::kPropctrlTag, 4,
          "is_match %d, match bypass hdr scene %d, mfnr scene: %d, mfsr scene: %d, "
          "mfnr_hdr_scene: %d, raw_mfnr_scene: %d, xdr_scene: %d",
          match, scene.hdr_scene, scene.mfnr_scene, scene.mfsr_scene, scene.mfnr_hdr_scene,
          scene.raw_mfnr_scene, scene.xdr_scene);
  return match;
}

int IPriority::Priority_node(std::string* names, int count) {
  // Clears what an earlier call left. These defaults must precede the loop, where the name "all"
  // sets the first key to "1"; the node key keeps its "0" when no node is named.
  setProperty(kBypassAllKey, "0");
  setProperty(kNodeBypassKey, "0");
  setProperty(kSceneBypassKey, "000000");

  std::string nodeBypass;
  bypass_scene scene;
  for (int i = 0; i < count; ++i) {
    if (Match_node(names[i], scene) != 0)
      continue;
    // The separator goes only between names: "isp", "cap_HDR", "fd" gives "isp+fd", with the scene
    // name left out.
    if (!nodeBypass.empty())
      nodeBypass += '+';
    nodeBypass += names[i];
    // The colon after "index" is the full-width U+FF1A.
    MOX_LOG(log::kPropctrlTag, 4, "index\xEF\xBC\x9A %d, bypass: %s", i, names[i].c_str());
  }

  std::string sceneBypass;
  // One digit per scene in table order, so reordering the table changes what the mask means. With
  // only cap_HDR and raw_mfnr matched, the first and fifth digits are set: "100010".
  for (const SceneName& candidate : kScenes)
    sceneBypass += std::to_string(scene.*candidate.flag);
  MOX_LOG(log::kPropctrlTag, 4, "Bypass sceneCtrl: %s", sceneBypass.c_str());
  setProperty(kSceneBypassKey, sceneBypass.c_str());

  if (!nodeBypass.empty()) {
    MOX_LOG(log::kPropctrlTag, 4, "this is need to bypass %s", nodeBypass.c_str());
    setProperty(kNodeBypassKey, nodeBypass.c_str());
  }
  return 0;
}

int IPriority::Priority_log(std::string hal, std::string oem, std::string MW_PM, std::string sensor,
                            std::string trA_ctrl, std::string arithmetic, int moxlogoff) {
  MOX_LOG(log::kPropctrlTag, 4, " this is need to set level %s, %s, %s, %s, %s, %s, %d",
          hal.c_str(), oem.c_str(), MW_PM.c_str(), sensor.c_str(), trA_ctrl.c_str(),
          arithmetic.c_str(), moxlogoff);
  // Joined without separators, so a level's place in the text depends on this order and on the
  // lengths of those before it: "1", "2", "3", "4", "5", "6" gives "123456".
  std::string levels = hal + oem + MW_PM + sensor + trA_ctrl + arithmetic;
  setProperty(vocabulary::kLogLevelKey, levels.c_str());
  setProperty(vocabulary::kLogOffKey, DecimalText(moxlogoff).text);
  return 0;
}

int IPriority::Priority_moxlog(std::string ConfigurationManager, std::string CameraSession,
                               std::string Node, std::string PipelineContext,
                               std::string bufferPool, std::string bufferManager) {
  setModuleLog("ConfigurationManager", ConfigurationManager);
  setModuleLog("CameraSession", CameraSession);
  setModuleLog("Node", Node);
  setModuleLog("PipelineContext", PipelineContext);
  setModuleLog("bufferPool", bufferPool);
  setModuleLog("bufferManager", bufferManager);
  return 0;
}

int IPriority::Priority_performance(std::string name, int value) {
  DecimalText decimal(value);
  MOX_LOG(log::kPropctrlTag, 4, " this is the performance that is %s, need to set %d", name.c_str(),
          value);
  // A name or value with no row writes nothing and still returns 0, such as Camera_Power_Test_Mode
  // with 2.
  if (const vocabulary::ModeRow* row = vocabulary::findMode(name, value)) {
    // A row has three slots, and those it doesn't use have a null key. A null value stands for the
    // caller's number: Bypass_AF_Alg with 3 writes "3".
    for (const vocabulary::PropertyWrite& write : row->writes)
      if (write.key != nullptr)
        setProperty(write.key, write.value != nullptr ? write.value : decimal.text);
  }
  return 0;
}

} // namespace mox
