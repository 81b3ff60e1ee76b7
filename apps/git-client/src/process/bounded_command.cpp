/*
 * Runs an external program under a deadline and a cap on its output. run() gives it a socket for
 * input and pipes for output and, when captured, errors, and starts it in a process group of its
 * own. It then polls in one loop, feeding input without blocking and draining output until it
 * closes, and then waits for the exit status. Session keeps a program running for an exchange of
 * writes and reads of exact lengths. In both, a Child owns the process, so any return kills its
 * group and reaps it.
 */
#include "process/bounded_command.hpp"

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

#include "util/unique_fd.hpp"

extern char** environ;

namespace process::bounded_command {
namespace {


std::unexpected<Error> failure(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

// Takes the error code as an argument, since posix_spawnp returns its error instead of setting
// errno.
std::string errno_text(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

// Kills the child's group and reaps it, whatever path leaves run().
class Child {
public:
  explicit Child(pid_t pid) : pid_(pid) {}
  // The program was started as leader of its own group, so the group id equals `pid_` and killing
  // -pid_ reaches whatever it started in that group; waitpid is retried while interrupted so the
  // zombie is reaped.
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
    siginfo_t info{};
    // WNOWAIT only peeks, leaving the program a zombie so its pid and group stay reserved until
    // the kill below; a failure other than EINTR gives up on the child and reports -1.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) return std::nullopt;
      pid_ = -1;
      return -1;
    }
    if (info.si_pid == 0) return std::nullopt;
    // While the program is an unreaped zombie its group id cannot be reused,
    // so this reaches only what it left behind.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention for a signal: a program ended by SIGKILL (9) reports 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

private:
  pid_t pid_;
};

// The caller's environment with `changes` applied, as "NAME=value" strings.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  // Every inherited entry whose name a change mentions is dropped, then each change with a value
  // is appended, so a change without a value unsets the name. An entry without '=' is matched by
  // its whole text, since find gives npos.
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool changed = std::ranges::any_of(changes, [&](const auto& change) { return change.first == name; });
    if (!changed) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) entries.push_back(name + "=" + *value);
  return entries;
}

// Starts the program with descriptors `in`, `out` and `err` (negative: as
// `options.standard_error` says) as its standard streams, in a process group
// of its own with SIGPIPE at its default.
std::expected<pid_t, Error> spawn(const std::string& program, const std::vector<std::string>& args,
                                  const Options& options, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  switch (options.standard_error) {
    // WithOutput sends errors into the output pipe, so both streams interleave in stdout_bytes and
    // count toward one cap.
    case StandardError::Discard: posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0); break;
    case StandardError::Capture: posix_spawn_file_actions_adddup2(&actions, err, 2); break;
    case StandardError::WithOutput: posix_spawn_file_actions_adddup2(&actions, out, 2); break;
  }
  if (!options.working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child lead a new group whose id is its pid, which the kills on -pid in Child
  // rely on.
  posix_spawnattr_setpgroup(&attributes, 0);
  // SIGPIPE is reset to its default in the child even if the caller ignores it, so the program
  // dies on a closed pipe as it would under a shell; the empty mask keeps the caller's blocked
  // signals from carrying over.
  sigset_t defaults;
  sigemptyset(&defaults);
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
  std::vector<std::string> env_entries;
  std::vector<char*> envp;
  // The child inherits the caller's environment unless changes are given; env_entries outlives the
  // spawn because envp points into its strings.
  char** env = environ;
  if (!options.environment.empty()) {
    env_entries = environment_with(options.environment);
    for (auto& entry : env_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  // posix_spawnp searches the caller's PATH, not the one given to the child;
  // that is also how a shell finds a command.
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // ENOENT, no such program on the path, becomes NotFound so callers can tell it apart from other
  // failures.
  if (spawned != 0) {
    if (spawned == ENOENT) return failure(ErrorKind::NotFound, "program not found: " + program);
    return failure(ErrorKind::Io, errno_text("could not start program", spawned));
  }
  return pid;
}

// The program's standard input and output, each end with its owner, once
// its working folder is known to be enterable.
struct Pipes {
  util::UniqueFd in_child, in_ours, out_ours, out_child;
};

// Every end is created close-on-exec so none leaks into the program; the ends it needs reach it
// through dup2, whose copies do not keep the flag.
std::expected<Pipes, Error> make_pipes(const Options& options) {
  // Standard input is a socket so writing to a program that has stopped
  // reading gives EPIPE without raising SIGPIPE in the caller.
  int in_pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
    return failure(ErrorKind::Io, errno_text("socketpair", errno));
  Pipes pipes;
  pipes.in_child.reset(in_pair[0]);
  pipes.in_ours.reset(in_pair[1]);
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failure(ErrorKind::Io, errno_text("pipe", errno));
  pipes.out_ours.reset(out_pipe[0]);
  pipes.out_child.reset(out_pipe[1]);
  // Checked before anything starts, so an unenterable folder is reported by name rather than as a
  // failure to start the program.
  if (!options.working_directory.empty() && ::access(options.working_directory.c_str(), X_OK) != 0)
    return failure(ErrorKind::Io, errno_text(("could not enter " + options.working_directory).c_str(), errno));
  return pipes;
}

}  // namespace

std::expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                                 std::string_view input, std::size_t output_cap,
                                 std::chrono::milliseconds timeout) {
  return run(program, args, input, output_cap, timeout, Options{});
}

std::expected<Output, Error> run(const std::string& program, const std::vector<std::string>& args,
                                 std::string_view input, std::size_t output_cap,
                                 std::chrono::milliseconds timeout, const Options& options) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;

  auto pipes = make_pipes(options);
  if (!pipes) return std::unexpected(std::move(pipes.error()));
  auto& [in_child, in_ours, out_ours, out_child] = *pipes;
  util::UniqueFd err_ours, err_child;
  if (options.standard_error == StandardError::Capture) {
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return failure(ErrorKind::Io, errno_text("pipe", errno));
    err_ours.reset(err_pipe[0]);
    err_child.reset(err_pipe[1]);
  }
  ::shutdown(in_child.get(), SHUT_WR);

  auto spawned = spawn(program, args, options, in_child.get(), out_child.get(), err_child.get());
  if (!spawned) return std::unexpected(std::move(spawned.error()));
  const pid_t pid = *spawned;
  Child child(pid);
  // Our copies of the child's ends are closed at once: the output pipe reaches end of file only
  // when no writer is left, so a copy kept here would leave the loop below waiting until the
  // deadline.
  in_child.reset();
  out_child.reset();
  err_child.reset();

  Output output;
  std::size_t written = 0;
  // Empty input closes our end now, so the program sees end of input at its first read.
  if (input.empty()) in_ours.reset();
  std::size_t collected = 0;
  // Runs until output and errors have both ended; input may still be open then.
  while (out_ours.get() >= 0 || err_ours.get() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return failure(ErrorKind::TimedOut, "program timed out: " + program);
    // Slots: standard output, standard error, standard input; a closed one is
    // left out of the poll by its negative descriptor.
    pollfd fds[3] = {{out_ours.get(), POLLIN, 0}, {err_ours.get(), POLLIN, 0}, {in_ours.get(), POLLOUT, 0}};
    // Waits the time left plus one millisecond so it does not wake just short of the deadline, but
    // at most 60 s to fit an int: with 120000 ms left it waits 60000 and loops.
    const int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failure(ErrorKind::Io, errno_text("poll", errno));
    }
    if (in_ours.get() >= 0 && fds[2].revents != 0) {
      // Sent without blocking, so a program busy writing output is drained in the same loop rather
      // than both sides stalling on full buffers.
      const ssize_t sent = ::send(in_ours.get(), input.data() + written, input.size() - written,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      // A program that stops reading early has simply not wanted the rest.
      if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in_ours.reset();
    }
    util::UniqueFd* sources[2] = {&out_ours, &err_ours};
    std::string* sinks[2] = {&output.stdout_bytes, &output.stderr_bytes};
    for (int i = 0; i < 2; ++i) {
      if (sources[i]->get() < 0 || fds[i].revents == 0) continue;
      char buffer[16384];
      const ssize_t got = ::read(sources[i]->get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return failure(ErrorKind::Io, errno_text("read", errno));
      }
      if (got == 0) {
        sources[i]->reset();
        continue;
      }
      // The cap counts output and errors together: with a cap of 1000, 600 bytes of each fail on
      // the read that passes 1000, and returning here lets Child kill the program.
      collected += static_cast<std::size_t>(got);
      if (collected > output_cap)
        return failure(ErrorKind::OutputTooLarge, "program output exceeds the limit: " + program);
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Input may still be open if the program ended its output before reading all of it; closing it
  // lets a program still waiting on input finish.
  in_ours.reset();
  // The output is closed; the exit should follow at once, but a program that
  // closed its output and kept running is still bound by the timeout.
  while (true) {
    const auto exit_status = child.try_exit();
    if (exit_status) {
      output.exit_status = *exit_status;
      return output;
    }
    if (Clock::now() >= deadline) return failure(ErrorKind::TimedOut, "program timed out: " + program);
    ::usleep(2000);
  }
}

// Owning Child here ties the program's life to the Session: destroying the state kills its group
// and reaps it.
struct Session::State {
  Child child;
  util::UniqueFd in;   // our end of the program's standard input (a socket)
  util::UniqueFd out;  // our end of its standard output
  std::string ahead;   // output read but not yet asked for
  explicit State(pid_t pid) : child(pid) {}
};

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

std::expected<Session, Error> Session::start(const std::string& program, const std::vector<std::string>& args,
                                             const Options& options) {
  auto pipes = make_pipes(options);
  if (!pipes) return std::unexpected(std::move(pipes.error()));
  auto& [in_child, in_ours, out_ours, out_child] = *pipes;
  ::shutdown(in_child.get(), SHUT_WR);
  Options own = options;
  // A session has no reader for errors, so capturing them becomes discarding them.
  if (own.standard_error == StandardError::Capture) own.standard_error = StandardError::Discard;
  auto pid = spawn(program, args, own, in_child.get(), out_child.get(), -1);
  if (!pid) return std::unexpected(std::move(pid.error()));
  auto state = std::make_unique<State>(*pid);
  state->in = std::move(in_ours);
  state->out = std::move(out_ours);
  return Session(std::move(state));
}

// Output is read while writing, so a program that answers before reading all its input cannot
// stall both sides on full buffers; what is read waits in `ahead` for read(), bounded by
// read_ahead_cap.
std::expected<void, Error> Session::write(std::string_view bytes, Clock::time_point deadline,
                                          std::size_t read_ahead_cap) {
  if (!state_ || !state_->in) return failure(ErrorKind::Io, "the program's input is closed");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return failure(ErrorKind::TimedOut, "program timed out");
    pollfd fds[2] = {{state_->in.get(), POLLOUT, 0}, {state_->out.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failure(ErrorKind::Io, errno_text("poll", errno));
    }
    if (state_->out.get() >= 0 && fds[1].revents != 0) {
      char buffer[16384];
      const ssize_t got = ::read(state_->out.get(), buffer, sizeof buffer);
      if (got > 0) {
        if (state_->ahead.size() + static_cast<std::size_t>(got) > read_ahead_cap)
          return failure(ErrorKind::OutputTooLarge, "program output exceeds the limit");
        state_->ahead.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        state_->out.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return failure(ErrorKind::Io, errno_text("read", errno));
      }
    }
    if (fds[0].revents != 0) {
      const ssize_t sent = ::send(state_->in.get(), bytes.data() + written, bytes.size() - written,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      else if (sent < 0 && errno != EAGAIN && errno != EINTR)
        return failure(ErrorKind::Io, errno_text("write to program", errno));
    }
  }
  return {};
}

// Hands out exactly `count` bytes, those held in `ahead` first, and reads no more than it still
// needs: with 4 bytes ahead and 10 asked, a read asks for at most 6.
std::expected<std::string, Error> Session::read(std::size_t count, Clock::time_point deadline) {
  if (!state_) return failure(ErrorKind::Io, "the program's output is closed");
  std::string& ahead = state_->ahead;
  while (ahead.size() < count) {
    // Output that ended short of `count` is an error; the bytes already held stay in `ahead`.
    if (!state_->out) return failure(ErrorKind::Io, "the program ended its output early");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return failure(ErrorKind::TimedOut, "program timed out");
    pollfd fd{state_->out.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failure(ErrorKind::Io, errno_text("poll", errno));
    }
    if (ready == 0) continue;
    char buffer[65536];
    const std::size_t want = std::max<std::size_t>(std::min(sizeof buffer, count - ahead.size()), 1);
    const ssize_t got = ::read(state_->out.get(), buffer, want);
    if (got > 0) ahead.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0) state_->out.reset();
    else if (errno != EINTR && errno != EAGAIN) return failure(ErrorKind::Io, errno_text("read", errno));
  }
  std::string taken = ahead.substr(0, count);
  ahead.erase(0, count);
  return taken;
}

// Closes both ends so the program sees end of input, gives it `grace` to exit, then drops the
// state, which kills and reaps whatever remains. The status is empty when it had not exited in
// time or the session was moved from.
std::optional<int> Session::finish(std::chrono::milliseconds grace) {
  if (!state_) return std::nullopt;
  state_->in.reset();
  state_->out.reset();
  const auto deadline = Clock::now() + grace;
  std::optional<int> status;
  while (true) {
    status = state_->child.try_exit();
    if (status || Clock::now() >= deadline) break;
    ::usleep(2000);
  }
  state_.reset();  // kills and reaps what is left
  return status;
}

}  // namespace process::bounded_command
