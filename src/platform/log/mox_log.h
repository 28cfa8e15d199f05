#pragma once

// Stand-in for the camera framework's log library, for hosts other than the
// device. The library imports _log, LogMessage::__print_log_ and
// ~LogMessage from it; on the device the framework's own library provides
// them.

#include <string>

#if defined(__GNUC__)
#define MOXLOG_API __attribute__((visibility("default")))
#define MOXLOG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define MOXLOG_API
#define MOXLOG_PRINTF(fmt, args)
#endif

enum pipeline_loglevel {
  PIPELINE_LOG_SILENT = 0,
  PIPELINE_LOG_ERROR = 1,
  PIPELINE_LOG_WARN = 2,
  PIPELINE_LOG_INFO = 3,
  PIPELINE_LOG_DEBUG = 4,
  PIPELINE_LOG_VERBOSE = 5,
};

class MOXLOG_API LogMessage {
public:
  LogMessage(const char* tag, pipeline_loglevel level, bool enabled);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  // Formats the line; does nothing at all when the level is filtered out.
  // (The framework's names, reserved identifiers or not.)
  // NOLINTNEXTLINE(bugprone-reserved-identifier)
  void __print_log_(const char* format, ...) MOXLOG_PRINTF(2, 3);

private:
  const char* tag_;
  pipeline_loglevel level_;
  bool enabled_;
  bool printed_ = false;
  std::string text_;
};

// NOLINTNEXTLINE(bugprone-reserved-identifier)
MOXLOG_API LogMessage _log(const char* tag, pipeline_loglevel level);

namespace moxlog {

// Where finished lines go. The default writes "<level>/<tag>: <message>" to
// standard error; a test or a tool may take the lines instead.
using Sink = void (*)(int level, const char* tag, const char* message, void* context);

// Installs a sink; null restores standard error.
MOXLOG_API void setSink(Sink sink, void* context);

// Lines of a level above the threshold are dropped before any formatting.
// The default comes from MOX_LOG_LEVEL, else 1 (failures only); 0 silences.
MOXLOG_API void setThreshold(int level);
MOXLOG_API int threshold();

} // namespace moxlog
