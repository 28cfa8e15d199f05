#pragma once

// The library's one way to log. Every line starts with "<line>, <function>: ",
// so a call site passes only its own text and arguments. The log library
// checks the level first and formats nothing for a line it drops.

#include "log/mox_log.h"

namespace mox::log {
inline constexpr const char kParserTag[] = "DummyParser";
inline constexpr const char kPropctrlTag[] = "PropctrlContext";
} // namespace mox::log

// Logs as the named function: for lines that belong to a parse operation but
// are written by a helper it calls.
#define MOX_LOG_AS(function, tag, level, format, ...)                                              \
  _log((tag), static_cast<pipeline_loglevel>(level))                                               \
      .__print_log_("%d, %s: " format, __LINE__, (function), ##__VA_ARGS__)

#define MOX_LOG(tag, level, format, ...) MOX_LOG_AS(__func__, tag, level, format, ##__VA_ARGS__)
