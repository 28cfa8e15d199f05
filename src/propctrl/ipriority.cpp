#include "moxparser/ipriority.h"

#include <cstdio>

#include "platform/log.h"
#include "platform/properties.h"

namespace mox {
namespace {

constexpr const char kBypassAllKey[] = "persist.vendor.cam.moxbypass.all";
constexpr const char kNodeBypassKey[] = "persist.vendor.cam.moxbypass";
constexpr const char kSceneBypassKey[] = "persist.vendor.cam.scene.bypass";

struct SceneName {
  const char* name;
  int32_t bypass_scene::*flag;
};

// The order of the flags in the record, the log line and the scene mask.
constexpr SceneName kScenes[] = {
    {"cap_HDR", &bypass_scene::hdr_scene},       {"cap_MFNR", &bypass_scene::mfnr_scene},
    {"cap_MFSR", &bypass_scene::mfsr_scene},     {"cap_MFNR_HDR", &bypass_scene::mfnr_hdr_scene},
    {"raw_mfnr", &bypass_scene::raw_mfnr_scene}, {"raw_xdr", &bypass_scene::xdr_scene},
};

// The decimal text of any int: room for "-2147483648" and its NUL.
struct DecimalText {
  explicit DecimalText(int value) { (void)std::snprintf(text, sizeof(text), "%d", value); }
  char text[12];
};

} // namespace

int IPriority::Match_node(std::string name, bypass_scene& scene) {
  int match = 0;
  for (const SceneName& candidate : kScenes) {
    if (name == candidate.name) {
      scene.*candidate.flag = 1;
      match = 1;
      break;
    }
  }
  if (match == 0 && name == "all") {
    setProperty(kBypassAllKey, "1");
    MOX_LOG(log::kPropctrlTag, 4, "bypass all mox now");
    match = 1;
  } else if (match == 0 && name == "total_enable") {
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
  setProperty(kBypassAllKey, "0");
  setProperty(kNodeBypassKey, "0");
  setProperty(kSceneBypassKey, "000000");

  std::string nodeBypass;
  bypass_scene scene;
  for (int i = 0; i < count; ++i) {
    if (Match_node(names[i], scene) != 0)
      continue;
    if (!nodeBypass.empty())
      nodeBypass += '+';
    nodeBypass += names[i];
    // The colon after "index" is the full-width U+FF1A.
    MOX_LOG(log::kPropctrlTag, 4, "index\xEF\xBC\x9A %d, bypass: %s", i, names[i].c_str());
  }

  std::string sceneBypass;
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
  std::string levels = hal + oem + MW_PM + sensor + trA_ctrl + arithmetic;
  setProperty("persist.vendor.cam.mlog.loglevel", levels.c_str());
  setProperty("persist.vendor.cam.plog.off", DecimalText(moxlogoff).text);
  return 0;
}

int IPriority::Priority_moxlog(std::string ConfigurationManager, std::string CameraSession,
                               std::string Node, std::string PipelineContext,
                               std::string bufferPool, std::string bufferManager) {
  setProperty("persist.vendor.cam.plog.ConfigurationManager", ConfigurationManager.c_str());
  setProperty("persist.vendor.cam.plog.CameraSession", CameraSession.c_str());
  setProperty("persist.vendor.cam.plog.Node", Node.c_str());
  setProperty("persist.vendor.cam.plog.PipelineContext", PipelineContext.c_str());
  setProperty("persist.vendor.cam.plog.bufferPool", bufferPool.c_str());
  setProperty("persist.vendor.cam.plog.bufferManager", bufferManager.c_str());
  return 0;
}

namespace {

constexpr const char kAfBypassKey[] = "persist.vendor.cam.isp.af.bypass";

struct PropertyWrite {
  const char* key;
  const char* value; // null: the decimal text of the mode's value
};

// One row of the mode table: a name, the one value it takes (or any value),
// and its writes in order. Searched from the top; the first match decides.
struct ModeRow {
  const char* name;
  bool anyValue;
  int value;
  PropertyWrite writes[3];
};

constexpr ModeRow kModes[] = {
    {"Camera_Power_Test_Mode",
     false,
     1,
     {{kAfBypassKey, "1"},
      {"persist.vendor.cam.ip.OpticsZoom", "0"},
      {"persist.vendor.cam.multi.camera.enable", "2"}}},
    {"Camera_Power_Test_Mode",
     false,
     0,
     {{kAfBypassKey, "0"},
      {"persist.vendor.cam.ip.OpticsZoom", "1"},
      {"persist.vendor.cam.multi.camera.enable", "1"}}},
    {"Bypass_AF_Alg", true, 0, {{kAfBypassKey, nullptr}}},
    {"Bypass_AWB_Alg", true, 0, {{"debug.isp.awb.bypass", nullptr}}},
    {"Bypass_FD_Alg", true, 0, {{"persist.vendor.fdtop.fdv3", nullptr}}},
    {"Bypass_FDAF_Alg", true, 0, {{"persist.vendor.camera.bypass.pdaf", nullptr}}},
    {"Camera_idle_sleep", true, 0, {{"persist.sys.camera.idlesleep", nullptr}}},
    {"Bypass_MultiCamera", false, 1, {{kAfBypassKey, "1"}, {"persist.vendor.cam.id", "0"}}},
    {"Bypass_MultiCamera", false, 0, {{kAfBypassKey, "0"}, {"persist.vendor.cam.id", "NULL"}}},
};

} // namespace

int IPriority::Priority_performance(std::string name, int value) {
  DecimalText decimal(value);
  MOX_LOG(log::kPropctrlTag, 4, " this is the performance that is %s, need to set %d", name.c_str(),
          value);
  for (const ModeRow& row : kModes) {
    if (name != row.name || (!row.anyValue && value != row.value))
      continue;
    for (const PropertyWrite& write : row.writes)
      if (write.key != nullptr)
        setProperty(write.key, write.value != nullptr ? write.value : decimal.text);
    break;
  }
  return 0;
}

} // namespace mox
