#pragma once

// The system properties that applying a property-control file writes, and
// the longest value the property store takes. The library writes with these,
// and the checker's messages name them from here.

#include <cstddef>

namespace mox::vocabulary {

inline constexpr const char kBypassAllKey[] = "persist.vendor.cam.moxbypass.all";
inline constexpr const char kNodeBypassKey[] = "persist.vendor.cam.moxbypass";
inline constexpr const char kSceneBypassKey[] = "persist.vendor.cam.scene.bypass";
inline constexpr const char kLogLevelKey[] = "persist.vendor.cam.mlog.loglevel";
inline constexpr const char kLogOffKey[] = "persist.vendor.cam.plog.off";
// A framework log entry writes each of its texts to this prefix followed by
// the text's key: "persist.vendor.cam.plog.Node".
inline constexpr const char kModuleLogKeyPrefix[] = "persist.vendor.cam.plog.";

// Android's property store takes values of at most this many bytes outside
// the "ro." keys (its 92-byte buffer less the NUL), and none of the keys the
// library writes is one.
inline constexpr std::size_t kMaxPropertyValue = 91;

} // namespace mox::vocabulary
