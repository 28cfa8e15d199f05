#pragma once

// The texts a session's streams accept: the direction texts and the format
// texts with the codes they become. The session binding and the checker both
// read these tables, so a text that one accepts the other knows.

#include <cstdint>

#include "moxparser/records.h"

namespace mox::vocabulary {

struct DirectionText {
  const char* text;
  int32_t code;
};

// Any other text becomes kStreamDirUnknown.
inline constexpr DirectionText kStreamDirections[] = {
    {"output", kStreamDirOutput},
    {"input", kStreamDirInput},
};

struct FormatText {
  const char* text;
  image_format_t code;
};

// Any other text adds no format.
inline constexpr FormatText kStreamFormats[] = {
    {"NV12", IMAGE_FORMAT_NV12},           {"NV12_VIDEO", IMAGE_FORMAT_NV12_VIDEO},
    {"JPEG", IMAGE_FORMAT_JPEG},           {"RAW", IMAGE_FORMAT_RAW},
    {"RAW_VIDEO", IMAGE_FORMAT_RAW_VIDEO},
};

} // namespace mox::vocabulary
