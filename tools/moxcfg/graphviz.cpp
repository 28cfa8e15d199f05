#include "graphviz.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace moxcfg {

namespace {

// Where posix_spawnp would find `program`, or empty. Looked up here rather
// than learnt from posix_spawnp's result: where the spawn is a plain fork
// (under qemu-user, say) a missing program shows only as a child that exits
// with status 127.
std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

void sayDotIsMissing(const std::string& out) {
  std::fprintf(stderr,
               "moxcfg: cannot render %s: Graphviz's dot program is not on PATH (install "
               "graphviz, or write DOT with -o FILE.dot)\n",
               out.c_str());
}

} // namespace

bool renderDot(const std::string& dot, const std::string& format, const std::string& out) {
  const std::string program = findOnPath("dot");
  if (program.empty()) {
    sayDotIsMissing(out);
    return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "moxcfg: cannot start dot: %s\n", std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy: dot reads the pipe as its input.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);

  std::string typeFlag = "-T" + format;
  std::vector<std::string> args = {"dot", typeFlag, "-o", out};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (spawned != 0) {
    ::close(pipeFds[1]);
    if (spawned == ENOENT)
      sayDotIsMissing(out);
    else
      std::fprintf(stderr, "moxcfg: cannot render %s: cannot start dot: %s\n", out.c_str(),
                   std::strerror(spawned));
    return false;
  }

  // A dot that stops reading early must not kill this process with SIGPIPE;
  // its exit status tells what went wrong.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::size_t done = 0;
  while (done < dot.size()) {
    ssize_t wrote = ::write(pipeFds[1], dot.data() + done, dot.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote < 0)
      break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(pipeFds[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "moxcfg: cannot render %s: %s\n", out.c_str(), std::strerror(errno));
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return true;
  if (WIFEXITED(status))
    std::fprintf(stderr, "moxcfg: cannot render %s: dot exited with status %d\n", out.c_str(),
                 WEXITSTATUS(status));
  else
    std::fprintf(stderr, "moxcfg: cannot render %s: dot was stopped by signal %d\n", out.c_str(),
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return false;
}

} // namespace moxcfg
