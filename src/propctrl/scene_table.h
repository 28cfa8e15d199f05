#pragma once

// The names a node-bypass entry may carry besides a node's: the capture
// scenes, "all" and "total_enable". Property control and the checker both
// read this table.

#include <cstdint>

#include "moxparser/ipriority.h"

namespace mox::vocabulary {

struct SceneName {
  const char* name;
  int32_t bypass_scene::*flag;
};

// The order of the flags in the record, the log line and the scene mask.
inline constexpr SceneName kScenes[] = {
    {"cap_HDR", &bypass_scene::hdr_scene},       {"cap_MFNR", &bypass_scene::mfnr_scene},
    {"cap_MFSR", &bypass_scene::mfsr_scene},     {"cap_MFNR_HDR", &bypass_scene::mfnr_hdr_scene},
    {"raw_mfnr", &bypass_scene::raw_mfnr_scene}, {"raw_xdr", &bypass_scene::xdr_scene},
};

// Bypasses every node.
inline constexpr const char kBypassAllName[] = "all";
// Matches, so it never joins the node-bypass text; the property-control parse
// applies node bypass only when an enabled entry carries it.
inline constexpr const char kTotalEnableName[] = "total_enable";

} // namespace mox::vocabulary
