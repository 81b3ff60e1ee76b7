#pragma once

// A `git daemon` serving a directory over git:// on 127.0.0.1, for tests that
// need a real server on the other end of a fetch or push: one that runs the
// served repositories' hooks and reports refused updates the way servers do.
// The port is chosen free at run time; the daemon stops with the object.

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace testsupport {

class GitDaemon {
public:
  // Serves every repository under `base` (pushes allowed). Fails the current
  // test when the daemon cannot be brought up.
  explicit GitDaemon(const std::filesystem::path& base);
  ~GitDaemon();
  GitDaemon(const GitDaemon&) = delete;
  GitDaemon& operator=(const GitDaemon&) = delete;

  // "git://127.0.0.1:<port>/" + the repository's path relative to `base`.
  [[nodiscard]] std::string url_of(const std::string& relative) const;
  [[nodiscard]] bool running() const { return pid_ > 0; }

private:
  bool start(const std::filesystem::path& base, int port);
  void stop();

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
