// The language server without a process: its framing, its envelopes, its
// positions in both encodings and its answers, message by message. The
// clients we did not write drive the built server in the other tests here.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <moxparser/check.h>

#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/text.h"

namespace {

using moxlsp::Encoding;
using moxlsp::MessageReader;
using moxlsp::Position;
using moxlsp::Text;

// The value at a JSON pointer of an answer, or a null value when there is
// none there (rapidjson's operator[] asserts instead).
const rapidjson::Value& at(const rapidjson::Value& value, const char* pointer) {
  static const rapidjson::Value kNull;
  const rapidjson::Value* found = rapidjson::Pointer(pointer).Get(value);
  return found != nullptr ? *found : kNull;
}

std::string framed(const std::string& body) { return moxlsp::frame(body); }

// What the reader makes of bytes fed in pieces of the given size: each
// message's body, or "!" for a refusal.
std::vector<std::string> readAll(const std::string& bytes, std::size_t piece) {
  MessageReader reader;
  std::vector<std::string> out;
  for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
    std::string chunk = bytes.substr(offset, piece);
    reader.feed(chunk.data(), chunk.size());
    for (MessageReader::Result result = reader.next();
         result.status != MessageReader::Status::NeedMore; result = reader.next())
      out.push_back(result.status == MessageReader::Status::Message ? result.body : "!");
  }
  return out;
}

TEST(LspFraming, CutsMessagesHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  };
  const std::string huge =
      "Content-Length: " + std::to_string(moxlsp::kMaxContentLength + 1) + "\r\n\r\n";
  const std::vector<Case> cases = {
      {"two messages", framed("{\"a\":1}") + framed("[]"), {"{\"a\":1}", "[]"}},
      {"other headers, any case", "content-type: x\r\nCONTENT-LENGTH:  2 \r\n\r\n{}", {"{}"}},
      {"bare line feeds", "Content-Length: 2\n\n{}", {"{}"}},
      {"no length, then a sound message", "Content-Type: x\r\n\r\n" + framed("1"), {"!", "1"}},
      {"a length that is no number", "Content-Length: 2x\r\n\r\n" + framed("1"), {"!", "1"}},
      // Past the cap: refused, its body read past, the next message read.
      {"past the cap",
       huge + std::string(moxlsp::kMaxContentLength + 1, ' ') + framed("2"),
       {"!", "2"}},
      {"a length no size holds",
       "Content-Length: 99999999999999999999999\r\n\r\n" + framed("3"),
       {"!", "3"}},
      {"a header with no end", std::string(moxlsp::kMaxHeaderBytes + 10, 'x'), {"!"}},
      {"a truncated body", "Content-Length: 10\r\n\r\n{}", {}},
  };
  for (const Case& test : cases) {
    // Byte by byte where that is cheap; the body past the cap in large
    // pieces, as a pipe gives them.
    bool large = test.bytes.size() > 100000;
    std::vector<std::size_t> pieces = {large ? std::size_t{65536} : std::size_t{1},
                                       large ? std::size_t{65537} : std::size_t{7},
                                       test.bytes.size()};
    for (std::size_t piece : pieces)
      EXPECT_EQ(readAll(test.bytes, piece), test.expected) << test.name << ", pieces of " << piece;
  }
}

TEST(LspFraming, RefusesAHugeLengthWithoutKeepingItsBody) {
  MessageReader reader;
  std::string header = "Content-Length: 60000000000\r\n\r\n";
  reader.feed(header.data(), header.size());
  EXPECT_EQ(reader.next().status, MessageReader::Status::Refused);
  // The refused body is dropped as it comes, never buffered.
  std::string filler(1 << 20, 'x');
  reader.feed(filler.data(), filler.size());
  EXPECT_EQ(reader.next().status, MessageReader::Status::NeedMore);
  EXPECT_TRUE(reader.partial());
}

TEST(LspEnvelope, TellsRequestsNotificationsResponsesAndFaults) {
  struct Case {
    const char* body;
    moxlsp::Envelope::Type type;
    int errorCode;
    const char* id;
  };
  using Type = moxlsp::Envelope::Type;
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"m","params":{}})", Type::Request, 0, "7"},
      {R"({"jsonrpc":"2.0","id":"a\"b","method":"m"})", Type::Request, 0, R"("a\"b")"},
      {R"({"jsonrpc":"2.0","method":"m","params":[]})", Type::Notification, 0, "null"},
      {R"({"jsonrpc":"2.0","id":3,"result":null})", Type::Response, 0, "3"},
      {R"({"jsonrpc":"2.0","id":3,)", Type::Invalid, moxlsp::kParseError, "null"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"m"}])", Type::Invalid, moxlsp::kInvalidRequest,
       "null"},
      {R"({"id":4,"method":"m"})", Type::Invalid, moxlsp::kInvalidRequest, "4"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", Type::Invalid, moxlsp::kInvalidRequest,
       "null"},
      {R"({"jsonrpc":"2.0","id":5,"method":7})", Type::Invalid, moxlsp::kInvalidRequest, "5"},
      {R"({"jsonrpc":"2.0","id":6,"method":"m","params":"x"})", Type::Invalid,
       moxlsp::kInvalidRequest, "6"},
  };
  for (const Case& test : cases) {
    rapidjson::Document document;
    moxlsp::Envelope envelope = moxlsp::readEnvelope(test.body, document);
    EXPECT_EQ(envelope.type, test.type) << test.body;
    EXPECT_EQ(envelope.errorCode, test.errorCode) << test.body;
    EXPECT_EQ(envelope.id, test.id) << test.body;
  }
}

TEST(LspEnvelope, WritesValidJsonForAnyText) {
  // Control characters escaped, invalid UTF-8 replaced, valid UTF-8 kept.
  EXPECT_EQ(moxlsp::jsonString(std::string("a\"\\\n\x01\xff\xc3\xa9", 8)),
            "\"a\\\"\\\\\\n\\u0001\xEF\xBF\xBD\xc3\xa9\"");
}

// "a😀b" has an astral character: two UTF-16 units, one code point.
TEST(LspText, ConvertsPositionsInBothEncodings) {
  Text text("x\r\na\xF0\x9F\x98\x80"
            "b\rlast\n");
  struct Case {
    Position position;
    Encoding encoding;
    std::size_t offset;
  };
  const Case cases[] = {
      {{0, 1}, Encoding::Utf16, 1},   // before \r\n
      {{0, 9}, Encoding::Utf16, 1},   // past the line's end: its end
      {{1, 1}, Encoding::Utf16, 4},   // before the emoji
      {{1, 3}, Encoding::Utf16, 8},   // after it: two units
      {{1, 2}, Encoding::Utf16, 4},   // inside it: its start
      {{1, 2}, Encoding::Utf32, 8},   // after it: one code point
      {{1, 3}, Encoding::Utf32, 9},   // after "b"
      {{2, 0}, Encoding::Utf32, 10},  // a line ended by \r alone
      {{3, 0}, Encoding::Utf16, 15},  // the empty last line
      {{99, 0}, Encoding::Utf16, 15}, // past the last line: the end
  };
  for (const Case& test : cases) {
    EXPECT_EQ(text.offsetOf(test.position, test.encoding), test.offset)
        << test.position.line << ":" << test.position.character;
  }
  for (Encoding encoding : {Encoding::Utf16, Encoding::Utf32})
    for (std::size_t offset = 0; offset <= text.str().size(); ++offset) {
      // Every character start goes there and back; a byte inside the
      // emoji is its start, one between \r and \n the line's end.
      std::size_t back = text.offsetOf(text.positionOf(offset, encoding), encoding);
      EXPECT_EQ(back, offset >= 5 && offset <= 7 ? 4 : offset == 2 ? 1 : offset) << offset;
    }
}

TEST(LspText, ConvertsFileUris) {
  EXPECT_EQ(moxlsp::pathOfUri("file:///a%20b/c%C3%A9.json"), "/a b/c\xC3\xA9.json");
  EXPECT_EQ(moxlsp::pathOfUri("file://localhost/x"), "/x");
  EXPECT_EQ(moxlsp::pathOfUri("file://host/x"), "");
  EXPECT_EQ(moxlsp::pathOfUri("untitled:1"), "");
  EXPECT_EQ(moxlsp::pathOfUri("file:///a%00b"), "");
  EXPECT_EQ(moxlsp::uriOfPath("/a b/c#.json"), "file:///a%20b/c%23.json");
  EXPECT_EQ(moxlsp::pathOfUri("file:///a%20b/c.json?x#y"), "/a b/c.json");
  // What the server names a file by comes back to that file.
  for (const char* path :
       {"/a b/100%/#x?.json", "/caf\xC3\xA9/\xF0\x9F\x93\xB7.json", "/bad\xFF.json"})
    EXPECT_EQ(moxlsp::pathOfUri(moxlsp::uriOfPath(path)), path);
}

// A server fed messages and its answers read back as JSON.
class LspServer : public ::testing::Test {
protected:
  LspServer()
      : server_([this](const std::string& body) { sent_.push_back(body); },
                [](const std::string&) {}, moxlsp::ServerOptions{false}) {}

  // The answers to the bodies, each parsed.
  std::vector<rapidjson::Document> send(const std::vector<std::string>& bodies) {
    sent_.clear();
    server_.handle(bodies);
    server_.publishDiagnostics();
    std::vector<rapidjson::Document> out(sent_.size());
    for (std::size_t i = 0; i < sent_.size(); ++i) {
      out[i].Parse(sent_[i].c_str());
      EXPECT_FALSE(out[i].HasParseError()) << sent_[i];
    }
    return out;
  }

  static std::string request(int id, const std::string& method, const std::string& params = "{}") {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
           R"(","params":)" + params + "}";
  }
  static std::string notification(const std::string& method, const std::string& params) {
    return R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}";
  }
  static std::string open(const std::string& uri, const std::string& text, int version = 1) {
    return notification("textDocument/didOpen", R"({"textDocument":{"uri":")" + uri +
                                                    R"(","languageId":"json","version":)" +
                                                    std::to_string(version) + R"(,"text":)" +
                                                    moxlsp::jsonString(text) + "}}");
  }

  void initialize(const std::string& capabilities = "{}") {
    send({request(1, "initialize", R"({"capabilities":)" + capabilities + "}"),
          notification("initialized", "{}")});
  }

  // The codes of the diagnostics published for uri in answers.
  static std::vector<std::string> codes(const std::vector<rapidjson::Document>& answers,
                                        const std::string& uri) {
    std::vector<std::string> out;
    for (const rapidjson::Document& answer : answers)
      if (at(answer, "/method") == "textDocument/publishDiagnostics" &&
          at(answer, "/params/uri") == uri.c_str())
        for (const auto& diagnostic : at(answer, "/params/diagnostics").GetArray())
          out.push_back(at(diagnostic, "/code").GetString());
    return out;
  }

  moxlsp::Server server_;
  std::vector<std::string> sent_;
};

TEST_F(LspServer, FollowsTheLifecycle) {
  auto before = send({request(1, "textDocument/hover"), notification("exit", "{}")});
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(at(before[0], "/error/code").GetInt(), moxlsp::kServerNotInitialized);
  EXPECT_EQ(server_.exitStatus(), 1); // exit without shutdown
}

TEST_F(LspServer, AnswersEveryRequestAndCarriesOnAfterFaults) {
  auto answers =
      send({request(1, "initialize",
                    R"({"capabilities":{"general":{"positionEncodings":["utf-8","utf-32"]}}})"),
            request(2, "no/such"), notification("no/such", "{}"), "{oops", request(3, "initialize"),
            request(4, "shutdown"), request(5, "shutdown"), notification("exit", "{}")});
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_STREQ(at(answers[0], "/result/capabilities/positionEncoding").GetString(), "utf-32");
  EXPECT_EQ(at(answers[1], "/error/code").GetInt(), moxlsp::kMethodNotFound);
  EXPECT_EQ(at(answers[2], "/error/code").GetInt(), moxlsp::kParseError);
  EXPECT_TRUE(at(answers[2], "/id").IsNull());
  EXPECT_EQ(at(answers[3], "/error/code").GetInt(), moxlsp::kInvalidRequest); // initialized twice
  EXPECT_TRUE(at(answers[4], "/result").IsNull());
  EXPECT_EQ(at(answers[5], "/error/code").GetInt(), moxlsp::kInvalidRequest); // after shutdown
  EXPECT_EQ(server_.exitStatus(), 0);
}

TEST_F(LspServer, HonoursACancelThatFollowsItsRequest) {
  initialize();
  auto answers = send({request(9, "shutdown"), notification("$/cancelRequest", R"({"id":9})")});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(at(answers[0], "/error/code").GetInt(), moxlsp::kRequestCancelled);
}

TEST_F(LspServer, AsksAClientThatCanWatchFilesToWatchThem) {
  auto answers = send(
      {request(
           1, "initialize",
           R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}}})"),
       notification("initialized", "{}")});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_STREQ(at(answers[1], "/method").GetString(), "client/registerCapability");
  EXPECT_STREQ(at(answers[1], "/params/registrations/0/method").GetString(),
               "workspace/didChangeWatchedFiles");
}

TEST_F(LspServer, UtfSixteenIsTheDefault) {
  auto answers = send({request(1, "initialize", R"({"capabilities":{}})")});
  EXPECT_STREQ(at(answers[0], "/result/capabilities/positionEncoding").GetString(), "utf-16");
}

const char kCatalogue[] =
    R"({"nodes": [{"id": "cam", "outputs": ["out"]}, {"id": "sink", "inputs": ["in"]}]})";
const char kPipeline[] =
    R"({"name": "p", "stream": "s", "rootNodes": ["cam"], "nodes": [{"id": "cam", "outputs": ["out"]}, {"id": "sink", "inputs": ["in"]}],
 "linkages": [{"from": {"name": "cam", "port": "out"}, "to": {"name": "sink", "port": "in"}}]})";

TEST_F(LspServer, AnEditInOneFileRepublishesItsSet) {
  initialize();
  const std::string nodes = "file:///set/nodes.json";
  const std::string pipeline = "file:///set/pipeline.json";
  auto opened = send({open(nodes, kCatalogue), open(pipeline, kPipeline)});
  EXPECT_EQ(codes(opened, pipeline), std::vector<std::string>{});

  // "cam" becomes "cat" in the catalogue (an incremental edit): the pipeline
  // that names it is re-published, with its own version.
  std::string edit =
      R"({"textDocument":{"uri":")" + nodes +
      R"(","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":21},"end":{"line":0,"character":22}},"text":"t"}]})";
  auto edited = send({notification("textDocument/didChange", edit)});
  EXPECT_EQ(codes(edited, pipeline), std::vector<std::string>{"unknown-node"});
  EXPECT_EQ(codes(edited, nodes), std::vector<std::string>{});

  // A session sees the pipeline's name change: the pipeline is re-checked
  // with its catalogue, the session with the pipelines.
  const std::string session = "file:///set/session.json";
  auto sessionOpened = send({open(session, R"({"session": {"name": "s", "pipeline": ["p"]}})")});
  auto has = [](const std::vector<std::string>& codes, const char* code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  EXPECT_FALSE(has(codes(sessionOpened, session), "unknown-pipeline"));
  std::string rename =
      R"({"textDocument":{"uri":")" + pipeline +
      R"(","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":10},"end":{"line":0,"character":11}},"text":"q"}]})";
  auto renamed = send({notification("textDocument/didChange", rename)});
  EXPECT_TRUE(has(codes(renamed, session), "unknown-pipeline"));
  EXPECT_EQ(codes(renamed, pipeline), std::vector<std::string>{"unknown-node"});

  // Closing clears the closed file's diagnostics.
  auto closed = send(
      {notification("textDocument/didClose", R"({"textDocument":{"uri":")" + pipeline + R"("}})")});
  ASSERT_FALSE(closed.empty());
  EXPECT_STREQ(at(closed[0], "/params/uri").GetString(), pipeline.c_str());
  EXPECT_TRUE(at(closed[0], "/params/diagnostics").GetArray().Empty());
}

TEST_F(LspServer, AnOpenJsonFileThatShowsNoConfigurationGetsNoDiagnostics) {
  initialize();
  // A "name" alone tells a pipeline to the library, but moxcfg check DIR
  // skips such a file; a slip of a key only configuration has is checked.
  const std::string tsconfig = "file:///web/tsconfig.json";
  const std::string slipped = "file:///web/pipeline.json";
  auto answers =
      send({open(tsconfig, R"({"name": "app", "compilerOptions": {"strict": true}})"),
            open(slipped, R"({"name": "p", "Stream": "s", "nodes": [], "linkages": []})")});
  EXPECT_EQ(codes(answers, tsconfig), std::vector<std::string>{});
  EXPECT_FALSE(codes(answers, slipped).empty());
}

TEST_F(LspServer, ANameGivenTwiceShowsInTheFileThatWasNotEdited) {
  initialize();
  const std::string first = "file:///two/a.json";
  const std::string second = "file:///two/b.json";
  send({open(first, R"({"name": "p", "stream": "s", "nodes": [], "linkages": []})"),
        open(second, R"({"name": "q", "stream": "s", "nodes": [], "linkages": []})")});
  // "p" becomes "q" in the first file: the second, untouched, now repeats
  // the name of the first.
  std::string edit =
      R"({"textDocument":{"uri":")" + first +
      R"(","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":10},"end":{"line":0,"character":11}},"text":"q"}]})";
  auto edited = send({notification("textDocument/didChange", edit)});
  auto secondCodes = codes(edited, second);
  EXPECT_NE(std::find(secondCodes.begin(), secondCodes.end(), "duplicate-pipeline"),
            secondCodes.end());
}

// For each read across files that the checker names, an edit of the source
// that changes a finding of the reader, which is open beside it and must be
// re-published though it was not edited. A read without a case here fails:
// the table the server follows gained a row no test has shown it follows.
TEST_F(LspServer, AnEditRepublishesEveryFileThatTheCheckerSaysReadsIt) {
  using mox::check::Kind;
  struct Case {
    Kind reader;
    Kind source;
    const char* readerText;
    const char* sourceBefore;
    const char* sourceAfter;
    const char* rule; // of the reader, after the edit only
  };
  const char* pipelineP = R"({"name": "p", "stream": "s", "nodes": [], "linkages": []})";
  const char* pipelineQ = R"({"name": "q", "stream": "s", "nodes": [], "linkages": []})";
  const char* catalogueFace = R"({"nodes": [{"id": "face", "type": "face"}]})";
  const char* catalogueFade = R"({"nodes": [{"id": "fade", "type": "fade"}]})";
  const Case cases[] = {
      {Kind::Pipeline, Kind::Nodes, kPipeline, kCatalogue,
       R"({"nodes": [{"id": "cat", "outputs": ["out"]}, {"id": "sink", "inputs": ["in"]}]})",
       "unknown-node"},
      {Kind::Pipeline, Kind::Pipeline, pipelineP, pipelineQ, pipelineP, "duplicate-pipeline"},
      {Kind::Session, Kind::Pipeline, R"({"session": {"name": "s", "pipeline": ["p"]}})", pipelineP,
       pipelineQ, "unknown-pipeline"},
      {Kind::Propctrl, Kind::Nodes,
       R"({"priority": {"name": "x", "nodes": {"bypass_list": [{"type": "face", "port": "", "enable": 1}]}}})",
       catalogueFace, catalogueFade, "unknown-bypass-node"},
  };
  for (const mox::check::CrossFileRead& read : mox::check::crossFileReads()) {
    std::string what = std::string(mox::check::kindName(read.reader)) + " reads " +
                       mox::check::kindName(read.source);
    const Case* found = std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) {
      return c.reader == read.reader && c.source == read.source;
    });
    ASSERT_NE(found, std::end(cases)) << what << ": no case shows the server follows it";
    sent_.clear();
    moxlsp::Server server([this](const std::string& body) { sent_.push_back(body); },
                          [](const std::string&) {}, moxlsp::ServerOptions{false});
    // The source sorts first: a name given twice is reported at the later file.
    const std::string source = "file:///reads/a.json";
    const std::string reader = "file:///reads/b.json";
    auto round = [&](const std::vector<std::string>& bodies) {
      sent_.clear();
      server.handle(bodies);
      server.publishDiagnostics();
      std::vector<rapidjson::Document> out(sent_.size());
      for (std::size_t i = 0; i < sent_.size(); ++i)
        out[i].Parse(sent_[i].c_str());
      return codes(out, reader);
    };
    round({request(1, "initialize", R"({"capabilities":{}})"), notification("initialized", "{}")});
    std::vector<std::string> before =
        round({open(source, found->sourceBefore), open(reader, found->readerText)});
    EXPECT_EQ(std::count(before.begin(), before.end(), found->rule), 0) << what;
    std::vector<std::string> after = round({notification(
        "textDocument/didChange", R"({"textDocument":{"uri":")" + source +
                                      R"(","version":2},"contentChanges":[{"text":)" +
                                      moxlsp::jsonString(found->sourceAfter) + "}]}")});
    EXPECT_EQ(std::count(after.begin(), after.end(), found->rule), 1) << what;
  }
}

// A workspace folder is read within bounds: past them the user is told, and
// the open file is still checked (with the files beside it, or alone where
// those are too many). A link loop and a FIFO named .json are passed over.
TEST_F(LspServer, ReadsAWorkspaceFolderWithinBoundsAndSaysWhenItIsPastThem) {
  namespace fs = std::filesystem;
  char folderTemplate[] = "/tmp/moxcfg-lsp-bounds-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder + "/" + name) << text;
  };
  write("nodes.json", R"({"nodes": [{"id": "cam", "outputs": ["out"]}]})"); // no "sink"
  write("pipeline.json", kPipeline);
  for (const char* name : {"a.json", "b.json", "c.json"})
    write(name, R"({"nodes": []})");
  fs::create_directory_symlink(folder, folder + "/loop");
  ASSERT_EQ(::mkfifo((folder + "/fifo.json").c_str(), 0600), 0);

  struct Case {
    const char* what;
    moxlsp::WorkspaceBounds bounds;
    const char* method; // of the notice, or null for none
    const char* says;
    std::vector<std::string> codes; // of the open pipeline
  };
  moxlsp::WorkspaceBounds fewFiles;
  fewFiles.maxJsonFiles = 4;
  moxlsp::WorkspaceBounds fewEntries;
  fewEntries.maxEntries = 3;
  moxlsp::WorkspaceBounds smallFiles;
  smallFiles.maxFileBytes = 30;
  const Case cases[] = {
      {"within", {}, nullptr, "", {"unknown-node"}},
      // Too many beside it as well: the open file alone.
      {"JSON files", fewFiles, "window/showMessage", "more than 4 JSON files", {}},
      // The five files beside it are few enough.
      {"entries",
       fewEntries,
       "window/showMessage",
       "more than 3 files and folders",
       {"unknown-node"}},
      // The catalogue it cannot read might hold the nodes: not called missing.
      {"file size",
       smallFiles,
       "window/logMessage",
       "nodes.json is larger than 30 bytes",
       {"unchecked-reference"}},
  };
  for (const Case& c : cases) {
    sent_.clear();
    moxlsp::Server server([this](const std::string& body) { sent_.push_back(body); },
                          [](const std::string&) {}, moxlsp::ServerOptions(true, c.bounds));
    const std::string uri = "file://" + folder + "/pipeline.json";
    server.handle({request(1, "initialize",
                           R"({"capabilities":{},"workspaceFolders":[{"uri":"file://)" + folder +
                               R"(","name":"w"}]})"),
                   notification("initialized", "{}"), open(uri, kPipeline)});
    server.publishDiagnostics();
    std::vector<rapidjson::Document> out(sent_.size());
    std::vector<std::string> notices;
    for (std::size_t i = 0; i < sent_.size(); ++i) {
      out[i].Parse(sent_[i].c_str());
      const rapidjson::Value& method = at(out[i], "/method");
      if (method.IsString() && std::string(method.GetString()).rfind("window/", 0) == 0)
        notices.push_back(std::string(method.GetString()) + " " +
                          at(out[i], "/params/message").GetString());
    }
    if (c.method == nullptr) {
      EXPECT_EQ(notices, std::vector<std::string>{}) << c.what;
    } else {
      ASSERT_EQ(notices.size(), 1u) << c.what;
      EXPECT_EQ(notices[0].rfind(c.method, 0), 0u) << notices[0];
      EXPECT_NE(notices[0].find(c.says), std::string::npos) << notices[0];
    }
    bool published = std::any_of(out.begin(), out.end(), [&](const rapidjson::Document& body) {
      return at(body, "/params/uri") == uri.c_str();
    });
    EXPECT_TRUE(published) << c.what;
    EXPECT_EQ(codes(out, uri), c.codes) << c.what;
  }
  fs::remove_all(folder);
}

TEST_F(LspServer, EditsPastAnAstralCharacterLandWhereTheClientCounts) {
  for (const char* encoding : {"utf-16", "utf-32"}) {
    sent_.clear();
    moxlsp::Server server([this](const std::string& body) { sent_.push_back(body); },
                          [](const std::string&) {}, moxlsp::ServerOptions{false});
    server.handle({request(1, "initialize",
                           std::string(R"({"capabilities":{"general":{"positionEncodings":[")") +
                               encoding + R"("]}}})"),
                   open("untitled:a", "{\"name\": \"\xF0\x9F\x98\x80\", \"nodes\": []}\n")});
    // Removes the comma after the emoji's closing quote; a wrong count
    // removes some other byte and the file stays valid or breaks elsewhere.
    std::size_t comma = std::string(encoding) == "utf-16" ? 13 : 12;
    server.handle({notification(
        "textDocument/didChange",
        R"({"textDocument":{"uri":"untitled:a","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":)" +
            std::to_string(comma) + R"(},"end":{"line":0,"character":)" +
            std::to_string(comma + 1) + R"(}},"text":""}]})")});
    server.publishDiagnostics();
    ASSERT_FALSE(sent_.empty());
    rapidjson::Document last;
    last.Parse(sent_.back().c_str());
    ASSERT_EQ(at(last, "/params/diagnostics").Size(), 1u) << encoding << sent_.back();
    const auto& diagnostic = at(last, "/params/diagnostics/0");
    EXPECT_STREQ(at(diagnostic, "/code").GetString(), "json-syntax") << encoding;
    EXPECT_EQ(at(last, "/params/version").GetInt(), 2);
    // The missing comma is named where it belongs: where the comma was.
    EXPECT_EQ(at(diagnostic, "/range/start/character").GetUint(), comma) << encoding;
  }
}

TEST_F(LspServer, IgnoresMalformedNotificationsAndUnknownDocuments) {
  initialize();
  auto answers =
      send({notification("textDocument/didOpen", R"({"textDocument":{"uri":5}})"),
            notification(
                "textDocument/didChange",
                R"({"textDocument":{"uri":"untitled:never"},"contentChanges":[{"text":"{}"}]})"),
            notification("textDocument/didChange", R"({"contentChanges":7})"),
            notification("textDocument/didClose", R"([])"), request(2, "shutdown")});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(at(answers[0], "/result").IsNull());
}

} // namespace
