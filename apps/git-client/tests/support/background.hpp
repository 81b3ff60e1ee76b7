#pragma once

// A program that runs beside a test (a bus daemon, a window) rather than to
// completion: started in a process group of its own, its standard output
// readable line by line, its standard error kept in a file, and stopped with
// everything it started when the object goes.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

class Background {
public:
  // Starts `argv` (searched on PATH) with our environment changed by `env`
  // (set, or unset for nothing). Fails the current test when it cannot start.
  Background(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
             const std::filesystem::path& cwd = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Whether it has not ended yet.
  [[nodiscard]] bool running();
  // The next line it printed, without its end; nothing when none came in time
  // or the output ended.
  [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // What it wrote to standard error so far.
  [[nodiscard]] std::string error_text() const;
  // Asks it to end (SIGTERM to its group), then kills what is left after 5 s.
  void stop();

private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffered_;
  std::filesystem::path error_file_;
};

// A session bus of the test's own (a dbus-daemon it starts and stops), so
// that nothing of the machine's bus is touched.
class PrivateSessionBus {
public:
  // Fails the current test when the daemon gives no address within 20 s.
  PrivateSessionBus();
  // What DBUS_SESSION_BUS_ADDRESS should say.
  [[nodiscard]] const std::string& address() const { return address_; }

private:
  Background daemon_;
  std::string address_;
};

}  // namespace testsupport
