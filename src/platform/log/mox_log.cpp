#include "mox_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(MOX_LOG_TO_LIBLOG)
#include <android/log.h>
#endif

namespace {

constexpr int kDefaultThreshold = 1;

int thresholdFromEnvironment() {
  const char* text = std::getenv("MOX_LOG_LEVEL");
  if (text == nullptr || *text == '\0')
    return kDefaultThreshold;
  char* end = nullptr;
  long level = std::strtol(text, &end, 10);
  if (*end != '\0')
    return kDefaultThreshold;
  return static_cast<int>(level);
}

std::atomic<int>& thresholdValue() {
  static std::atomic<int> value{thresholdFromEnvironment()};
  return value;
}

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

moxlog::Sink gSink = nullptr;
void* gSinkContext = nullptr;

#if defined(MOX_LOG_TO_LIBLOG)

// __android_log_print formats into a buffer of 1024 bytes and cuts off the
// rest: a longer line (a whole file's text at the trace levels) goes as
// several entries of the same priority and tag, in order.
constexpr std::size_t kLiblogMaxEntry = 1023;

int androidPriority(int level) {
  switch (level) {
  case PIPELINE_LOG_WARN:
    return ANDROID_LOG_WARN;
  case PIPELINE_LOG_INFO:
    return ANDROID_LOG_INFO;
  case PIPELINE_LOG_DEBUG:
    return ANDROID_LOG_DEBUG;
  case PIPELINE_LOG_VERBOSE:
    return ANDROID_LOG_VERBOSE;
  default:
    return level < PIPELINE_LOG_WARN ? ANDROID_LOG_ERROR : ANDROID_LOG_VERBOSE;
  }
}

// Where an entry that starts at `start` ends: after the last line end within
// reach, else at the limit, moved back so as not to cut a UTF-8 character.
std::size_t entryEnd(const std::string& text, std::size_t start) {
  std::size_t limit = start + kLiblogMaxEntry;
  if (limit >= text.size())
    return text.size();
  std::size_t newline = text.rfind('\n', limit - 1);
  if (newline != std::string::npos && newline >= start)
    return newline + 1;
  std::size_t end = limit;
  while (end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return end;
}

void writeLine(int level, const char* tag, const std::string& message) {
  int priority = androidPriority(level);
  std::size_t start = 0;
  do {
    std::size_t end = entryEnd(message, start);
    (void)__android_log_print(priority, tag, "%.*s", static_cast<int>(end - start),
                              message.data() + start);
    start = end;
  } while (start < message.size());
}

#else

void writeLine(int level, const char* tag, const std::string& message) {
  std::string line = std::to_string(level);
  line += '/';
  line += tag != nullptr ? tag : "-";
  line += ": ";
  line += message;
  if (line.empty() || line.back() != '\n')
    line += '\n';
  // One write per line keeps lines whole when threads log at once.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

#endif

} // namespace

LogMessage::LogMessage(const char* tag, pipeline_loglevel level, bool enabled)
    : tag_(tag), level_(level), enabled_(enabled) {}

LogMessage::~LogMessage() {
  if (!printed_)
    return;
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (gSink != nullptr)
    gSink(level_, tag_, text_.c_str(), gSinkContext);
  else
    writeLine(level_, tag_, text_);
}

void LogMessage::__print_log_(const char* format, ...) {
  if (!enabled_)
    return;
  // Most lines fit the stack buffer and are formatted once; a longer one
  // (a whole file's text at the trace levels) is formatted again at its size.
  va_list args;
  va_start(args, format);
  va_list retry;
  va_copy(retry, args);
  char small[512];
  int length = std::vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  if (length < 0) {
    text_.clear();
  } else if (static_cast<size_t>(length) < sizeof(small)) {
    text_.assign(small, static_cast<size_t>(length));
  } else {
    text_.resize(static_cast<size_t>(length));
    (void)std::vsnprintf(text_.data(), text_.size() + 1, format, retry);
  }
  va_end(retry);
  printed_ = true;
}

LogMessage _log(const char* tag, pipeline_loglevel level) {
  int threshold = thresholdValue().load(std::memory_order_relaxed);
  return LogMessage(tag, level, level <= threshold && threshold > 0);
}

namespace moxlog {

void setSink(Sink sink, void* context) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  gSink = sink;
  gSinkContext = context;
}

void setThreshold(int level) { thresholdValue().store(level, std::memory_order_relaxed); }

int threshold() { return thresholdValue().load(std::memory_order_relaxed); }

} // namespace moxlog
