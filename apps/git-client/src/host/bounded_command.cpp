/*
 * Runs a program with a bound on both time and output. The program is spawned in its own process
 * group, with standard input on a socket, standard output on a pipe and standard error sent to
 * /dev/null. A poll loop feeds it the input and collects its output until the output closes, the
 * cap is exceeded or the deadline passes. After that the loop waits for the exit within the same
 * deadline. Child's destructor kills the whole group and reaps it, so an early return leaves no
 * process behind.
 */
#include "host/bounded_command.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host::bounded_command {
namespace {

// Owns one descriptor, with -1 meaning none; reset closes it, and calling it twice is harmless.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

std::unexpected<Error> failure(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

std::string errno_text(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

// Kills the child's group and reaps it, whatever path leaves run().
class Child {
public:
  explicit Child(pid_t pid) : pid_(pid) {}
  // kill with a negative pid signals the whole group, whose id is the child's pid because of
  // setpgroup(0). waitpid is retried on EINTR.
  ~Child() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit status once the program has ended (the child is then released),
  // nothing while it still runs.
  std::optional<int> try_exit() {
    // WNOWAIT leaves the child a zombie, so its group id is still reserved when the group is
    // killed below.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) return std::nullopt;
      // Any other waitid failure gives up on the child and reports -1, so the destructor does
      // nothing more.
      pid_ = -1;
      return -1;
    }
    // With WNOHANG a zero si_pid means the program is still running.
    if (info.si_pid == 0) return std::nullopt;
    // While the program is an unreaped zombie its group id cannot be reused,
    // so this reaches only what it left behind.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal is reported shell-style: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

private:
  pid_t pid_;
};

}  // namespace

std::expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                                 std::string_view input, std::size_t output_cap,
                                 std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // A single deadline covers feeding, reading and waiting for the exit.
  const auto deadline = Clock::now() + timeout;

  // Standard input is a socket so writing to a program that has stopped
  // reading gives EPIPE without raising SIGPIPE in the caller.
  int in_pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
    return failure(ErrorKind::Io, errno_text("socketpair", errno));
  Fd in_child(in_pair[0]), in_ours(in_pair[1]);
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failure(ErrorKind::Io, errno_text("pipe", errno));
  // Our end of the input socket is 1 and the child's is 0; the child's end is then shut for
  // writing, so it can only read.
  Fd out_ours(out_pipe[0]), out_child(out_pipe[1]);
  ::shutdown(in_child.get(), SHUT_WR);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_child.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_child.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means a new group whose id equals the child's pid, which is the id Child signals.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  // SIGPIPE is reset to its default action in the child, and the empty mask below means the child
  // starts with no blocked signals.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp searches PATH and returns its error number rather than setting errno.
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    if (spawned == ENOENT) return failure(ErrorKind::NotFound, "program not found: " + program);
    return failure(ErrorKind::Io, errno_text("could not start program", spawned));
  }
  // Wrapped right away, so every later return kills and reaps the program.
  Child child(pid);
  // Our copies of the child's ends must close, or the read would never see end of file while we
  // still hold the pipe's write end.
  in_child.reset();
  out_child.reset();

  Output output;
  std::size_t written = 0;
  // Empty input closes standard input at once, so the program reads end of file.
  if (input.empty()) in_ours.reset();
  bool out_open = true;
  while (out_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return failure(ErrorKind::TimedOut, "program timed out: " + program);
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = {out_ours.get(), POLLIN, 0};
    if (in_ours.get() >= 0) fds[count++] = {in_ours.get(), POLLOUT, 0};
    // One millisecond is added so that rounding down cannot wake the loop just before the
    // deadline, and each wait is capped at 60 s: with 150 ms left, poll waits 151 ms.
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failure(ErrorKind::Io, errno_text("poll", errno));
    }
    if (count == 2 && fds[1].revents != 0) {
      // Non-blocking and without SIGPIPE; a partial send just advances `written` for the next
      // round.
      const ssize_t sent = ::send(in_ours.get(), input.data() + written, input.size() - written,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      // A program that stops reading early has simply not wanted the rest.
      if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in_ours.reset();
    }
    if (fds[0].revents != 0) {
      char buffer[16384];
      const ssize_t got = ::read(out_ours.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return failure(ErrorKind::Io, errno_text("read", errno));
      }
      // End of file on the output is the only way out of this loop apart from the failures.
      if (got == 0) {
        out_open = false;
      } else {
        // The check runs before appending, so output of exactly output_cap bytes is accepted: with
        // a cap of 100 and 90 bytes held, a read of 20 fails.
        if (output.stdout_bytes.size() + static_cast<std::size_t>(got) > output_cap)
          return failure(ErrorKind::OutputTooLarge, "program output exceeds the limit: " + program);
        output.stdout_bytes.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  // Closes standard input even if some input was never written.
  in_ours.reset();
  // The output is closed; the exit should follow at once, but a program that
  // closed its output and kept running is still bound by the timeout.
  while (true) {
    // The exit is checked every 2 ms until it arrives or the deadline passes.
    const auto exit_status = child.try_exit();
    if (exit_status) {
      output.exit_status = *exit_status;
      return output;
    }
    if (Clock::now() >= deadline) return failure(ErrorKind::TimedOut, "program timed out: " + program);
    ::usleep(2000);
  }
}

}  // namespace host::bounded_command
