#pragma once

// The texts a session's streams accept: the direction texts and the format
// texts with the codes they become. The session binding and the checker both
// read these tables, so a text that one accepts the other knows. The texts are
// views with their lengths, so that a lookup rules out a candidate of another
// length without reading it: these run for every stream of every session.

#include <cstdint>
#include <string_view>

#include "moxparser/records.h"

namespace mox::vocabulary {

struct DirectionText {
  std::string_view text;
  int32_t code;
};

// Any other text becomes kStreamDirUnknown.
inline constexpr DirectionText kStreamDirections[] = {
    {"output", kStreamDirOutput},
    {"input", kStreamDirInput},
};

struct FormatText {
  std::string_view text;
  image_format_t code;
};

// Any other text adds no format.
inline constexpr FormatText kStreamFormats[] = {
    {"NV12", IMAGE_FORMAT_NV12},           {"NV12_VIDEO", IMAGE_FORMAT_NV12_VIDEO},
    {"JPEG", IMAGE_FORMAT_JPEG},           {"RAW", IMAGE_FORMAT_RAW},
    {"RAW_VIDEO", IMAGE_FORMAT_RAW_VIDEO},
};

} // namespace mox::vocabulary
