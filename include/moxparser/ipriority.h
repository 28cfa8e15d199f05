#pragma once

// Property control: turns bypass names, log levels and modes into writes of
// Android system properties.

#include <cstdint>
#include <string>

#include "moxparser/export.h"

// The capture scenes to bypass; each field is 0 or 1. The caller zeroes the
// record; Match_node only ever sets fields.
struct bypass_scene {
  int32_t hdr_scene = 0;
  int32_t mfnr_scene = 0;
  int32_t mfsr_scene = 0;
  int32_t mfnr_hdr_scene = 0;
  int32_t raw_mfnr_scene = 0;
  int32_t xdr_scene = 0;
};

namespace mox {

class MOX_EXPORT IPriority {
public:
  IPriority() = delete;

  // 1 when name is a scene (its flag is set), "all" (bypass-all is written)
  // or "total_enable"; 0 for a node name.
  static int Match_node(std::string name, bypass_scene& scene);
  // Resets and rewrites the node, scene and bypass-all properties.
  static int Priority_node(std::string* names, int count);
  static int Priority_log(std::string hal, std::string oem, std::string MW_PM, std::string sensor,
                          std::string trA_ctrl, std::string arithmetic, int moxlogoff);
  static int Priority_moxlog(std::string ConfigurationManager, std::string CameraSession,
                             std::string Node, std::string PipelineContext, std::string bufferPool,
                             std::string bufferManager);
  static int Priority_performance(std::string name, int value);
};

} // namespace mox
