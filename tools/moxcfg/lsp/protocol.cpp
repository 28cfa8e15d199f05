#include "lsp/protocol.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "moxparser/json_helper.h"
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace moxlsp {
namespace {

bool startsWithNoCase(const std::string& line, const char* prefix) {
  std::size_t length = std::strlen(prefix);
  if (line.size() < length)
    return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i])
      return false;
  return true;
}

// The value of a Content-Length line: decimal digits with blanks around.
// A value past 64 bits saturates at the largest, which no body can have. It
// is 64-bit at every width, so that a 32-bit program skips a refused body of
// more than 4 GiB as a 64-bit one does.
std::optional<uint64_t> contentLength(const std::string& value) {
  constexpr uint64_t kMost = UINT64_MAX;
  std::size_t i = value.find_first_not_of(" \t");
  if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(value[i])))
    return std::nullopt;
  uint64_t length = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    auto digit = static_cast<uint64_t>(value[i] - '0');
    length = length > (kMost - digit) / 10 ? kMost : length * 10 + digit;
  }
  if (value.find_first_not_of(" \t", i) != std::string::npos)
    return std::nullopt;
  return length;
}

// The length of a valid UTF-8 sequence at text[i], or 0.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || i + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) > 0x9F) ||
      (lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) > 0x8F))
    return 0;
  return length;
}

std::string envelopeStart(const std::string& id) { return "{\"jsonrpc\":\"2.0\",\"id\":" + id; }

} // namespace

void MessageReader::feed(const char* data, std::size_t size) {
  if (skip_ > 0) {
    auto dropped = static_cast<std::size_t>(std::min<uint64_t>(skip_, size));
    skip_ -= dropped;
    data += dropped;
    size -= dropped;
  }
  // What was read is let go once it is most of the buffer, so that a long
  // session keeps no more than a message or two.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

MessageReader::Result MessageReader::next() {
  Result result;
  if (skip_ > 0)
    return result;
  // Blank lines between messages are let pass.
  while (start_ < buffer_.size() && (buffer_[start_] == '\r' || buffer_[start_] == '\n'))
    ++start_;
  // The header ends at a blank line; bare line feeds are taken too. Only
  // the bytes a header may take are searched: next() runs again after each
  // piece of a large body, which must not be scanned once per piece.
  const std::string_view window =
      std::string_view(buffer_).substr(start_, kMaxHeaderBytes + std::strlen("\r\n\r\n"));
  auto find = [&](const char* blank) {
    std::size_t at = window.find(blank);
    return at == std::string_view::npos ? std::string::npos : start_ + at;
  };
  std::size_t end = find("\r\n\r\n");
  std::size_t bodyStart = end + 4;
  std::size_t bare = find("\n\n");
  if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
    end = bare;
    bodyStart = bare + 2;
  }
  if (end == std::string::npos || end - start_ > kMaxHeaderBytes) {
    if (buffer_.size() - start_ > kMaxHeaderBytes) {
      // Not a header: dropped whole, in the hope that the next one is sound.
      start_ = buffer_.size();
      result.status = Status::Refused;
      result.problem = "a header block longer than " + std::to_string(kMaxHeaderBytes) +
                       " bytes or with no end was dropped";
    }
    return result;
  }

  std::optional<uint64_t> length;
  for (std::size_t line = start_; line < end;) {
    std::size_t lineEnd = std::min(buffer_.find('\n', line), end);
    std::string text = buffer_.substr(line, lineEnd - line);
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    if (startsWithNoCase(text, "content-length:"))
      length = contentLength(text.substr(std::strlen("content-length:")));
    line = lineEnd + 1;
  }
  if (!length) {
    start_ = bodyStart;
    result.status = Status::Refused;
    result.problem = "a header block without a valid Content-Length was dropped";
    return result;
  }
  if (*length > kMaxContentLength) {
    // Refused unread: what is buffered of it goes now, the rest as it comes,
    // so that the stream stays in step. A length that saturated has no true
    // value; what follows is then read as the next header.
    start_ = bodyStart;
    if (*length != UINT64_MAX) {
      auto buffered =
          static_cast<std::size_t>(std::min<uint64_t>(*length, buffer_.size() - start_));
      start_ += buffered;
      skip_ = *length - buffered;
    }
    result.status = Status::Refused;
    result.problem = "a message of " + std::to_string(*length) +
                     " bytes was refused: the most is " + std::to_string(kMaxContentLength);
    return result;
  }
  // At most kMaxContentLength here, so it fits size_t.
  auto size = static_cast<std::size_t>(*length);
  if (buffer_.size() - bodyStart < size)
    return result; // the header is read again once the body is whole
  result.status = Status::Message;
  result.body = buffer_.substr(bodyStart, size);
  start_ = bodyStart + size;
  return result;
}

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

Envelope readEnvelope(const std::string& body, rapidjson::Document& document) {
  Envelope envelope;
  // The library's own reading: its nesting limit and its care with numbers
  // the reader's arithmetic cannot hold apply to what an editor sends too.
  const mox::JsonStatus status = mox::parseJsonText(document, body);
  if (!status.ok()) {
    envelope.errorCode = kParseError;
    envelope.problem = std::string("the message is not valid JSON: ") + status.message() +
                       " (at byte " + std::to_string(status.offset) + ")";
    return envelope;
  }
  envelope.id = "null";
  envelope.errorCode = kInvalidRequest;
  if (!document.IsObject()) {
    envelope.problem = "a message must be a JSON object";
    return envelope;
  }
  auto id = document.FindMember("id");
  bool hasId = id != document.MemberEnd();
  if (hasId) {
    std::optional<std::string> text = idText(id->value);
    if (!text && !id->value.IsNull()) {
      envelope.problem = "a message's id must be an integer or a text";
      return envelope;
    }
    if (text)
      envelope.id = *text;
  }
  auto version = document.FindMember("jsonrpc");
  if (version == document.MemberEnd() || !version->value.IsString() ||
      std::strcmp(version->value.GetString(), "2.0") != 0) {
    envelope.problem = "a message must have \"jsonrpc\": \"2.0\"";
    return envelope;
  }
  auto params = document.FindMember("params");
  if (params != document.MemberEnd()) {
    if (!params->value.IsObject() && !params->value.IsArray()) {
      envelope.problem = "a message's params must be an object or an array";
      return envelope;
    }
    envelope.params = &params->value;
  }
  auto method = document.FindMember("method");
  if (method == document.MemberEnd()) {
    if (hasId && (document.HasMember("result") || document.HasMember("error"))) {
      envelope.type = Envelope::Type::Response;
      envelope.errorCode = 0;
      return envelope;
    }
    envelope.problem = "a message must have a \"method\"";
    return envelope;
  }
  if (!method->value.IsString()) {
    envelope.problem = "a message's method must be a text";
    return envelope;
  }
  envelope.method.assign(method->value.GetString(), method->value.GetStringLength());
  envelope.type = hasId ? Envelope::Type::Request : Envelope::Type::Notification;
  envelope.errorCode = 0;
  return envelope;
}

std::optional<std::string> idText(const rapidjson::Value& id) {
  if (id.IsString())
    return jsonString(std::string(id.GetString(), id.GetStringLength()));
  if (id.IsInt64())
    return std::to_string(id.GetInt64());
  if (id.IsUint64())
    return std::to_string(id.GetUint64());
  return std::nullopt;
}

std::string resultBody(const std::string& id, const std::string& result) {
  return envelopeStart(id) + ",\"result\":" + result + "}";
}

std::string errorBody(const std::string& id, int code, const std::string& message) {
  return envelopeStart(id) + ",\"error\":{\"code\":" + std::to_string(code) +
         ",\"message\":" + jsonString(message) + "}}";
}

std::string notificationBody(const char* method, const std::string& params) {
  return std::string("{\"jsonrpc\":\"2.0\",\"method\":") + jsonString(method) +
         ",\"params\":" + params + "}";
}

std::string requestBody(const std::string& id, const char* method, const std::string& params) {
  return envelopeStart(id) + ",\"method\":" + jsonString(method) + ",\"params\":" + params + "}";
}

std::string jsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = utf8Length(text, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
    ++i;
  }
  out += '"';
  return out;
}

} // namespace moxlsp
