#pragma once

// The language server's wire: messages framed by a Content-Length header on
// a byte stream, and the JSON-RPC 2.0 envelopes they carry. It knows nothing
// of what the messages ask for, so that the framing can be tested and
// fuzzed on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <rapidjson/document.h>

namespace moxlsp {

// The largest message body taken. A whole 1 MiB file escaped into a didOpen
// is well under it; a header asking for more is refused before anything is
// allocated for it, and its body is read past and dropped as it arrives, so
// that the stream stays in step.
constexpr std::size_t kMaxContentLength = 64u << 20;
// The longest header block; there is no reason for more than two short lines.
constexpr std::size_t kMaxHeaderBytes = 4096;

// JSON-RPC and protocol error codes.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
  kRequestCancelled = -32800,
};

// Takes bytes as they come from the stream and cuts them into message
// bodies.
class MessageReader {
public:
  enum class Status {
    Message,  // body holds one whole message
    NeedMore, // no whole message yet
    Refused,  // a header block was wrong or asked for too much: problem says why
  };
  struct Result {
    Status status = Status::NeedMore;
    std::string body;
    std::string problem;
  };

  void feed(const char* data, std::size_t size);
  // The next message or refusal; NeedMore once the bytes fed are used up.
  Result next();
  // True while bytes are buffered that do not yet make a message.
  bool partial() const { return start_ < buffer_.size() || skip_ > 0; }

private:
  std::string buffer_;
  std::size_t start_ = 0; // where the unread bytes begin
  // Bytes of a refused body still to drop: 64-bit on every machine, so that a
  // 32-bit program keeps in step with a length past its own address space.
  uint64_t skip_ = 0;
};

// One body with its header, ready to write.
std::string frame(const std::string& body);

// A message's parts once its body was read as JSON-RPC.
struct Envelope {
  enum class Type { Request, Notification, Response, Invalid };
  Type type = Type::Invalid;
  int errorCode = 0;   // Invalid: kParseError or kInvalidRequest
  std::string problem; // Invalid: why
  std::string method;
  std::string id = "null"; // the id as JSON text ("7", "\"a\""); "null" when there is none
  const rapidjson::Value* params = nullptr; // null when absent
};

// Reads a body into document and tells what it is. The document is parsed
// iteratively, so that nesting costs no stack.
Envelope readEnvelope(const std::string& body, rapidjson::Document& document);

// An id as JSON text, as Envelope keeps it; nothing for a value that can be
// no id.
std::optional<std::string> idText(const rapidjson::Value& id);

// Bodies of outgoing messages; result and params are JSON texts.
std::string resultBody(const std::string& id, const std::string& result);
std::string errorBody(const std::string& id, int code, const std::string& message);
std::string notificationBody(const char* method, const std::string& params);
std::string requestBody(const std::string& id, const char* method, const std::string& params);

// A JSON string literal of text (quotes included); invalid UTF-8 becomes
// U+FFFD so that the client can always read it.
std::string jsonString(const std::string& text);

} // namespace moxlsp
