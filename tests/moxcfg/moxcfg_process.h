#pragma once

// A program started by a test, its standard output and error captured in
// files, as a user's shell would start it.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace moxtest {

struct Result {
  int status = -1; // the exit status; 128 + the signal when one stopped it
  std::string out;
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program on PATH, or empty.
inline std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

// One started program whose standard output and error go to files. The
// command is the program's path, after the emulator's under a cross build
// (moxtest::commandFor) when the program is one of ours.
class Process {
public:
  Process(const std::vector<std::string>& command, const std::vector<std::string>& args,
          const Env& env, const std::string& captureDir) {
    static std::atomic<int> counter{0};
    int n = counter++;
    outPath_ = captureDir + "/.out-" + std::to_string(n);
    errPath_ = captureDir + "/.err-" + std::to_string(n);

    // The test's environment, less what the tool reads unless a case sets it.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      std::string name = text.substr(0, text.find('='));
      bool replaced =
          std::any_of(env.begin(), env.end(), [&](const auto& pair) { return pair.first == name; });
      if (name != "MOX_PROPERTY_FILE" && name != "MOX_LOG_LEVEL" && !replaced)
        entries.push_back(text);
    }
    for (const auto& [name, value] : env)
      entries.push_back(name + "=" + value);

    std::vector<std::string> argvText = command;
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : entries)
      envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    spawned_ = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  bool started() const { return spawned_; }
  // Sends a signal, as a crash or an impatient user would.
  void kill(int signal) const {
    if (spawned_)
      (void)::kill(pid_, signal);
  }

  Result wait() {
    Result result;
    if (!spawned_)
      return result;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath_);
    result.err = readFile(errPath_);
    std::filesystem::remove(outPath_);
    std::filesystem::remove(errPath_);
    return result;
  }

private:
  pid_t pid_ = 0;
  bool spawned_ = false;
  std::string outPath_;
  std::string errPath_;
};

} // namespace moxtest
