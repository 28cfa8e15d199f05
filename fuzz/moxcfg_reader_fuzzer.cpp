// Takes any bytes as a file that moxcfg reads: as a property store (the file
// of --store) and as an input file (what parse, apply and graph check before
// the library sees it, and whose top-level keys tell its kind).
//
// What must hold whatever the bytes are:
//   - nothing crashes, leaks or trips a sanitizer;
//   - a store is taken exactly when it is a JSON object of texts (or empty),
//     and the text moxcfg writes for what it took reads back the same;
//   - an input file is taken exactly when the library would bind it (valid
//     JSON up to a first NUL byte), and its kind is either told or refused
//     with a reason;
//   - a refusal is one message on standard error, "moxcfg: FILE..." and,
//     for JSON that goes wrong, the line and column of the fault within the
//     text; an accepted file leaves standard error silent, but for the
//     warning about an empty store.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <moxparser/json_helper.h>

#include "fuzz_support.h"
#include "input_file.h"
#include "mox_log.h"
#include "property_store.h"

namespace {

using moxfuzz::expect;
using moxfuzz::ScratchFile;

ScratchFile& inputFile() {
  static ScratchFile file;
  return file;
}

ScratchFile& rewrittenFile() {
  static ScratchFile file;
  return file;
}

// What the tool prints to standard error during one call. The C stream is
// swapped (glibc lets a program assign stderr), not descriptor 2, so that a
// sanitizer's report still reaches the real standard error.
class CapturedStderr {
public:
  CapturedStderr() : saved_(stderr), stream_(open_memstream(&buffer_, &size_)) {
    if (stream_ == nullptr) {
      std::perror("open_memstream");
      std::exit(1);
    }
    stderr = stream_;
  }
  ~CapturedStderr() {
    restore();
    std::free(buffer_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  std::string text() {
    restore();
    return std::string(buffer_ != nullptr ? buffer_ : "", size_);
  }

private:
  void restore() {
    if (stream_ != nullptr) {
      stderr = saved_;
      std::fclose(stream_);
      stream_ = nullptr;
    }
  }

  FILE* saved_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

std::size_t lineCount(const std::string& text) {
  std::size_t lines = 1;
  for (char c : text)
    lines += c == '\n' ? 1 : 0;
  return lines;
}

// Whether a line of a refusal gives a line and column within the text.
void checkPlace(const std::string& line, std::size_t from, const std::string& text) {
  std::size_t at = 0;
  std::size_t column = 0;
  expect(std::sscanf(line.c_str() + from, "%zu:%zu:", &at, &column) == 2,
         "the slip behind a JSON fault has no line and column", line);
  expect(at >= 1 && at <= lineCount(text) && column >= 1 && column <= text.size() + 1,
         "the line or column of a JSON fault lies outside the text", line);
}

// A refusal: one line, naming the file; a JSON fault also gives its line and
// column, within the text, and may be followed by one more line that names
// the slip behind it (a trailing comma, say) at its own line and column.
void checkRefusal(const std::string& message, const std::string& path, const std::string& text,
                  const char* what) {
  const std::string prefix = "moxcfg: " + path + ":";
  expect(message.compare(0, prefix.size(), prefix) == 0, what, message);
  expect(!message.empty() && message.back() == '\n', "a refusal does not end its line", message);
  std::size_t end = message.find('\n');
  std::size_t line = 0;
  std::size_t column = 0;
  char rest[32] = {};
  bool json =
      std::sscanf(message.c_str() + prefix.size(), "%zu:%zu:%31[^:]", &line, &column, rest) == 3;
  if (json) {
    expect(std::strcmp(rest, " not valid JSON") == 0, "a line and column for other than JSON",
           message);
    checkPlace(message.substr(0, end), prefix.size(), text);
  }
  if (end == message.size() - 1)
    return;
  expect(json, "a refusal is not one line", message);
  std::string slip = message.substr(end + 1);
  expect(slip.compare(0, prefix.size(), prefix) == 0 && slip.find('\n') == slip.size() - 1,
         "a JSON fault is followed by more than its slip", message);
  checkPlace(slip, prefix.size(), text);
}

// Whether the text, as the store reader takes it, is a JSON object of texts.
bool isStoreText(const std::string& text) {
  rapidjson::Document doc;
  if (!mox::parseJsonText(doc, text).ok() || !doc.IsObject())
    return false;
  for (const auto& member : doc.GetObject())
    if (!member.value.IsString())
      return false;
  return true;
}

void checkStoreReader(const std::string& bytes) {
  const std::string& path = inputFile().write(bytes.data(), bytes.size());
  moxcfg::Properties properties;
  CapturedStderr captured;
  bool taken = moxcfg::readStoreFile(path, properties);
  std::string message = captured.text();

  if (bytes.empty()) {
    expect(taken && properties.empty(), "an empty store file was not taken as an empty store");
    expect(message.find(path) != std::string::npos, "an empty store file was taken silently",
           message);
    return;
  }
  expect(taken == isStoreText(bytes),
         taken ? "a store was taken that is not a JSON object of texts"
               : "a JSON object of texts was refused as a store",
         message);
  if (!taken) {
    expect(properties.empty(), "a refused store left properties behind");
    checkRefusal(message, path, bytes, "a refused store was not reported with its file's name");
    return;
  }
  expect(message.empty(), "a store that was taken printed something", message);

  // What a save would write must read back the same, and be no empty file.
  std::string text = moxcfg::storeText(properties);
  expect(!text.empty(), "a store's text is empty");
  const std::string& again = rewrittenFile().write(text.data(), text.size());
  moxcfg::Properties reread;
  CapturedStderr quiet;
  expect(moxcfg::readStoreFile(again, reread) && reread == properties,
         "a store's own text did not read back the same", text);
  expect(quiet.text().empty(), "rereading a store's own text printed something");
}

void checkInputReader(const std::string& bytes) {
  const std::string& path = inputFile().write(bytes.data(), bytes.size());
  rapidjson::Document doc;
  CapturedStderr captured;
  bool taken = moxcfg::checkInputFile(path, doc);
  std::string message = captured.text();

  expect(taken == mox::checkJsonText(bytes).ok(),
         taken ? "an input file was taken that the library would not bind"
               : "an input file was refused that the library would bind",
         message);
  if (!taken) {
    checkRefusal(message, path, bytes, "a refused input file was not reported with its name");
    return;
  }
  expect(message.empty(), "an input file that was taken printed something", message);
  mox::check::Recognition recognition = moxcfg::recogniseKind(doc);
  expect(recognition.kind.has_value() != !recognition.problem.empty(),
         "a kind was neither told nor refused with a reason, or both", recognition.problem);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  moxlog::setThreshold(0);
  inputFile();
  rewrittenFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  checkStoreReader(bytes);
  checkInputReader(bytes);
  return 0;
}
