#pragma once

// The language server over the checker: it answers the editor's requests
// and notifications, one message body at a time, and sends what it has to
// say through a callback. It never writes a file: renames and fixes go back
// to the editor as edits for it to apply.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "lsp/protocol.h"
#include "lsp/text.h"
#include "lsp/workspace.h"

namespace moxlsp {

struct ServerOptions {
  // Whether the files beside an open document are read from the disk.
  bool readDisk = true;
};

class Server {
public:
  using Send = std::function<void(const std::string& body)>;
  using Log = std::function<void(const std::string& line)>;

  Server(Send send, Log log, ServerOptions options = {});

  // Handles the bodies in order. A $/cancelRequest among them is honoured
  // for a request it follows: that request is answered as cancelled.
  void handle(const std::vector<std::string>& bodies);
  void handle(const std::string& body) { handle(std::vector<std::string>{body}); }
  // Tells the server that a header block was refused.
  void refused(const std::string& problem);
  // Publishes the diagnostics that the messages handled since the last call
  // made stale. The loop calls it once no message is waiting, so that a
  // burst of edits is checked once.
  void publishDiagnostics();

  // The exit status once "exit" came: 0 after a shutdown, 1 otherwise.
  std::optional<int> exitStatus() const { return exitStatus_; }
  Encoding encoding() const { return encoding_; }

private:
  struct Message {
    Envelope envelope;
    rapidjson::Document document;
  };

  void dispatch(Message& message);
  void request(const Envelope& envelope);
  void notification(const Envelope& envelope);

  std::string initialize(const rapidjson::Value* params);
  void didOpen(const rapidjson::Value* params);
  void didChange(const rapidjson::Value* params);
  void didClose(const rapidjson::Value* params);
  void touchDocument(const rapidjson::Value* params);
  void didChangeWatchedFiles(const rapidjson::Value* params);

  void publishSet(const std::string& member);
  void respond(const std::string& id, const std::string& result);
  void fail(const std::string& id, int code, const std::string& message);

  Send send_;
  Log log_;
  Workspace workspace_;
  enum class State { Starting, Running, ShutDown } state_ = State::Starting;
  Encoding encoding_ = Encoding::Utf16;
  std::optional<int> exitStatus_;
  std::set<std::string> cancelled_;              // ids of requests cancelled before they were read
  std::map<std::string, std::string> published_; // uri to the last diagnostics sent
};

} // namespace moxlsp
