/*
 * Records discarded work-tree changes in a text file inside the repository's git directory so that
 * a discard can be undone. A discard takes two calls: keep_lost_content, before the change, stores
 * the work-tree bytes as a blob and notes the index content; log_discard, after it, stores what
 * the work tree then holds and appends an entry with the next id, rewriting the whole file through
 * a temporary file and a rename, keeping at most kDiscardLogLimit entries. restore_discarded
 * refuses unless the work tree still holds the recorded after state, then writes back the before
 * content and index entry and drops the entry. A log that fails to parse reads as empty and is
 * moved aside on the next write.
 */
#include "repo/discard_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "repo/git.hpp"
#include "repo/index_write.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/open.hpp"
#include "repo/staging.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

namespace fs = std::filesystem;

// Must be the exact first line; read_log refuses the whole file otherwise.
constexpr std::string_view kHeader = "git-client discard-log 1";
// Git tree modes in octal; is_mode accepts only these three.
constexpr std::uint32_t kRegular = 0100644;
constexpr std::uint32_t kExecutable = 0100755;
constexpr std::uint32_t kLink = 0120000;

// A value outside the three named kinds is written as "file".
std::string_view kind_name(DiscardKind kind) {
  switch (kind) {
    case DiscardKind::File: return "file";
    case DiscardKind::Hunk: return "hunk";
    case DiscardKind::Lines: return "lines";
  }
  return "file";
}

// Inverts kind_name by trying each kind; an unknown name gives nothing, which makes the line
// unparsable.
std::optional<DiscardKind> kind_named(std::string_view name) {
  for (const DiscardKind kind : {DiscardKind::File, DiscardKind::Hunk, DiscardKind::Lines})
    if (kind_name(kind) == name) return kind;
  return std::nullopt;
}

// Paths are kept as hexadecimal: a path may hold any byte but NUL, spaces
// and line breaks included.
std::string hex_of(std::string_view bytes) {
  // Two lowercase digits per byte: the path "a b" becomes "612062".
  std::string out;
  out.reserve(2 * bytes.size());
  for (const unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  // An empty or odd-length field is refused, so an empty path can never be read back.
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  // Only lowercase digits are accepted, the form hex_of writes.
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    // A "00" pair is refused because a path holds no NUL byte.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// 40 or 64 lowercase hexadecimal digits, the lengths of SHA-1 and SHA-256 object ids.
bool is_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_mode(std::uint32_t mode) { return mode == kRegular || mode == kExecutable || mode == kLink; }

// "-" for nothing, else the blob id.
std::string blob_field(bool exists, const std::string& id) { return exists ? id : "-"; }

// Eleven space-separated fields: id, time, kind, the before side (flag, octal mode, blob or "-"),
// the after side in the same form, the index content as "mode:id" or "-", and the hexadecimal
// path. read_side accepts a missing side only as "0 0 -", so a missing side must carry mode 0.
std::string line_of(const DiscardEntry& e) {
  const std::string index = e.index ? fmt::format("{:o}:{}", e.index->mode, e.index->id) : "-";
  return fmt::format("{} {} {} {} {:o} {} {} {:o} {} {} {}\n", e.id, e.time, kind_name(e.kind), e.existed ? 1 : 0,
                     e.mode, blob_field(e.existed, e.before), e.exists_after ? 1 : 0, e.mode_after,
                     blob_field(e.exists_after, e.after), index, hex_of(e.path));
}

std::optional<std::uint32_t> octal(std::string_view text) {
  // At most seven digits keeps the value below 8^7 = 2097152, so it cannot overflow.
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// One side of an entry: existence flag, mode and blob, all consistent.
bool read_side(std::string_view flag, std::string_view mode_text, std::string_view blob, bool& exists,
               std::uint32_t& mode, std::string& id) {
  // A side is valid only if its three fields agree: absent means mode 0 and no blob; present means
  // a known mode and a full object id.
  if (flag != "0" && flag != "1") return false;
  exists = flag == "1";
  const auto m = octal(mode_text);
  if (!m) return false;
  mode = *m;
  if (!exists) return blob == "-" && mode == 0;
  if (!is_mode(mode) || !is_object_id(blob)) return false;
  id = std::string(blob);
  return true;
}

std::optional<DiscardEntry> parse_line(const std::string& line) {
  // Splitting on whitespace is sound because no field holds a space; the path is hexadecimal for
  // that reason.
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string field; in >> field;) f.push_back(std::move(field));
  if (f.size() != 11) return std::nullopt;
  DiscardEntry e;
  std::size_t used = 0;
  try {
    // used must cover the whole field, so "12x" is refused; non-numbers and out-of-range values
    // throw and are caught below.
    e.id = std::stoull(f[0], &used);
    if (used != f[0].size()) return std::nullopt;
    e.time = std::stoll(f[1], &used);
    if (used != f[1].size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto kind = kind_named(f[2]);
  if (!kind) return std::nullopt;
  e.kind = *kind;
  if (!read_side(f[3], f[4], f[5], e.existed, e.mode, e.before)) return std::nullopt;
  if (!read_side(f[6], f[7], f[8], e.exists_after, e.mode_after, e.after)) return std::nullopt;
  // The index field splits at its first colon into an octal mode and an object id; both must be
  // valid.
  if (f[9] != "-") {
    const std::size_t colon = f[9].find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto mode = octal(std::string_view(f[9]).substr(0, colon));
    const std::string id = f[9].substr(colon + 1);
    if (!mode || !is_mode(*mode) || !is_object_id(id)) return std::nullopt;
    e.index = IndexContent{*mode, id};
  }
  auto path = bytes_of_hex(f[10]);
  // The decoded path must also pass check_repo_path before the entry is accepted.
  if (!path || !check_repo_path(*path)) return std::nullopt;
  e.path = std::move(*path);
  return e;
}

// Absent: no file could be opened. Read: every line parsed. Unreadable: the file exists but was
// refused, and write_log moves it aside instead of overwriting it.
enum class LogState : std::uint8_t { Absent, Read, Unreadable };

struct LogFile {
  LogState state = LogState::Absent;
  std::vector<DiscardEntry> entries;
};

std::string log_path(git_repository* repository) {
  return std::string(git_repository_path(repository)) + std::string(kDiscardLogName);
}

// A file that is not wholly ours is not read at all: half of someone else's
// entries could restore the wrong content.
LogFile read_log(git_repository* repository) {
  LogFile log;
  std::ifstream in(log_path(repository), std::ios::binary);
  // No file means Absent with no entries, the normal state before the first discard.
  if (!in) return log;
  // From here every early return leaves Unreadable with no entries.
  log.state = LogState::Unreadable;
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return log;
  std::vector<DiscardEntry> entries;
  while (std::getline(in, line)) {
    auto entry = parse_line(line);
    if (!entry) return log;
    // Ids must strictly increase: an id of 3 after 5 refuses the file, which lets log_discard take
    // the last id plus one.
    if (!entries.empty() && entry->id <= entries.back().id) return log;
    entries.push_back(std::move(*entry));
  }
  // getline also stops on a read error; only reaching end of file counts as a full read.
  if (!in.eof()) return log;
  log.state = LogState::Read;
  log.entries = std::move(entries);
  return log;
}

// Loops over short writes and retries a write interrupted by a signal.
util::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::fail(std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes `bytes` to a new file beside `target` and renames it over `target`,
// so that a reader finds the old file or the new one, never half of one.
util::Result<void> replace_file(const std::string& target, std::string_view bytes, mode_t mode) {
  // The process id in the name keeps two processes from sharing one temporary file.
  const std::string temporary = fmt::format("{}.tmp-{}", target, ::getpid());
  {
    util::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) return util::fail(fmt::format("{}: {}", temporary, std::strerror(errno)));
    auto written = write_all(fd.get(), bytes);
    // fsync comes before the rename so the new bytes are on disk before they take the target's
    // name; errors from close are checked as well.
    if (written && ::fsync(fd.get()) != 0) written = util::fail(std::strerror(errno));
    if (written && fd.close() != 0) written = util::fail(std::strerror(errno));
    if (!written) {
      ::unlink(temporary.c_str());
      return util::fail(written.error().context(temporary));
    }
  }
  // On failure the temporary file is removed and the target is left as it was.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    return util::fail(fmt::format("{}: {}", target, reason));
  }
  return {};
}

util::Result<void> write_log(git_repository* repository, const LogFile& previous, std::vector<DiscardEntry> entries) {
  const std::string path = log_path(repository);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) return util::fail(fmt::format("{}: {}", fs::path(path).parent_path().string(), ec.message()));
  // An unreadable log is renamed aside so its content is kept; if that rename fails, nothing is
  // written.
  if (previous.state == LogState::Unreadable && ::rename(path.c_str(), (path + ".unreadable").c_str()) != 0)
    return util::fail(fmt::format("{}: {}", path, std::strerror(errno)));
  // Entries are in id order, so erasing from the front drops the oldest: with the limit plus one
  // entries, only the first is removed.
  if (entries.size() > kDiscardLogLimit)
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kDiscardLogLimit));
  std::string text = std::string(kHeader) + "\n";
  for (const DiscardEntry& e : entries) text += line_of(e);
  return replace_file(path, text, 0644);
}

// Stores the bytes in the object database and returns the full hexadecimal id.
util::Result<std::string> write_blob(git_repository* repository, const std::string& bytes) {
  git_oid id;
  GC_TRY(check(git_blob_create_from_buffer(&id, repository, bytes.data(), bytes.size()), "write blob"));
  return full_id(id);
}

util::Result<std::string> read_blob(git_repository* repository, const std::string& hex) {
  git_oid id;
  GC_TRY(check(git_oid_fromstr(&id, hex.c_str())));
  BlobPtr blob;
  GC_TRY(check(git_blob_lookup(out(blob), repository, &id), "read blob " + hex));
  return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                     static_cast<std::size_t>(git_blob_rawsize(blob.get())));
}

// Whether the work tree holds what the discard left.
bool holds_after(const WorkTreeContent& now, const DiscardEntry& entry) {
  // Both absent counts as holding the after state; otherwise the current bytes are hashed as a
  // blob and compared with the recorded after id and mode.
  if (now.exists != entry.exists_after) return false;
  if (!now.exists) return true;
  git_oid id;
  // If hashing fails, the file is treated as changed.
  if (git_odb_hash(&id, now.bytes.data(), now.bytes.size(), GIT_OBJECT_BLOB) < 0) {
    git_error_clear();
    return false;
  }
  return now.mode == entry.mode_after && full_id(id) == entry.after;
}

util::Result<std::string> workdir_of(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return util::fail("the repository has no work tree");
  return std::string(workdir);
}

// Puts `bytes` at `full` with `mode` as a checkout would: a link is made
// anew, a file is written beside and renamed over what is there.
util::Result<void> write_work_tree(const fs::path& full, std::uint32_t mode, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  if (ec) return util::fail(fmt::format("{}: {}", full.parent_path().string(), ec.message()));
  // A link is made under a temporary name and renamed over the target; any leftover temporary is
  // removed first, since symlink fails when the name exists.
  if (mode == kLink) {
    const std::string temporary = fmt::format("{}.tmp-{}", full.string(), ::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(bytes.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), full.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      ::unlink(temporary.c_str());
      return util::fail(fmt::format("{}: {}", full.string(), reason));
    }
    return {};
  }
  // Regular files are created 0666 or 0777, which the process umask then narrows.
  return replace_file(full.string(), bytes, mode == kExecutable ? 0777 : 0666);
}

// Rebuilds the index entry from mode and id alone; git_index_add replaces an entry with the same
// path and stage.
util::Result<void> restore_index_entry(git_repository* repository, const std::string& path, const IndexContent& content) {
  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));
  git_index_entry entry{};
  entry.mode = content.mode;
  GC_TRY(check(git_oid_fromstr(&entry.id, content.id.c_str())));
  entry.path = path.c_str();
  GC_TRY(check(git_index_add(index.get(), &entry), "restore index entry of " + util::lossy_utf8(path)));
  return write_index(repository, index.get());
}

}  // namespace

// lstat keeps links from being followed; a missing path, or a parent that is not a directory,
// reads as absent rather than as an error.
util::Result<WorkTreeContent> read_work_tree(const std::string& workdir, const std::string& path) {
  const std::string full = (fs::path(workdir) / path).string();
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return WorkTreeContent{};
    return util::fail(fmt::format("{}: {}", util::lossy_utf8(path), std::strerror(errno)));
  }
  WorkTreeContent content;
  content.exists = true;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(full, ec);
    if (ec) return util::fail(fmt::format("{}: {}", util::lossy_utf8(path), ec.message()));
    content.mode = kLink;
    content.bytes = target.native();
    return content;
  }
  // Directories and other file types are refused.
  if (!S_ISREG(st.st_mode)) return util::fail(fmt::format("{} is not a file", util::lossy_utf8(path)));
  // Any execute bit makes the file executable.
  content.mode = (st.st_mode & 0111) != 0 ? kExecutable : kRegular;
  std::ifstream in(full, std::ios::binary);
  if (!in) return util::fail(fmt::format("{}: cannot be read", util::lossy_utf8(path)));
  content.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // bad() rather than fail(): reading to the end sets the fail bit as well, which is normal.
  if (in.bad()) return util::fail(fmt::format("{}: cannot be read", util::lossy_utf8(path)));
  return content;
}

// Records only the before side and the index content; the id and the after side are filled in by
// log_discard once the discard has happened. The blob stays in the object database even if that
// call never comes.
util::Result<PendingDiscard> keep_lost_content(git_repository* repository, const LostContent& lost) {
  PendingDiscard pending;
  DiscardEntry& e = pending.entry;
  e.time = static_cast<std::int64_t>(std::time(nullptr));
  e.path = lost.path;
  e.kind = lost.kind;
  e.existed = lost.work_tree.exists;
  if (e.existed) {
    e.mode = lost.work_tree.mode;
    e.before = GC_TRY(write_blob(repository, lost.work_tree.bytes));
  }
  e.index = lost.index;
  return pending;
}

// Id traced: with a last entry of 7 the new entry gets 8; with no entries, or an unreadable log,
// it gets 1.
util::Result<std::uint64_t> log_discard(git_repository* repository, PendingDiscard pending) {
  DiscardEntry& e = pending.entry;
  const std::string workdir = GC_TRY(workdir_of(repository));
  const WorkTreeContent after = GC_TRY(read_work_tree(workdir, e.path));
  e.exists_after = after.exists;
  if (after.exists) {
    e.mode_after = after.mode;
    e.after = GC_TRY(write_blob(repository, after.bytes));
  }
  LogFile log = read_log(repository);
  e.id = log.entries.empty() ? 1 : log.entries.back().id + 1;
  std::vector<DiscardEntry> entries = log.entries;
  entries.push_back(e);
  GC_TRY(write_log(repository, log, std::move(entries)));
  return e.id;
}

// An unreadable log gives an empty list, the same as no log.
std::vector<DiscardEntry> read_discard_log(git_repository* repository) { return read_log(repository).entries; }

std::vector<DiscardEntry> read_discard_log(const std::string& repo_path) {
  auto repository = open_repository(repo_path);
  if (!repository) return {};
  return read_discard_log(repository->get());
}

namespace {

// Walks backwards so the newest discard comes first.
std::vector<DiscardedFile> listed(const std::vector<DiscardEntry>& entries) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  std::vector<DiscardedFile> out;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    out.push_back({it->id, util::lossy_utf8(it->path), std::string(kind_name(it->kind)), relative_time(it->time, now)});
  return out;
}

}  // namespace

std::vector<DiscardedFile> discarded_files(const std::string& repo_path) { return listed(read_discard_log(repo_path)); }

std::vector<DiscardedFile> discarded_files(git_repository* repository) { return listed(read_discard_log(repository)); }

util::Result<std::string> restore_discarded(const std::string& repo_path, std::uint64_t id) {
  return on_repository(repo_path, [&](git_repository* repository) { return restore_discarded(repository, id); });
}

// Order matters: the work tree is checked, the old blob read, the file written or removed, the
// index entry restored, and only then is the entry dropped from the log.
util::Result<std::string> restore_discarded(git_repository* repo, std::uint64_t id) {
  LogFile log = read_log(repo);
  const auto it = std::ranges::find(log.entries, id, &DiscardEntry::id);
  if (it == log.entries.end()) return util::fail("nothing to restore: the discard is no longer listed");
  const DiscardEntry entry = *it;
  const std::string shown = util::lossy_utf8(entry.path);
  const std::string context = "restore " + shown;

  const std::string workdir = GC_TRY_CTX(workdir_of(repo), context);
  const WorkTreeContent now = GC_TRY_CTX(read_work_tree(workdir, entry.path), context);
  // Anything other than the exact after state, including a change of mode, stops the restore
  // before anything is written.
  if (!holds_after(now, entry)) return util::fail(shown + " changed since it was discarded \u2014 nothing restored");
  // Read before anything is written: a blob gone from the object database
  // must leave the file as it is.
  const std::string bytes = entry.existed ? GC_TRY_CTX(read_blob(repo, entry.before), context) : std::string();

  const fs::path full = fs::path(workdir) / entry.path;
  // A file that did not exist before the discard is removed if it exists now.
  if (entry.existed) {
    GC_TRY_CTX(write_work_tree(full, entry.mode, bytes), context);
  } else if (now.exists && ::unlink(full.c_str()) != 0) {
    return util::fail(util::Error(std::strerror(errno)).context(context));
  }
  if (entry.index) GC_TRY_CTX(restore_index_entry(repo, entry.path, *entry.index), context);

  // If the log cannot be written, the file is already restored and the entry stays listed; the
  // message says so.
  log.entries.erase(it);
  GC_TRY_CTX(write_log(repo, log, log.entries), "restored " + shown + ", but the discard log could not be written");
  // Returns the path as raw bytes, not the lossy UTF-8 form used in messages.
  return entry.path;
}

}  // namespace repo
