/*
 * run_process first builds the child's argument and environment arrays, joins its three standard
 * streams to pipes and spawns it in a new process group with SIGPIPE at its default. The parent
 * then runs one poll loop that feeds input to standard input and drains standard output and error.
 * The loop ends when all three of the parent's pipe ends are closed, or when the deadline passes
 * and the group is killed. Last, it reaps the child and turns its status into exit_code. Each Pipe
 * closes its ends when it goes, on every return or throw.
 */
#include "support/process.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// The child's environment: ours with the options' changes applied.
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    if (!options.env.contains(name)) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : options.env)
    if (value) entries.push_back(name + "=" + *value);
  return entries;
}

// The pointers point into the strings' buffers, so the strings must outlive them and stay
// unchanged; the final nullptr ends the array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Ends with the object: a failure part-way through never leaks descriptors.
struct Pipe {
  // -1 marks a closed end, so close_end can be called again without closing a descriptor twice.
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() { close_both(); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
  void close_both() {
    close_end(0);
    close_end(1);
  }
};

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw std::invalid_argument("run_process needs a program");
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(env);

  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so a time-out also ends what the program started,
  // and the child starts with SIGPIPE at its default whatever we ignore.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, arg_ptrs[0], &actions, &attributes, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ProcessResult result;
  if (rc != 0) {
    // As a shell reports a program it cannot start.
    result.exit_code = rc == ENOENT ? 127 : 126;
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc) + "\n";
    return result;
  }
  // Closing the child's ends here lets reads see end-of-file once the child and its descendants
  // have closed theirs.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  // With SIGPIPE ignored, a write to a child that has exited fails with EPIPE instead of ending
  // the test process, and the write branch then closes standard input.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  // With nothing to send, closing now gives the child end-of-file on standard input at once.
  if (options.input.empty()) in.close_end(1);
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    // Each wait lasts at most one second, so the deadline is checked again even when nothing
    // arrives.
    const int ready = poll(fds, n, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fd[1]) {
        const ssize_t w = write(in.fd[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A write may be partial, and written keeps the offset. On failure, or once everything is
        // sent, the end is closed, which gives the child end-of-file.
        if (w <= 0 || written == options.input.size()) in.close_end(1);
        continue;
      }
      char buf[65536];
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (fds[i].fd == out.fd[0]) out.close_end(0);
        else err.close_end(0);
      } else {
        (fds[i].fd == out.fd[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      }
    }
  }
  in.close_both();
  out.close_both();
  err.close_both();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Example: a time-out ends the group with SIGKILL (9), so exit_code is 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testsupport
