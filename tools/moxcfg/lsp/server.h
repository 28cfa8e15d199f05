#pragma once

// The language server over the checker: it answers the editor's requests
// and notifications, one message body at a time, and sends what it has to
// say through a callback. It never writes a file: renames and fixes go back
// to the editor as edits for it to apply.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <moxparser/check.h>
#include <moxparser/check_outline.h>
#include <rapidjson/document.h>

#include "lsp/protocol.h"
#include "lsp/text.h"
#include "lsp/workspace.h"

namespace moxlsp {

struct ServerOptions {
  explicit ServerOptions(bool readDisk = true, WorkspaceBounds bounds = {})
      : readDisk(readDisk), bounds(bounds) {}
  // Whether the files beside an open document are read from the disk.
  bool readDisk;
  WorkspaceBounds bounds;
};

// The answer to a request: a JSON result, or an error code and message.
struct Answer {
  std::string result = "null";
  int error = 0;
  std::string message;
};

class Server {
public:
  using Send = std::function<void(const std::string& body)>;
  using Log = std::function<void(const std::string& line)>;

  Server(Send send, Log log, ServerOptions options = ServerOptions());

  // Handles the bodies in order. A $/cancelRequest among them is honoured
  // for a request it follows: that request is answered as cancelled.
  void handle(const std::vector<std::string>& bodies);
  void handle(const std::string& body) { handle(std::vector<std::string>{body}); }
  // Tells the server that a header block was refused.
  void refused(const std::string& problem);
  // Publishes the diagnostics that the messages handled since the last call
  // made stale. The loop calls it once no message is waiting, so that a
  // burst of edits is checked once; requests that need findings call it
  // first too.
  void publishDiagnostics();

  // The exit status once "exit" came: 0 after a shutdown, 1 otherwise.
  std::optional<int> exitStatus() const { return exitStatus_; }
  Encoding encoding() const { return encoding_; }

private:
  struct Message {
    Envelope envelope;
    rapidjson::Document document;
  };

  // A file of a set with what the requests need of it.
  struct FileView {
    SetFile file;
    std::shared_ptr<const Text> text;
    std::shared_ptr<const mox::check::Outline> outline;
  };
  // The findings last published for a file, and the text they were found in.
  struct Checked {
    std::vector<mox::check::Finding> findings;
    std::vector<std::string> diagnostics; // each finding as a diagnostic's JSON
  };

  // Answers a request (or refuses it for the state the server is in), or
  // acts on a notification; a message that could not be read is answered
  // with its error.
  void dispatch(Message& message);
  void request(const Envelope& envelope);
  void notification(const Envelope& envelope);

  // The capabilities, after taking the client's: its position encodings,
  // snippets, file watching and workspace folders.
  std::string initialize(const rapidjson::Value* params);
  // Document sync: each takes malformed parameters as a log line and no
  // change, and marks the sets of what changed stale.
  void didOpen(const rapidjson::Value* params);
  void didChange(const rapidjson::Value* params);
  void didClose(const rapidjson::Value* params);
  void touchDocument(const rapidjson::Value* params);
  void didChangeWatchedFiles(const rapidjson::Value* params);
  void didChangeWorkspaceFolders(const rapidjson::Value* params);
  // Divides the folders into sets anew and re-checks every open document.
  void reform();
  // Sends what the workspace has to tell the user: a window message where
  // it changes what is checked, else a log message.
  void sendNotices();
  // Re-checks what the changes to one set affect and publishes it.
  void publishSet(const StaleSet& stale);
  void respond(const std::string& id, const std::string& result);
  void fail(const std::string& id, int code, const std::string& message);

  // The requests on a document (features.cpp).
  Answer hover(const rapidjson::Value* params);
  Answer completion(const rapidjson::Value* params);
  Answer definition(const rapidjson::Value* params);
  Answer references(const rapidjson::Value* params);
  Answer prepareRename(const rapidjson::Value* params);
  Answer rename(const rapidjson::Value* params);
  Answer codeAction(const rapidjson::Value* params);
  Answer documentSymbol(const rapidjson::Value* params);

  // The files of the set of an open document, each with its outline; the
  // document itself first.
  std::vector<FileView> viewOf(const std::string& name);
  // The outline of a file's text, read again only when the text changed.
  std::shared_ptr<const mox::check::Outline> outlineOf(const std::string& name,
                                                       const std::string& text);
  // Byte offsets of a text as a protocol range (or location) in the agreed
  // encoding.
  std::string rangeJson(const Text& text, std::size_t from, std::size_t to) const;
  std::string locationJson(const FileView& file, std::size_t from, std::size_t to) const;

  Send send_;
  Log log_;
  Workspace workspace_;
  enum class State { Starting, Running, ShutDown } state_ = State::Starting;
  Encoding encoding_ = Encoding::Utf16;
  bool snippets_ = false;   // whether the client takes snippets in completions
  bool watchFiles_ = false; // whether the client watches files when asked to
  std::optional<int> exitStatus_;
  std::vector<std::string> folders_;             // the workspace folders' paths
  std::set<std::string> cancelled_;              // ids of requests cancelled before they were read
  std::map<std::string, std::string> published_; // uri to the last diagnostics sent
  std::map<std::string, Checked> checked_;       // by file name
  // What the top level of each file of a set told when last read.
  std::map<std::string, mox::check::TextSummary> summaries_;
  // The outline of each file as last read, and of each open document the
  // last one read from valid JSON, for completion while it is being typed.
  struct CachedOutline {
    std::size_t hash = 0;
    std::shared_ptr<const mox::check::Outline> outline;
    std::shared_ptr<const Text> text; // of a file that is not open
  };
  std::map<std::string, CachedOutline> outlines_;
  std::map<std::string, std::shared_ptr<const mox::check::Outline>> lastGood_;
};

} // namespace moxlsp
