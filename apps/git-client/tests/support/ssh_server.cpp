/*
 * Runs a private sshd and ssh-agent for transport tests as child processes of the test, each
 * logging into its own sandbox temp directory. The key helpers call ssh-keygen and extract the
 * type and base64 fields of a public key. SshServer writes an sshd_config for a port found free,
 * starts sshd in the foreground and polls until the port accepts connections, trying again on a
 * new port if sshd exits or never listens. The authorize methods rewrite the authorized_keys file
 * that config names, so they work after startup; the destructor kills connection processes found
 * through /proc before stopping the listener. SshAgent likewise polls until its socket file
 * appears.
 */
#include "support/ssh_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"
#include "support/sandbox.hpp"

extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for each wait: sshd listening on its port, or ssh-agent creating its socket.
constexpr auto kStartLimit = std::chrono::seconds(30);

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Starts a program with its output appended to `log`; returns its pid.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, and standard output then standard error go to the log opened
  // for append, so every start attempt adds to one file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a full path, as every caller gives; the
  // child inherits the sandboxed environment.
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool exited(pid_t pid) {
  int status = 0;
  // WNOHANG makes this a non-blocking check; once it returns true the child has already been
  // reaped.
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Binding port 0 lets the kernel choose a free loopback port, read back with getsockname; the
// socket is closed before sshd binds, so another process can take the port meanwhile, which the
// constructor's retry handles.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(address.sin_port);
}

// A completed TCP connect to loopback shows the listener is up; the connection is closed at once.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

std::string current_user() {
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr) throw std::runtime_error("the test account has no name");
  return entry->pw_name;
}

}  // namespace

fs::path make_ssh_key(const fs::path& dir, const std::string& name, const std::string& type) {
  const fs::path key = dir / name;
  // -N "" gives an empty passphrase and -C sets the comment to the key's name.
  std::vector<std::string> argv = {"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name, "-f", key.string()};
  if (type == "rsa") argv.insert(argv.end(), {"-b", "2048"});
  const auto result = run_process(argv);
  if (result.exit_code != 0) throw std::runtime_error("ssh-keygen failed: " + result.err);
  return key;
}

std::string public_key_entry(const fs::path& private_key) {
  std::istringstream fields(read_text(private_key.string() + ".pub"));
  std::string type, base64;
  // Only the first two whitespace-separated fields are kept, dropping the trailing comment.
  fields >> type >> base64;
  return type + " " + base64;
}

SshServer::SshServer(const std::vector<std::string>& extra_config) : dir_(make_temp_dir("sshd")), user_(current_user()) {
  // Privilege separation wants this directory when sshd runs as root.
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
  const fs::path host_key = make_ssh_key(dir_, "host_ed25519");
  // An empty authorized_keys exists before startup, so the file the config names is there even
  // before anything is authorized.
  std::ofstream(dir_ / "authorized_keys").close();

  // Up to five attempts, each on a newly chosen port with a rewritten config.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    const fs::path config = dir_ / "sshd_config";
    {
      std::ofstream out(config);
      out << "ListenAddress 127.0.0.1\n"
          << "Port " << port_ << "\n"
          << "HostKey " << host_key.string() << "\n"
          << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
          << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
          << "PasswordAuthentication no\n"
          << "KbdInteractiveAuthentication no\n"
          << "UsePAM no\n"
          << "StrictModes no\n"
          << "LogLevel VERBOSE\n";
      for (const auto& line : extra_config) out << line << "\n";
    }
    // -D keeps sshd in the foreground so pid_ is the listener itself and its exit is visible to
    // waitpid; -e sends its log to standard error, which spawn redirects into sshd.log.
    pid_ = spawn({"/usr/sbin/sshd", "-D", "-e", "-f", config.string()}, dir_ / "sshd.log");
    const auto give_up = Clock::now() + kStartLimit;
    bool gone = false;
    // Polls every 20 ms until the deadline passes, sshd exits or the port accepts; gone records
    // whether it was the exit.
    while (Clock::now() < give_up && !(gone = exited(pid_)) && !accepts(port_))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // accepts is checked again because leaving the loop at the deadline does not mean sshd
    // listens.
    if (!gone && accepts(port_)) return;
    // Most likely another process took the port in between: try another.
    if (!gone) stop(pid_);
    pid_ = -1;
  }
  // The log holds the output of every failed attempt.
  throw std::runtime_error("sshd did not start: " + log());
}

// Each descendant gets SIGKILL and then SIGCONT before the listener itself is stopped and reaped.
SshServer::~SshServer() {
  // Connections still served would outlive the listener.
  for (pid_t child : connection_processes()) {
    ::kill(child, SIGKILL);
    ::kill(child, SIGCONT);
  }
  stop(pid_);
}

std::string SshServer::url(const fs::path& path) const {
  return "ssh://" + user_ + "@127.0.0.1:" + std::to_string(port_) + path.string();
}

std::string SshServer::host_key_entry() const { return public_key_entry(dir_ / "host_ed25519"); }

std::string SshServer::known_hosts_name() const { return "[127.0.0.1]:" + std::to_string(port_); }

void SshServer::authorize(const std::vector<fs::path>& private_keys) const {
  // trunc replaces every earlier key; an empty list leaves no key authorized.
  std::ofstream out(dir_ / "authorized_keys", std::ios::trunc);
  for (const auto& key : private_keys) out << public_key_entry(key) << "\n";
}

void SshServer::authorize_forced(const fs::path& private_key, const std::string& command) const {
  // For command echo "hi" the entry becomes command="echo \"hi\"",no-pty followed by the key;
  // no-pty refuses a terminal to the session.
  std::string quoted;
  for (const char c : command) {
    if (c == '"') quoted += '\\';  // the only escape sshd reads in the option
    quoted += c;
  }
  std::ofstream(dir_ / "authorized_keys", std::ios::trunc)
      << "command=\"" << quoted << "\",no-pty " << public_key_entry(private_key) << "\n";
}

std::string SshServer::log() const { return read_text(dir_ / "sshd.log"); }

// Builds a (pid, parent) table from every numeric /proc entry, then collects all descendants of
// the listener; with no running server the result is empty.
std::vector<pid_t> SshServer::connection_processes() const {
  std::vector<pid_t> found;
  if (pid_ <= 0) return found;
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, parent)
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Field 4 of stat is the parent; the name in field 2 may hold spaces.
    const std::string stat = read_text(entry.path() / "stat");
    // rfind finds the last ')' so a name holding parentheses or spaces cannot shift the fields;
    // close + 2 skips the ')' and the space after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    // Field 3 is the one-letter state, read only to reach field 4.
    rest >> state >> parent;
    parents.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
  }
  // Every descendant of the listener: monitor, session process and command.
  std::vector<pid_t> frontier = {pid_};
  // Each pid taken from the frontier adds every child found in the table to both the result and
  // the frontier, so grandchildren are found in turn.
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    for (const auto& [process, its_parent] : parents) {
      if (its_parent != parent) continue;
      found.push_back(process);
      frontier.push_back(process);
    }
  }
  return found;
}

// The socket path lies in the agent's own temp directory; -D keeps the agent in the foreground and
// -a binds it to that path.
SshAgent::SshAgent() : dir_(make_temp_dir("agent")), socket_((dir_ / "agent.sock").string()) {
  pid_ = spawn({"/usr/bin/ssh-agent", "-D", "-a", socket_}, dir_ / "agent.log");
  const auto give_up = Clock::now() + kStartLimit;
  bool gone = false;
  while (Clock::now() < give_up && !(gone = exited(pid_)) && !fs::exists(socket_))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A live agent that never made its socket is stopped before the throw; one that exited was
  // already reaped by exited.
  if (!gone && !fs::exists(socket_)) stop(pid_);
  if (gone || !fs::exists(socket_)) throw std::runtime_error("ssh-agent did not start: " + read_text(dir_ / "agent.log"));
}

SshAgent::~SshAgent() { stop(pid_); }

void SshAgent::add(const fs::path& private_key) const {
  ProcessOptions options;
  // Only the ssh-add child gets SSH_AUTH_SOCK, because the sandbox removes it from the test
  // process.
  options.env["SSH_AUTH_SOCK"] = socket_;
  const auto result = run_process({"ssh-add", "-q", private_key.string()}, options);
  // EXPECT_EQ records a failure with ssh-add's error output and lets the test go on.
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace testsupport
