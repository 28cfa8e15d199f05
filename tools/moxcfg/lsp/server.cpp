#include "lsp/server.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <moxparser/json_helper.h>

#include "lsp/json_in.h"

namespace moxlsp {
namespace {

const char kServerName[] = "moxcfg";

std::string positionJson(const Position& position) {
  return "{\"line\":" + std::to_string(position.line) +
         ",\"character\":" + std::to_string(position.character) + "}";
}

} // namespace

std::string Server::rangeJson(const Text& text, std::size_t from, std::size_t to) const {
  return "{\"start\":" + positionJson(text.positionOf(from, encoding_)) +
         ",\"end\":" + positionJson(text.positionOf(to, encoding_)) + "}";
}

std::string Server::locationJson(const FileView& file, std::size_t from, std::size_t to) const {
  return "{\"uri\":" + jsonString(file.file.uri) + ",\"range\":" + rangeJson(*file.text, from, to) +
         "}";
}

Server::Server(Send send, Log log, ServerOptions options)
    : send_(std::move(send)), log_(std::move(log)), workspace_(options.readDisk, options.bounds) {}

void Server::refused(const std::string& problem) { log_(problem); }

void Server::handle(const std::vector<std::string>& bodies) {
  std::vector<Message> messages(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i)
    messages[i].envelope = readEnvelope(bodies[i], messages[i].document);
  // A cancel that comes after its request, in the same burst, is honoured:
  // the request is answered as cancelled instead of being worked on.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Envelope& envelope = messages[i].envelope;
    if (envelope.type != Envelope::Type::Notification || envelope.method != "$/cancelRequest")
      continue;
    if (std::optional<std::string> id = idMember(envelope.params, "id"))
      for (std::size_t k = 0; k < i; ++k)
        if (messages[k].envelope.type == Envelope::Type::Request && messages[k].envelope.id == *id)
          cancelled_.insert(*id);
  }
  for (Message& message : messages)
    dispatch(message);
  cancelled_.clear();
  sendNotices();
}

void Server::sendNotices() {
  for (const Notice& notice : workspace_.takeNotices()) {
    log_(notice.text);
    // Type 2: a warning.
    send_(notificationBody(notice.show ? "window/showMessage" : "window/logMessage",
                           "{\"type\":2,\"message\":" + jsonString(notice.text) + "}"));
  }
}

void Server::dispatch(Message& message) {
  const Envelope& envelope = message.envelope;
  switch (envelope.type) {
  case Envelope::Type::Invalid:
    log_(envelope.problem);
    fail(envelope.id, envelope.errorCode, envelope.problem);
    return;
  case Envelope::Type::Response:
    return; // the answers to the server's own requests need no action
  case Envelope::Type::Request:
    if (cancelled_.erase(envelope.id) > 0) {
      fail(envelope.id, kRequestCancelled, "the request was cancelled");
      return;
    }
    request(envelope);
    return;
  case Envelope::Type::Notification:
    notification(envelope);
    return;
  }
}

void Server::respond(const std::string& id, const std::string& result) {
  send_(resultBody(id, result));
}

void Server::fail(const std::string& id, int code, const std::string& message) {
  send_(errorBody(id, code, message));
}

void Server::request(const Envelope& envelope) {
  const std::string& id = envelope.id;
  const std::string& method = envelope.method;
  if (state_ == State::ShutDown) {
    fail(id, kInvalidRequest, "the server was shut down; only exit is taken now");
    return;
  }
  if (method == "initialize") {
    if (state_ != State::Starting) {
      fail(id, kInvalidRequest, "the server was initialized already");
      return;
    }
    respond(id, initialize(envelope.params));
    state_ = State::Running;
    return;
  }
  if (state_ == State::Starting) {
    fail(id, kServerNotInitialized, "the server takes no request before initialize");
    return;
  }
  if (method == "shutdown") {
    state_ = State::ShutDown;
    respond(id, "null");
    return;
  }
  static const std::map<std::string, Answer (Server::*)(const rapidjson::Value*)> kRequests = {
      {"textDocument/hover", &Server::hover},
      {"textDocument/completion", &Server::completion},
      {"textDocument/definition", &Server::definition},
      {"textDocument/references", &Server::references},
      {"textDocument/prepareRename", &Server::prepareRename},
      {"textDocument/rename", &Server::rename},
      {"textDocument/codeAction", &Server::codeAction},
      {"textDocument/documentSymbol", &Server::documentSymbol},
  };
  auto found = kRequests.find(method);
  if (found == kRequests.end()) {
    fail(id, kMethodNotFound, "no such method: " + method);
    return;
  }
  // Answers come from the findings and outlines of the text as it is now.
  publishDiagnostics();
  Answer answer = (this->*found->second)(envelope.params);
  if (answer.error != 0)
    fail(id, answer.error, answer.message);
  else
    respond(id, answer.result);
}

void Server::notification(const Envelope& envelope) {
  const std::string& method = envelope.method;
  if (method == "exit") {
    exitStatus_ = state_ == State::ShutDown ? 0 : 1;
    return;
  }
  // Before initialize every notification but exit is dropped; after
  // shutdown too.
  if (state_ != State::Running)
    return;
  if (method == "textDocument/didOpen")
    didOpen(envelope.params);
  else if (method == "textDocument/didChange")
    didChange(envelope.params);
  else if (method == "textDocument/didClose")
    didClose(envelope.params);
  else if (method == "textDocument/didSave")
    touchDocument(envelope.params);
  else if (method == "workspace/didChangeWatchedFiles")
    didChangeWatchedFiles(envelope.params);
  else if (method == "workspace/didChangeWorkspaceFolders")
    didChangeWorkspaceFolders(envelope.params);
  else if (method == "initialized" && watchFiles_)
    // Files of a set that are not open change on the disk too (a checkout,
    // another editor); the client watches them where it can.
    send_(requestBody(
        "\"moxcfg-watch\"", "client/registerCapability",
        R"({"registrations":[{"id":"moxcfg-watch","method":"workspace/didChangeWatchedFiles",)"
        R"("registerOptions":{"watchers":[{"globPattern":"**/*.json"}]}}]})"));
  // Others ("initialized", "$/cancelRequest", "$/setTrace", ...) need no action.
}

std::string Server::initialize(const rapidjson::Value* params) {
  // Code points when the client can count them; else UTF-16, which every
  // client must take.
  encoding_ = Encoding::Utf16;
  const rapidjson::Value* capabilities = member(params, "capabilities");
  const rapidjson::Value* snippets =
      member(member(member(member(capabilities, "textDocument"), "completion"), "completionItem"),
             "snippetSupport");
  snippets_ = snippets != nullptr && snippets->IsBool() && snippets->GetBool();
  const rapidjson::Value* watch = member(
      member(member(capabilities, "workspace"), "didChangeWatchedFiles"), "dynamicRegistration");
  watchFiles_ = watch != nullptr && watch->IsBool() && watch->GetBool();
  // The workspace folders; of an older client, its root.
  std::vector<std::string> folders;
  const rapidjson::Value* workspaceFolders = member(params, "workspaceFolders");
  if (workspaceFolders != nullptr && workspaceFolders->IsArray()) {
    for (const rapidjson::Value& folder : workspaceFolders->GetArray())
      if (std::optional<std::string> uri = stringMember(&folder, "uri"))
        folders.push_back(pathOfUri(*uri));
  } else if (std::optional<std::string> root = stringMember(params, "rootUri")) {
    folders.push_back(pathOfUri(*root));
  } else if (std::optional<std::string> path = stringMember(params, "rootPath")) {
    folders.push_back(*path);
  }
  folders_ = folders;
  workspace_.setFolders(folders);
  const rapidjson::Value* encodings = member(member(capabilities, "general"), "positionEncodings");
  if (encodings != nullptr && encodings->IsArray())
    for (const rapidjson::Value& offered : encodings->GetArray())
      if (offered.IsString() && std::strcmp(offered.GetString(), "utf-32") == 0)
        encoding_ = Encoding::Utf32;
  std::string offered = "{\"positionEncoding\":";
  offered += encoding_ == Encoding::Utf32 ? "\"utf-32\"" : "\"utf-16\"";
  offered += R"(,"textDocumentSync":{"openClose":true,"change":2,"save":{"includeText":false}})";
  offered += R"(,"hoverProvider":true,"definitionProvider":true,"referencesProvider":true)";
  offered += R"(,"documentSymbolProvider":true,"renameProvider":{"prepareProvider":true})";
  offered += R"(,"completionProvider":{"triggerCharacters":["\"",":"]})";
  offered += R"(,"codeActionProvider":{"codeActionKinds":["quickfix","source.fixAll"]})";
  offered += R"(,"workspace":{"workspaceFolders":{"supported":true,"changeNotifications":true}})";
  offered += "}";
  return "{\"capabilities\":" + offered + ",\"serverInfo\":{\"name\":\"" + kServerName + "\"}}";
}

void Server::didOpen(const rapidjson::Value* params) {
  const rapidjson::Value* document = member(params, "textDocument");
  std::optional<std::string> uri = stringMember(document, "uri");
  std::optional<std::string> text = stringMember(document, "text");
  if (!uri || !text) {
    log_("didOpen without a text document's uri and text: ignored");
    return;
  }
  workspace_.open(*uri, std::move(*text), intMember(document, "version").value_or(0));
  // A file of a folder that its sets do not hold yet was made since they
  // were formed.
  if (!workspace_.placed(Workspace::nameOf(*uri)))
    reform();
}

void Server::didChange(const rapidjson::Value* params) {
  const rapidjson::Value* identifier = member(params, "textDocument");
  std::optional<std::string> uri = stringMember(identifier, "uri");
  const rapidjson::Value* changes = member(params, "contentChanges");
  if (!uri || changes == nullptr || !changes->IsArray()) {
    log_("didChange without a text document's uri and its changes: ignored");
    return;
  }
  std::string name = Workspace::nameOf(*uri);
  OpenDocument* document = workspace_.document(name);
  if (document == nullptr) {
    log_("didChange for a document that is not open: ignored (" + *uri + ")");
    return;
  }
  for (const rapidjson::Value& change : changes->GetArray()) {
    std::optional<std::string> text = stringMember(&change, "text");
    if (!text) {
      log_("a change without a text: ignored");
      continue;
    }
    const rapidjson::Value* range = member(&change, "range");
    if (range == nullptr) {
      document->text = Text(std::move(*text));
      continue;
    }
    std::optional<Position> start = positionMember(range, "start");
    std::optional<Position> end = positionMember(range, "end");
    if (!start || !end) {
      log_("a change with a malformed range: ignored");
      continue;
    }
    std::size_t from = document->text.offsetOf(*start, encoding_);
    std::size_t to = document->text.offsetOf(*end, encoding_);
    document->text.replace(std::min(from, to), std::max(from, to), *text);
  }
  if (std::optional<std::int64_t> version = intMember(identifier, "version"))
    document->version = *version;
  workspace_.touch(name);
}

void Server::touchDocument(const rapidjson::Value* params) {
  std::optional<std::string> uri = stringMember(member(params, "textDocument"), "uri");
  if (!uri)
    return;
  // Saved for the first time, a new file joins its folder's set.
  if (!workspace_.placed(Workspace::nameOf(*uri)))
    reform();
  workspace_.touch(Workspace::nameOf(*uri));
}

void Server::didClose(const rapidjson::Value* params) {
  std::optional<std::string> uri = stringMember(member(params, "textDocument"), "uri");
  if (!uri || !workspace_.close(Workspace::nameOf(*uri)))
    return;
  // A closed document's findings are the editor's no longer.
  published_.erase(*uri);
  checked_.erase(Workspace::nameOf(*uri));
  lastGood_.erase(Workspace::nameOf(*uri));
  send_(notificationBody("textDocument/publishDiagnostics",
                         "{\"uri\":" + jsonString(*uri) + ",\"diagnostics\":[]}"));
}

void Server::didChangeWatchedFiles(const rapidjson::Value* params) {
  const rapidjson::Value* changes = member(params, "changes");
  if (changes == nullptr || !changes->IsArray())
    return;
  std::vector<std::string> names;
  for (const rapidjson::Value& change : changes->GetArray())
    if (std::optional<std::string> uri = stringMember(&change, "uri")) {
      names.push_back(Workspace::nameOf(*uri));
      workspace_.forgetDisk(names.back());
    }
  // A file that came, went or changed its kind, or a project file, may
  // divide the folders anew.
  if (!names.empty())
    reform();
  for (const std::string& name : names)
    workspace_.touch(name);
}

void Server::didChangeWorkspaceFolders(const rapidjson::Value* params) {
  const rapidjson::Value* event = member(params, "event");
  for (const char* which : {"removed", "added"}) {
    const rapidjson::Value* list = member(event, which);
    if (list == nullptr || !list->IsArray())
      continue;
    for (const rapidjson::Value& folder : list->GetArray()) {
      std::optional<std::string> uri = stringMember(&folder, "uri");
      if (!uri)
        continue;
      std::string path = pathOfUri(*uri);
      folders_.erase(std::remove(folders_.begin(), folders_.end(), path), folders_.end());
      if (which[0] == 'a')
        folders_.push_back(path);
    }
  }
  workspace_.setFolders(folders_);
  reform();
}

void Server::reform() {
  workspace_.reformSets();
  for (const auto& [name, document] : workspace_.documents())
    workspace_.touch(name);
}

void Server::publishDiagnostics() {
  for (const StaleSet& stale : workspace_.takeStale())
    publishSet(stale);
  sendNotices();
}

// Re-checks what the changed files of a set can affect, and publishes the
// findings of the open files among it. Which files a file's findings are
// computed from comes from the checker (crossFileReads): a changed file
// affects the files of the kinds that read its kind (by name, those of its
// old or new name), a changed file of no kind every file that reads any
// other, as it might have been the one looked for. Each affected file is
// checked with all it reads, so that its findings come out as moxcfg check
// gives them for the whole set.
void Server::publishSet(const StaleSet& stale) {
  using mox::check::CrossFileRead;
  using mox::check::Kind;
  using mox::check::TextSummary;
  const std::vector<CrossFileRead>& reads = mox::check::crossFileReads();
  std::vector<SetFile> all = workspace_.filesOf(stale.key);
  std::set<std::string> changed = stale.changed;
  bool noKindChanged = false;
  std::map<Kind, std::set<std::string>> changedNames; // each changed kind, its old and new names
  auto noteChange = [&](const TextSummary& summary) {
    if (summary.kind)
      changedNames[*summary.kind].insert(summary.name);
    else
      noKindChanged = true;
  };
  std::vector<TextSummary> summaries;
  for (const SetFile& file : all) {
    auto known = summaries_.find(file.name);
    if (changed.count(file.name) > 0 || file.reread || known == summaries_.end()) {
      changed.insert(file.name);
      if (known != summaries_.end())
        noteChange(known->second);
      TextSummary now = mox::check::summaryOfText(*file.text);
      noteChange(now);
      summaries_[file.name] = now;
    }
    summaries.push_back(summaries_[file.name]);
  }
  // A file that left the set (deleted, or closed and never on the disk)
  // changed what the others see too.
  for (const std::string& name : stale.changed) {
    auto known = summaries_.find(name);
    bool present =
        std::any_of(all.begin(), all.end(), [&](const SetFile& file) { return file.name == name; });
    if (!present && known != summaries_.end()) {
      noteChange(known->second);
      summaries_.erase(known);
    }
  }
  auto readsChange = [&](const TextSummary& reader) {
    return std::any_of(reads.begin(), reads.end(), [&](const CrossFileRead& read) {
      if (read.reader != reader.kind)
        return false;
      if (noKindChanged)
        return true;
      auto names = changedNames.find(read.source);
      return names != changedNames.end() && (!read.byName || names->second.count(reader.name) > 0);
    });
  };
  std::vector<bool> affected(all.size());
  bool needNoKind = false;
  std::set<Kind> needAll;                          // kinds read whole by an affected file
  std::map<Kind, std::set<std::string>> needNamed; // kinds read by name, the names
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TextSummary& summary = summaries[i];
    // Only open files get diagnostics: the others are read for what the
    // open ones read, never checked for their own findings.
    affected[i] = all[i].open && (changed.count(all[i].name) > 0 || readsChange(summary));
    if (!affected[i])
      continue;
    for (const CrossFileRead& read : reads) {
      if (read.reader != summary.kind)
        continue;
      needNoKind = true;
      if (read.byName)
        needNamed[read.source].insert(summary.name);
      else
        needAll.insert(read.source);
    }
  }
  std::vector<SetFile> files;
  std::vector<bool> publish;
  std::vector<bool> configuration;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TextSummary& summary = summaries[i];
    bool context = false;
    if (!summary.kind) {
      context = needNoKind;
    } else {
      auto named = needNamed.find(*summary.kind);
      context = needAll.count(*summary.kind) > 0 ||
                (named != needNamed.end() && named->second.count(summary.name) > 0);
    }
    if (affected[i] || context) {
      files.push_back(all[i]);
      publish.push_back(affected[i]);
      configuration.push_back(summary.kind && summary.configuration);
    }
  }

  std::vector<mox::check::Input> inputs;
  inputs.reserve(files.size());
  for (const SetFile& file : files) {
    mox::check::Input input;
    input.file = file.name;
    input.text = *file.text;
    input.readable = file.readable;
    input.readError = file.readError;
    inputs.push_back(std::move(input));
  }
  std::vector<mox::check::Finding> findings = mox::check::checkFiles(inputs);

  std::map<std::string, const SetFile*> byName;
  for (const SetFile& file : files)
    byName[file.name] = &file;
  // Related places may lie in files that are not open: their lines are
  // counted once each, when a note first points there.
  std::map<std::string, std::unique_ptr<Text>> others;
  auto textOf = [&](const std::string& name) -> const Text* {
    if (OpenDocument* document = workspace_.document(name))
      return &document->text;
    auto file = byName.find(name);
    if (file == byName.end())
      return nullptr;
    std::unique_ptr<Text>& text = others[name];
    if (!text)
      text = std::make_unique<Text>(*file->second->text);
    return text.get();
  };

  std::map<std::string, Checked> fresh;
  for (mox::check::Finding& finding : findings)
    fresh[finding.file].findings.push_back(std::move(finding));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SetFile& file = files[i];
    // A file in two sets (a catalogue that two products share) gets the
    // findings of the first.
    if (!file.open || !publish[i] || workspace_.primarySet(file.name) != stale.key)
      continue;
    const OpenDocument& document = *workspace_.document(file.name);
    Checked& checked = fresh[file.name];
    // Valid JSON that shows no configuration (a package.json, a
    // tsconfig.json with its "name") is no configuration file: moxcfg check
    // DIR skips it, and so do its diagnostics.
    std::size_t index = static_cast<std::size_t>(&file - files.data());
    if (!configuration[index] && mox::checkJsonText(*file.text).ok())
      checked.findings.clear();
    std::string diagnostics;
    for (const mox::check::Finding& finding : checked.findings) {
      std::string item =
          "{\"range\":" + rangeJson(document.text, finding.offset, finding.endOffset);
      item += ",\"severity\":";
      item += finding.severity == mox::check::Severity::Error ? "1" : "2";
      item += ",\"code\":" + jsonString(finding.rule) + ",\"source\":\"" + kServerName + "\"";
      item += ",\"message\":" + jsonString(finding.message);
      std::string related;
      for (const mox::check::Related& note : finding.related) {
        const Text* text = textOf(note.file);
        if (text == nullptr)
          continue;
        const std::string& uri = file.name == note.file ? document.uri
                                 : workspace_.document(note.file) != nullptr
                                     ? workspace_.document(note.file)->uri
                                     : byName[note.file]->uri;
        related += (related.empty() ? "" : ",") + std::string("{\"location\":{\"uri\":") +
                   jsonString(uri) +
                   ",\"range\":" + rangeJson(*text, note.range.offset, note.range.endOffset) +
                   "},\"message\":" + jsonString(note.message) + "}";
      }
      if (!related.empty())
        item += ",\"relatedInformation\":[" + related + "]";
      item += "}";
      checked.diagnostics.push_back(item);
      diagnostics += (diagnostics.empty() ? "" : ",") + item;
    }
    std::string params = "{\"uri\":" + jsonString(document.uri) +
                         ",\"version\":" + std::to_string(document.version) + ",\"diagnostics\":[" +
                         diagnostics + "]}";
    checked_[file.name] = std::move(checked);
    // Files of the set that the change left as they were are not sent again.
    std::string& last = published_[document.uri];
    if (last == params)
      continue;
    last = params;
    send_(notificationBody("textDocument/publishDiagnostics", params));
  }
}

} // namespace moxlsp
