#include "support/server/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/base/wait_until.h"
#include "support/net/free_port.h"

namespace {

// Where the build put the program, and what starts it when this machine cannot.
constexpr char kServerProgram[] = VELK_SERVER_PROGRAM;
constexpr char kEmulator[] = VELK_SERVER_EMULATOR;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

ServerProcess::ServerProcess() : port_(FreePort()) { Configure(""); }

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ServerProcess::Configure(std::string_view lines) {
  std::string contents = "output 1\ntimestamp 0\nport " + std::to_string(port_) +
                         "\nrcon_password " + kRconPassword + "\n";
  contents += lines;
  folder_.Write("server.cfg", contents);
}

void ServerProcess::SetEnvironment(std::string_view name, std::string_view value) {
  extraEnvironment_.push_back(std::string(name) + "=" + std::string(value));
}

void ServerProcess::Start() {
  std::vector<std::string> command;
  if (kEmulator[0] != '\0') command.emplace_back(kEmulator);
  command.emplace_back(kServerProgram);
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  // Made before the fork: the child may only call what is safe between a fork and an exec.
  // The test's own settings first, since a name that stands twice means its first value.
  std::vector<char*> environment;
  for (std::string& entry : extraEnvironment_) environment.push_back(entry.data());
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  environment.push_back(nullptr);
  const std::string output = (folder_.Path() / "output.txt").string();

  status_.reset();
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || chdir(folder_.Path().c_str()) != 0) _exit(127);
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    // The test's own handlers and blocked signals are not the server's business.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(arguments[0], arguments.data(), environment.data());
    _exit(127);
  }
}

bool ServerProcess::IsRunning() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return false;
}

void ServerProcess::Signal(int signal) const {
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

bool ServerProcess::WaitForLog(std::string_view text, std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
}

std::optional<int> ServerProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (!WaitUntil([&] { return !IsRunning(); }, limit) || !status_ || *status_ < 0) {
    return std::nullopt;
  }
  return status_;
}

std::optional<int> ServerProcess::Stop() {
  Signal(SIGINT);
  return WaitForExit();
}
