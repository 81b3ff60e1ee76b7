/*
 * Runs a helper program beside the test: posix_spawnp starts it in a new process group with
 * standard input from /dev/null, standard output on a pipe and standard error in a file under a
 * fresh temporary directory. read_line splits what arrives on the pipe into lines and keeps any
 * unfinished rest in buffered_ for the next call. running and stop reap the child with waitpid and
 * then kill its whole group, so helpers it forked do not outlive it. PrivateSessionBus holds one
 * running dbus-daemon and takes the first line it prints as the bus address.
 */
#include "support/background.hpp"

#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sandbox.hpp"

extern char** environ;

namespace testsupport {

Background::Background(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env,
                       const std::filesystem::path& cwd) {
  // Our environment minus every name that env mentions; the names that have a value are then added
  // back, so a nullopt value removes the variable. Example: env {HOME: "/h", DISPLAY: nullopt}
  // drops both inherited entries and adds only HOME=/h.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!env.contains(std::string(entry.substr(0, entry.find('='))))) environment.emplace_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) environment.push_back(name + "=" + *value);
  // posix_spawnp takes char* arrays, so argv is copied into mutable strings whose buffers stay
  // valid until the spawn.
  std::vector<std::string> args_copy = argv;
  std::vector<char*> args;
  for (auto& a : args_copy) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  error_file_ = make_temp_dir("background") / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, error_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group id 0 makes the child the leader of a new group numbered like its pid, which is the group
  // that kill(-pid_) reaches.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  const int rc = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  out_fd_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv.front();
  }
}

Background::~Background() {
  stop();
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool Background::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    ::kill(-pid_, SIGKILL);  // what it left behind in its group
    pid_ = -1;
    return false;
  }
  return true;
}

std::optional<std::string> Background::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    // Zero means every writer has closed; a last line without a newline stays in buffered_ and is
    // never returned.
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Background::error_text() const {
  std::ifstream in(error_file_);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Background::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);
  pid_ = -1;
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}) {
  if (auto line = daemon_.read_line(std::chrono::seconds(20))) address_ = *line;
  if (address_.empty()) ADD_FAILURE() << "dbus-daemon printed no address: " << daemon_.error_text();
}

}  // namespace testsupport
