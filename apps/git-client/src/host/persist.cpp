#include "host/persist.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/state_document.hpp"
#include "util/check.hpp"
#include "util/unique_fd.hpp"

namespace host::persist {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMarker = ".tmp-";

std::string errno_text(int error) { return std::generic_category().message(error); }

util::Error write_error(const fs::path& target, const std::string& reason) {
  return util::Error("could not write " + target.string() + ": " + reason);
}


// Removes the temporary file at scope end unless it was renamed into place.
struct TempGuard {
  fs::path path;
  bool armed = true;
  ~TempGuard() {
    if (armed) ::unlink(path.c_str());
  }
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads the whole file; nothing (with errno ENOENT) when it does not exist.
util::Result<std::optional<std::string>> read_file(const fs::path& file) {
  const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return util::fail("could not read " + file.string() + ": " + errno_text(errno));
  }
  util::UniqueFd fd(raw);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::fail("could not read " + file.string() + ": " + errno_text(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(text));
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
  return out;
}

// Renames an unreadable file out of the way under a name no other file has, so
// that the user can still recover what it held.
util::Result<fs::path> move_aside(const fs::path& file) {
  const std::string base = file.string() + ".corrupt-" + utc_stamp();
  fs::path aside = base;
  for (int n = 1; fs::exists(fs::symlink_status(aside)); ++n) aside = base + "-" + std::to_string(n);
  if (::rename(file.c_str(), aside.c_str()) != 0)
    return util::fail("could not move aside unreadable " + file.string() + ": " + errno_text(errno));
  return aside;
}

// Temporary files are named "<file>.tmp-<pid>-<n>". One whose process is gone
// is what a crash between writing and renaming leaves behind; the target still
// holds the previous contents, so the leftover is only clutter. A live process
// may be in the middle of its own write, so its files are left alone.
void remove_stale_temp_files(const fs::path& file) {
  const std::string prefix = file.filename().string() + std::string(kTempMarker);
  std::error_code ec;
  fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    pid_t pid = 0;
    const auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (err != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' || pid <= 0)
      continue;
    if (pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    fs::remove(entry.path(), type_ec);
  }
}

// Where the contents of `path` really live: the path itself, or the end of
// the chain of symbolic links starting there (which need not exist yet). A
// user who links the file elsewhere (into a dotfiles repository, say) wants
// the link kept and the file it names written.
util::Result<fs::path> resolve_links(const fs::path& path) {
  fs::path current = path;
  // The kernel's own bound on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const auto status = fs::symlink_status(current, ec);
    if (ec || !fs::is_symlink(status)) return current;
    const fs::path link = fs::read_symlink(current, ec);
    if (ec) return util::fail(ec.message());
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
  return util::fail(errno_text(ELOOP));
}

}  // namespace

util::Result<void> write_file_atomically(const fs::path& link_or_target, std::string_view bytes,
                                         const BeforeReplace& before_replace) {
  auto resolved = resolve_links(link_or_target);
  if (!resolved) return util::fail(write_error(link_or_target, resolved.error().message()));
  const fs::path& target = *resolved;
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return util::fail(write_error(target, "could not create " + dir.string() + ": " + ec.message()));

  std::optional<mode_t> keep_mode;
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) keep_mode = st.st_mode & 07777;

  // Several documents (or threads) may write next to each other: the pid and a
  // process-wide counter keep the names apart, O_EXCL guards the rest.
  static std::atomic<unsigned> counter{0};
  TempGuard temp;
  int raw = -1;
  for (int attempt = 0; raw < 0; ++attempt) {
    temp.path = dir / (target.filename().string() + std::string(kTempMarker) + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)));
    raw = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && (errno != EEXIST || attempt >= 100)) {
      temp.armed = false;
      return util::fail(write_error(target, errno_text(errno)));
    }
  }
  util::UniqueFd fd(raw);
  if (keep_mode && ::fchmod(fd.get(), *keep_mode) != 0) return util::fail(write_error(target, errno_text(errno)));
  if (!write_all(fd.get(), bytes)) return util::fail(write_error(target, errno_text(errno)));
  if (::fsync(fd.get()) != 0) return util::fail(write_error(target, errno_text(errno)));
  if (fd.close() != 0) return util::fail(write_error(target, errno_text(errno)));

  if (before_replace) {
    if (auto ok = before_replace(temp.path); !ok) return ok;
  }

  if (::rename(temp.path.c_str(), target.c_str()) != 0) return util::fail(write_error(target, errno_text(errno)));
  temp.armed = false;

  // Makes the rename itself durable. The new contents are already in place
  // whatever happens here, and some file systems refuse to sync a directory,
  // so a failure is not reported.
  if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

util::Result<fs::path> config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home != '\0') return fs::path(home) / ".config";
  struct passwd pw{};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir != '\0')
    return fs::path(found->pw_dir) / ".config";
  return util::fail("no configuration directory: neither XDG_CONFIG_HOME nor HOME is set");
}

util::Result<fs::path> state_path(std::string_view app_id) {
  if (app_id.empty() || app_id == "." || app_id == ".." || app_id.find('/') != std::string_view::npos ||
      app_id.find('\0') != std::string_view::npos)
    return util::fail("invalid application identifier \"" + std::string(app_id) + "\"");
  return GC_TRY(config_dir()) / std::string(app_id) / "state.json";
}

Document::Document() = default;

util::Result<Document> Document::open_file(fs::path file) {
  Document doc;
  doc.file_ = std::move(file);
  // Writes go through a symbolic link to its target, so that is where
  // leftovers of a write lie and what is moved aside when unreadable.
  const fs::path real = resolve_links(doc.file_).value_or(doc.file_);
  remove_stale_temp_files(real);

  const auto text = GC_TRY(read_file(doc.file_));
  if (!text) return doc;

  if (auto parsed = parse_document(*text)) {
    doc.root_ = std::move(*parsed);
    return doc;
  }
  doc.moved_aside_ = GC_TRY(move_aside(real));
  return doc;
}

const Value* Document::map(std::string_view name) const {
  const auto it = root_.find(std::string(name));
  if (it == root_.end() || !it->is_object()) return nullptr;
  return &*it;
}

const Value* Document::get(std::string_view name, std::string_view key) const {
  const Value* m = map(name);
  if (!m) return nullptr;
  const auto it = m->find(std::string(key));
  return it == m->end() ? nullptr : &*it;
}

Value& Document::writable_map(std::string_view name) {
  Value& slot = root_[std::string(name)];
  if (!slot.is_object()) {
    slot = Value::object();
    unsaved_ = true;
  }
  return slot;
}

const Value& Document::ensure_map(std::string_view name) { return writable_map(name); }

util::Result<void> Document::put(std::string_view name, std::string_view key, Value value) {
  Value& m = writable_map(name);
  if (const auto it = m.find(std::string(key)); it == m.end() || *it != value) {
    m[std::string(key)] = std::move(value);
    unsaved_ = true;
  }
  return save();
}

util::Result<void> Document::put_all(std::string_view name, const Value& entries) {
  GC_CHECK(entries.is_object());
  Value& m = writable_map(name);
  for (const auto& [key, value] : entries.items()) {
    if (const auto it = m.find(key); it == m.end() || *it != value) {
      m[key] = value;
      unsaved_ = true;
    }
  }
  return save();
}

util::Result<void> Document::save() {
  if (!unsaved_) return {};
  if (!file_.empty()) {
    // Texts that are not valid UTF-8 are stored with replacement characters
    // rather than failing the whole save.
    const std::string text = root_.dump(2, ' ', false, Value::error_handler_t::replace) + "\n";
    GC_TRY(write_file_atomically(file_, text));
  }
  unsaved_ = false;
  return {};
}

util::Result<Document> open(std::string_view app_id) { return Document::open_file(GC_TRY(state_path(app_id))); }

}  // namespace host::persist
