// Takes any bytes as what an editor sends the language server. An even
// first byte gives the rest as the raw stream (headers, lengths and all),
// fed to the framing in pieces whose sizes come from the bytes too; an odd
// one splits the rest at each 0x1E byte into message bodies that are framed
// soundly, after an initialize, so that the fuzzer spends its time in the
// messages' parameters rather than in finding a valid header.
//
// What must hold whatever the bytes are:
//   - nothing crashes, hangs, leaks or trips a sanitizer;
//   - everything the server sends is one valid JSON-RPC message;
//   - every request, and every message that could not be read as one, gets
//     exactly one answer, and the server answers nothing else.

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "lsp/protocol.h"
#include "lsp/server.h"

namespace {

using moxfuzz::expect;

struct Run {
  std::size_t expectedAnswers = 0;
  std::size_t answers = 0;
};

void handleBodies(moxlsp::Server& server, const std::vector<std::string>& bodies, Run& run) {
  for (const std::string& body : bodies) {
    rapidjson::Document document;
    moxlsp::Envelope envelope = moxlsp::readEnvelope(body, document);
    if (envelope.type == moxlsp::Envelope::Type::Request ||
        envelope.type == moxlsp::Envelope::Type::Invalid)
      ++run.expectedAnswers;
  }
  server.handle(bodies);
  server.publishDiagnostics();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  Run run;
  moxlsp::Server server(
      [&](const std::string& body) {
        rapidjson::Document sent;
        sent.Parse(body.c_str(), body.size());
        expect(!sent.HasParseError() && sent.IsObject(), "the server sent no JSON object", body);
        expect(sent.HasMember("jsonrpc"), "the server sent no JSON-RPC message", body);
        if (!sent.HasMember("method"))
          ++run.answers;
      },
      [](const std::string&) {}, moxlsp::ServerOptions{false});

  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    moxlsp::MessageReader reader;
    std::size_t at = 0;
    std::size_t piece = 1 + data[0] / 2;
    while (at < rest.size()) {
      std::size_t length = std::min(piece, rest.size() - at);
      reader.feed(rest.data() + at, length);
      at += length;
      std::vector<std::string> bodies;
      for (auto next = reader.next(); next.status != moxlsp::MessageReader::Status::NeedMore;
           next = reader.next())
        if (next.status == moxlsp::MessageReader::Status::Message)
          bodies.push_back(std::move(next.body));
      handleBodies(server, bodies, run);
    }
  } else {
    std::vector<std::string> bodies = {
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{"general":{"positionEncodings":[)" +
        std::string(data[0] % 4 == 1 ? R"("utf-32")" : "") + "]}}}}"};
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i)
      if (i == rest.size() || rest[i] == '\x1e') {
        bodies.push_back(rest.substr(start, i - start));
        start = i + 1;
      }
    handleBodies(server, bodies, run);
  }
  expect(run.answers == run.expectedAnswers, "not every request got exactly one answer",
         std::to_string(run.answers) + " answers to " + std::to_string(run.expectedAnswers));
  return 0;
}
