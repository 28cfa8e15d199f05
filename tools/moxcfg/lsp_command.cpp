// moxcfg lsp: the checker as a language server, over standard input and
// output, for any editor that speaks the Language Server Protocol.

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "command.h"
#include "lsp/protocol.h"
#include "lsp/server.h"

namespace moxcfg {
namespace {

const char kLspFooter[] =
    R"TXT(Speaks the Language Server Protocol (3.17) over standard input and output:
messages framed by a Content-Length header. The editor starts it; see
docs/editors.md for Neovim, VS Code, Emacs and Helix.

The editor's workspace folders are divided into sets as moxcfg check DIR
divides folders (project file included); every open file is checked with
its set, and what the editor holds wins over the disk. A message longer than 64 MiB is refused unread. The
server never writes a file: renames and fixes are edits the editor applies.
Its own log lines go to standard error.

Exit status: 0 when the editor said shutdown before exit, else 1.)TXT";

bool writeAll(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t put = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

bool inputWaiting() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return ::poll(&input, 1, 0) > 0;
}

int runLsp() {
  bool broken = false;
  moxlsp::Server server(
      [&](const std::string& body) { broken = broken || !writeAll(moxlsp::frame(body)); },
      [](const std::string& line) { std::fprintf(stderr, "moxcfg lsp: %s\n", line.c_str()); });
  moxlsp::MessageReader reader;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break; // the editor went away without exit
    reader.feed(buffer.data(), static_cast<std::size_t>(got));
    std::vector<std::string> bodies;
    for (;;) {
      moxlsp::MessageReader::Result next = reader.next();
      if (next.status == moxlsp::MessageReader::Status::NeedMore)
        break;
      if (next.status == moxlsp::MessageReader::Status::Refused)
        server.refused(next.problem);
      else
        bodies.push_back(std::move(next.body));
    }
    server.handle(bodies);
    if (server.exitStatus())
      return *server.exitStatus();
    // Findings wait until the editor pauses: a burst of keystrokes is
    // checked once, after its last edit.
    if (!inputWaiting())
      server.publishDiagnostics();
    if (broken)
      return kFileError;
  }
  return kFileError;
}

} // namespace

Command addLspCommand(CLI::App& tool) {
  CLI::App* lsp = tool.add_subcommand(
      "lsp", "Run the checker as a language server for editors, over standard input and output");
  // Editors start servers with flags of their own; --stdio is the usual one.
  lsp->add_flag("--stdio", "Talk over standard input and output (the only way; taken for editors "
                           "that pass it)");
  lsp->footer(kLspFooter);
  return {lsp, [] { return runLsp(); }};
}

} // namespace moxcfg
