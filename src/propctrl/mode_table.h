#pragma once

// The performance and test modes: each mode's name, the values it accepts
// and the property writes each makes. Property control applies it; the
// checker and moxcfg ask it which modes and values exist.

#include <string>

namespace mox::vocabulary {

inline constexpr const char kAfBypassKey[] = "persist.vendor.cam.isp.af.bypass";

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

inline constexpr ModeRow kModes[] = {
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

// The row that applies to name with value, or null when none does (the
// library then writes nothing).
inline const ModeRow* findMode(const std::string& name, int value) {
  for (const ModeRow& row : kModes)
    if (name == row.name && (row.anyValue || value == row.value))
      return &row;
  return nullptr;
}

// Whether any row carries name, whatever its value.
inline bool isModeName(const std::string& name) {
  for (const ModeRow& row : kModes)
    if (name == row.name)
      return true;
  return false;
}

} // namespace mox::vocabulary
