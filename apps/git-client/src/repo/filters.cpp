/*
 * Runs git's filter drivers (the clean, smudge and process settings under filter.<name>) for
 * libgit2 as a filter registered under the name "driver". check_source picks the driver named by a
 * file's "filter" attribute, open_stream gathers the content, and stream_close hands it either to
 * a one-shot shell command or to a long-running process speaking git's packet-line filter
 * protocol, version 2. Drivers and running processes for each repository handle live in a registry
 * keyed by the handle, rebuilt when the handle's Git directory differs, and dropped by
 * end_filter_processes. check_smudge and check_checkout_smudge run required smudge filters ahead
 * of time so that their failures show before anything is written.
 */
#include "repo/filters.hpp"

#include <git2/sys/filter.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "repo/git.hpp"
#include "repo/run_program.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

using Clock = std::chrono::steady_clock;

// One file through one filter, either way. Large files through git-lfs take
// a while; a filter that takes longer is taken as hung.
constexpr std::chrono::milliseconds kFileTimeLimit{300'000};
// One deadline covers the whole handshake, both the hello and the capability exchange, counted
// from just after the process starts.
constexpr std::chrono::milliseconds kHandshakeTimeLimit{60'000};
// How long a long-running filter may take to exit once its input is closed.
constexpr std::chrono::milliseconds kExitGrace{10'000};
// The most a filter may answer for one file.
constexpr std::size_t kContentCap = std::size_t{1} << 30;
// git's largest packet is 65520 bytes, four of them the length.
constexpr std::size_t kPacketDataMax = 65516;

// Clean is the way into the object database (GIT_FILTER_TO_ODB), Smudge every other mode.
enum class Direction { Clean, Smudge };

std::string_view direction_name(Direction direction) { return direction == Direction::Clean ? "clean" : "smudge"; }

// A driver as the configuration defines it; an empty command is no command,
// as for git.
struct Driver {
  std::string name;
  std::string clean;
  std::string smudge;
  // When set, this wins over clean and smudge in apply_driver, even if the process cannot do the
  // direction asked.
  std::string process;
  // A failure of a required driver fails the operation; otherwise the content passes through
  // unchanged.
  bool required = false;
};

// A running long-running filter and what it said it can do.
struct FilterProcess {
  explicit FilterProcess(ProgramSession s) : session(std::move(s)) {}
  ProgramSession session;
  // Set by the handshake from the capabilities the process lists back; both stay false if it lists
  // neither.
  bool can_clean = false;
  bool can_smudge = false;
};

// What the driver keeps for one repository handle: its drivers, read once,
// and the long-running filters started for it.
struct RepoFilters {
  // Not copyable: it owns the mutex and the running processes.
  RepoFilters() = default;
  RepoFilters(const RepoFilters&) = delete;
  RepoFilters& operator=(const RepoFilters&) = delete;
  // Runs when the last shared_ptr goes, so a FileFilter still holding one keeps the processes
  // alive; each gets up to kExitGrace to exit.
  ~RepoFilters() {
    for (auto& [name, process] : processes) process->session.finish(kExitGrace);
  }

  // Held by apply_driver for a whole file, which also guards processes and aborted; one-shot
  // commands are serialised the same way.
  std::mutex mutex;     // one file at a time through the processes
  // Compared in filters_for, so that a new handle at a freed handle's address does not inherit its
  // drivers.
  std::string git_dir;  // tells a later handle at the same address from this one
  std::string top;      // where the commands run
  std::map<std::string, Driver> drivers;
  // Keyed by driver name; only processes that passed the handshake stay here, since process_for
  // and run_process_filter erase failed ones.
  std::map<std::string, std::unique_ptr<FilterProcess>> processes;
  // Drivers whose process answered "abort" for a direction: git asks them
  // no more for the rest of the command.
  std::set<std::pair<std::string, Direction>> aborted;
};

// A missing key or one that cannot be read gives an empty string, which counts as no command.
std::string config_string(git_config* config, const std::string& name) {
  GitBuf value;
  if (git_config_get_string_buf(value.get(), config, name.c_str()) < 0) {
    git_error_clear();
    return {};
  }
  return std::string(value.view());
}

std::map<std::string, Driver> read_drivers(git_repository* repository) {
  std::map<std::string, Driver> drivers;
  ConfigPtr config;
  // A snapshot, so every value below comes from one consistent view of the configuration.
  if (git_repository_config_snapshot(out(config), repository) < 0) {
    git_error_clear();
    return drivers;
  }
  // The driver's name is the subsection, which may itself hold dots.
  std::set<std::string> names;
  ConfigIteratorPtr iterator;
  // The regular expression matches every key that starts with "filter.". The rest is split at its
  // last dot, so "filter.a.b.clean" names the driver "a.b" with the key "clean".
  if (git_config_iterator_glob_new(out(iterator), config.get(), "^filter\\.") == 0) {
    git_config_entry* entry = nullptr;
    while (git_config_next(&entry, iterator.get()) == 0) {
      std::string_view name(entry->name);
      name.remove_prefix(std::string_view("filter.").size());
      const std::size_t dot = name.rfind('.');
      if (dot == std::string_view::npos) continue;
      const std::string_view key = name.substr(dot + 1);
      // Only these four keys make a driver; other keys under filter. are ignored.
      if (key == "clean" || key == "smudge" || key == "process" || key == "required") names.emplace(name.substr(0, dot));
    }
  }
  // Clears the error the iterator leaves when it runs out, or when the glob could not be made.
  git_error_clear();
  for (const std::string& name : names) {
    Driver driver;
    driver.name = name;
    const std::string prefix = "filter." + name + ".";
    driver.clean = config_string(config.get(), prefix + "clean");
    driver.smudge = config_string(config.get(), prefix + "smudge");
    driver.process = config_string(config.get(), prefix + "process");
    int required = 0;
    // Left false when the value is missing or is not a boolean.
    if (git_config_get_bool(&required, config.get(), (prefix + "required").c_str()) == 0) driver.required = required != 0;
    git_error_clear();
    drivers.emplace(name, std::move(driver));
  }
  return drivers;
}

// Guards only the registry map; the per-repository state has its own mutex.
std::mutex registry_mutex;

std::unordered_map<git_repository*, std::shared_ptr<RepoFilters>>& registry() {
  static std::unordered_map<git_repository*, std::shared_ptr<RepoFilters>> filters;
  return filters;
}

// Returns the shared state for the handle, building it on first use or when the Git directory has
// changed. The commands run in the work tree, or in the Git directory for a bare repository.
std::shared_ptr<RepoFilters> filters_for(git_repository* repository) {
  const char* git_dir = git_repository_path(repository);
  const std::string dir = git_dir != nullptr ? git_dir : "";
  std::lock_guard lock(registry_mutex);
  // operator[] inserts an empty slot on the first call for a handle.
  std::shared_ptr<RepoFilters>& slot = registry()[repository];
  if (!slot || slot->git_dir != dir) {
    auto fresh = std::make_shared<RepoFilters>();
    fresh->git_dir = dir;
    const char* workdir = git_repository_workdir(repository);
    fresh->top = workdir != nullptr ? workdir : dir;
    fresh->drivers = read_drivers(repository);
    slot = std::move(fresh);
  }
  return slot;
}

// ---- one process per file ----

util::Result<std::string> run_command_filter(const RepoFilters& filters, const std::string& command,
                                             const std::string& path, const std::string& input) {
  // The command runs through sh -c with %f expanded, gets the content on stdin, and its stdout is
  // the result.
  ProgramRun run;
  run.program = "sh";
  run.args = {"-c", expand_filter_command(command, path)};
  run.input = input;
  run.working_directory = filters.top;
  run.separate_error = true;
  run.time_limit = kFileTimeLimit;
  run.output_cap = kContentCap;
  auto ran = run_program(run);
  if (!ran) return util::fail(ran.error().message);
  if (ran->exit_status != 0) {
    std::string reason = fmt::format("exit status {}", ran->exit_status);
    const std::string err = util::lossy_utf8(ran->err);
    const std::string said(util::trim(err));
    // Only the first line of trimmed stderr is kept: stderr "  oops\nmore" with status 2 gives
    // "exit status 2: oops".
    if (!said.empty()) reason += ": " + said.substr(0, said.find('\n'));
    return util::fail(reason);
  }
  return std::move(ran->out);
}

// ---- the long-running process protocol ----

util::Result<void> send(ProgramSession& session, std::string_view bytes, Clock::time_point deadline) {
  auto written = session.write(bytes, deadline);
  if (!written) return util::fail(written.error().message);
  return {};
}

void append_packet(std::string& out, std::string_view data) {
  // The header is four lowercase hex digits counting itself too: "git-filter-client\n" is 18
  // bytes, so it goes out as "0016" followed by the text.
  out += fmt::format("{:04x}", data.size() + 4);
  out += data;
}

void append_text(std::string& out, std::string_view text) { append_packet(out, std::string(text) + "\n"); }

// A packet's data, or nothing for a flush packet.
util::Result<std::optional<std::string>> read_packet(ProgramSession& session, Clock::time_point deadline) {
  // Upper and lower hex are both accepted: "0009" means five bytes of data follow, and "0000" is a
  // flush.
  auto header = session.read(4, deadline);
  if (!header) return util::fail(header.error().message);
  std::size_t length = 0;
  for (char c : *header) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return util::fail("bad packet header from the filter process");
    length = length * 16 + static_cast<std::size_t>(digit);
  }
  if (length == 0) return std::optional<std::string>();
  // Lengths 1 to 3 cannot hold even their own header, so they are rejected.
  if (length < 4) return util::fail("bad packet header from the filter process");
  auto data = session.read(length - 4, deadline);
  if (!data) return util::fail(data.error().message);
  return std::optional<std::string>(std::move(*data));
}

// The text lines of packets up to a flush packet, each without its newline.
util::Result<std::vector<std::string>> read_list(ProgramSession& session, Clock::time_point deadline) {
  std::vector<std::string> lines;
  while (true) {
    auto packet = GC_TRY(read_packet(session, deadline));
    if (!packet) return lines;
    // Strips a single trailing newline only; a packet without one is kept as it is.
    if (packet->ends_with('\n')) packet->pop_back();
    lines.push_back(std::move(*packet));
  }
}

// The first line of the answer must be "git-filter-server", and "version=2" may be on any line.
// Both capabilities are then offered, and the process's answer decides which directions it may be
// used for.
util::Result<void> handshake(FilterProcess& process, Clock::time_point deadline) {
  std::string hello;
  append_text(hello, "git-filter-client");
  append_text(hello, "version=2");
  // The flush packet ends the list.
  hello += "0000";
  GC_TRY(send(process.session, hello, deadline));
  const auto welcome = GC_TRY(read_list(process.session, deadline));
  if (welcome.empty() || welcome.front() != "git-filter-server")
    return util::fail("the filter process did not answer as a filter server");
  bool version_2 = false;
  for (const std::string& line : welcome) version_2 = version_2 || line == "version=2";
  if (!version_2) return util::fail("the filter process does not speak version 2");

  std::string capabilities;
  append_text(capabilities, "capability=clean");
  append_text(capabilities, "capability=smudge");
  capabilities += "0000";
  GC_TRY(send(process.session, capabilities, deadline));
  for (const std::string& line : GC_TRY(read_list(process.session, deadline))) {
    if (line == "capability=clean") process.can_clean = true;
    if (line == "capability=smudge") process.can_smudge = true;
  }
  return {};
}

util::Result<FilterProcess*> process_for(RepoFilters& filters, const Driver& driver) {
  // An empty slot is created here and erased again on every failure, so the next file tries a
  // fresh start.
  std::unique_ptr<FilterProcess>& slot = filters.processes[driver.name];
  if (slot) return slot.get();
  ProgramRun run;
  run.program = "sh";
  run.args = {"-c", driver.process};
  run.working_directory = filters.top;
  auto session = ProgramSession::start(run);
  if (!session) {
    filters.processes.erase(driver.name);
    return util::fail("could not start the filter process: " + session.error().message);
  }
  auto process = std::make_unique<FilterProcess>(std::move(*session));
  if (auto shaken = handshake(*process, Clock::now() + kHandshakeTimeLimit); !shaken) {
    // No grace is given: a process that failed the handshake is ended at once.
    process->session.finish(std::chrono::milliseconds(0));
    filters.processes.erase(driver.name);
    return std::unexpected(std::move(shaken.error()).context("filter process handshake"));
  }
  slot = std::move(process);
  return slot.get();
}

struct Reply {
  std::string status;
  std::string content;
};

// The last status= line wins; `status` is returned unchanged when there is none.
std::string status_in(const std::vector<std::string>& lines, std::string status) {
  for (const std::string& line : lines)
    if (line.starts_with("status=")) status = line.substr(7);
  return status;
}

// One file through the process. Fails only when the process broke the
// protocol (or died, or timed out); a refusal is a reply.
util::Result<Reply> exchange(FilterProcess& process, Direction direction, const std::string& path,
                             const std::string& input) {
  // One deadline for the whole file, request and reply. The content goes in packets of at most
  // kPacketDataMax bytes: 140000 bytes become 65516, 65516 and 8968. Empty content gives two
  // flushes in a row.
  const auto deadline = Clock::now() + kFileTimeLimit;
  std::string request;
  append_text(request, fmt::format("command={}", direction_name(direction)));
  append_text(request, "pathname=" + path);
  request += "0000";
  for (std::size_t at = 0; at < input.size(); at += kPacketDataMax)
    append_packet(request, std::string_view(input).substr(at, kPacketDataMax));
  request += "0000";
  GC_TRY(send(process.session, request, deadline));

  Reply reply;
  reply.status = status_in(GC_TRY(read_list(process.session, deadline)), "");
  // For any first status but "success" (error, abort or none at all) no content is read.
  if (reply.status != "success") return reply;
  while (true) {
    auto packet = GC_TRY(read_packet(process.session, deadline));
    if (!packet) break;
    // Checked before appending, so the content never grows past kContentCap.
    if (reply.content.size() + packet->size() > kContentCap)
      return util::fail("the filter process answered more than the limit");
    reply.content += *packet;
  }
  // A second status list after the content may override the first; an empty one keeps "success".
  reply.status = status_in(GC_TRY(read_list(process.session, deadline)), reply.status);
  return reply;
}

util::Result<std::string> run_process_filter(RepoFilters& filters, const Driver& driver, Direction direction,
                                             const std::string& path, const std::string& input) {
  // The aborted set lasts as long as this RepoFilters, until its registry slot is replaced or
  // ended.
  if (filters.aborted.contains({driver.name, direction}))
    return util::fail(fmt::format("the filter process gave up {}ing", direction_name(direction)));
  FilterProcess* process = GC_TRY(process_for(filters, driver));
  if (!(direction == Direction::Clean ? process->can_clean : process->can_smudge))
    return util::fail(fmt::format("the filter process cannot {}", direction_name(direction)));
  auto reply = exchange(*process, direction, path, input);
  // A broken exchange leaves the stream in an unknown state, so the process is ended and dropped.
  if (!reply) {
    // Started afresh for the next file, as git does.
    process->session.finish(std::chrono::milliseconds(0));
    filters.processes.erase(driver.name);
    return std::unexpected(std::move(reply.error()));
  }
  if (reply->status == "success") return std::move(reply->content);
  // Noted before the error is returned, so later files in this direction fail at once without
  // asking the process.
  if (reply->status == "abort") filters.aborted.emplace(driver.name, direction);
  if (reply->status.empty()) return util::fail("the filter process answered no status");
  return util::fail("the filter process answered status=" + reply->status);
}

// ---- the libgit2 filter ----

// One file on its way through a driver, from check to cleanup.
struct FileFilter {
  // Keeps the state, and with it `driver`, alive even after end_filter_processes has removed it
  // from the registry.
  std::shared_ptr<RepoFilters> filters;
  const Driver* driver = nullptr;  // owned by `filters`
  Direction direction = Direction::Clean;
  std::string path;
};

// The filtered content; nothing when the driver failed and is not required,
// so the content passes unchanged; an error when a required one failed.
util::Result<std::optional<std::string>> apply_driver(FileFilter& file, const std::string& input) {
  RepoFilters& filters = *file.filters;
  const Driver& driver = *file.driver;
  std::lock_guard lock(filters.mutex);
  const std::string& command = file.direction == Direction::Clean ? driver.clean : driver.smudge;
  // A process wins. Otherwise the command for the direction is used. The last branch is reached
  // only for a required driver without either, since check_source passes the others through.
  util::Result<std::string> filtered =
      !driver.process.empty() ? run_process_filter(filters, driver, file.direction, file.path, input)
      : !command.empty()      ? run_command_filter(filters, command, file.path, input)
                              : util::fail(fmt::format("no {} command is configured", direction_name(file.direction)));
  if (filtered) return std::optional<std::string>(std::move(*filtered));
  // An empty optional tells stream_close to pass the original content through.
  if (!driver.required) return std::optional<std::string>();
  return util::fail(fmt::format("{}: {} filter '{}' failed: {}", util::lossy_utf8(file.path),
                                direction_name(file.direction), driver.name, filtered.error().chain()));
}

// values[0] is the file's "filter" attribute. Anything but a string value (unset, set or unset
// with a minus) passes through. The FileFilter made here is freed by cleanup_source.
int check_source(git_filter*, void** payload, const git_filter_source* source, const char** values) {
  if (values == nullptr || git_attr_value(values[0]) != GIT_ATTR_VALUE_STRING) return GIT_PASSTHROUGH;
  auto filters = filters_for(git_filter_source_repo(source));
  const auto found = filters->drivers.find(values[0]);
  if (found == filters->drivers.end()) return GIT_PASSTHROUGH;
  const Driver& driver = found->second;
  const Direction direction =
      git_filter_source_mode(source) == GIT_FILTER_TO_ODB ? Direction::Clean : Direction::Smudge;
  const std::string& command = direction == Direction::Clean ? driver.clean : driver.smudge;
  // As with git, a driver with nothing for this direction and not required leaves the file alone.
  if (driver.process.empty() && command.empty() && !driver.required) return GIT_PASSTHROUGH;
  const char* path = git_filter_source_path(source);
  *payload = new FileFilter{std::move(filters), &driver, direction, path != nullptr ? path : ""};
  return 0;
}

void cleanup_source(git_filter*, void* payload) { delete static_cast<FileFilter*>(payload); }

// libgit2 hands the content over in pieces; a filter command needs all of
// it, so it is gathered and filtered when the stream closes.
struct StreamState {
  // Borrowed from the filter payload, which cleanup_source frees.
  FileFilter* file = nullptr;
  git_writestream* next = nullptr;
  std::string input;
};

struct FilterStream {
  // Must stay the first member: state_of and stream_free cast the git_writestream pointer back to
  // a FilterStream.
  git_writestream base;  // first: libgit2 holds a pointer to it
  StreamState* state;
};

StreamState& state_of(git_writestream* stream) { return *reinterpret_cast<FilterStream*>(stream)->state; }

int stream_write(git_writestream* stream, const char* data, std::size_t length) {
  // The whole file is held in memory until close.
  state_of(stream).input.append(data, length);
  return 0;
}

// Runs the driver on the gathered content and passes the result on. Empty output writes nothing
// but still closes the next stream.
int stream_close(git_writestream* stream) {
  StreamState& state = state_of(stream);
  auto filtered = apply_driver(*state.file, state.input);
  if (!filtered) {
    // The error text goes to libgit2's error state so the caller of the libgit2 operation sees it.
    git_error_set_str(GIT_ERROR_FILTER, filtered.error().message().c_str());
    return GIT_ERROR;
  }
  const std::string& out = *filtered ? **filtered : state.input;
  if (!out.empty())
    if (const int written = state.next->write(state.next, out.data(), out.size()); written < 0) return written;
  return state.next->close(state.next);
}

// Frees both objects open_stream allocated.
void stream_free(git_writestream* stream) {
  auto* filter_stream = reinterpret_cast<FilterStream*>(stream);
  delete filter_stream->state;
  delete filter_stream;
}

int open_stream(git_writestream** out, git_filter*, void** payload, const git_filter_source*,
                git_writestream* next) {
  // Held in unique_ptrs until the end, so nothing leaks if an allocation throws.
  auto state = std::make_unique<StreamState>();
  state->file = static_cast<FileFilter*>(*payload);
  state->next = next;
  auto stream = std::make_unique<FilterStream>();
  stream->base.write = git_callback<stream_write>;
  stream->base.close = git_callback<stream_close>;
  stream->base.free = util::c_callback<stream_free, 0, &record_callback_failure>;
  stream->state = state.release();
  *out = &stream.release()->base;
  return 0;
}

}  // namespace

util::Result<void> register_filter_driver() {
  // Static because libgit2 keeps the pointer after registration; it is initialised once even when
  // this is called again.
  static git_filter filter = [] {
    git_filter f;
    git_filter_init(&f, GIT_FILTER_VERSION);
    f.attributes = "filter";
    f.check = git_callback<check_source>;
    f.stream = git_callback<open_stream>;
    f.cleanup = util::c_callback<cleanup_source, 0, &record_callback_failure>;
    return f;
  }();
  return check(git_filter_register("driver", &filter, GIT_FILTER_DRIVER_PRIORITY), "register the filter driver");
}

// Removes the handle's state from the registry. `ended` goes out of scope after the lock is
// released, so the wait for processes to exit does not hold up other repositories.
void end_filter_processes(git_repository* repository) noexcept {
  std::shared_ptr<RepoFilters> ended;
  {
    std::lock_guard lock(registry_mutex);
    auto found = registry().find(repository);
    if (found == registry().end()) return;
    ended = std::move(found->second);
    registry().erase(found);
  }
  // The processes end here, outside the lock, unless a filter still in use
  // holds them; then they end with it.
}

namespace {

// Smudges the blob `id` as `path` when a required driver is to filter it:
// only those can fail an operation.
util::Result<void> check_smudge_blob(git_repository* repository, const std::string& path, const git_oid& id) {
  const char* value = nullptr;
  // A failed attribute lookup counts as nothing to check.
  if (git_attr_get(&value, repository, 0, path.c_str(), "filter") < 0) {
    git_error_clear();
    return {};
  }
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return {};
  {
    auto filters = filters_for(repository);
    const auto found = filters->drivers.find(value);
    // Only a required driver can make a smudge fail, so others are not run here.
    if (found == filters->drivers.end() || !found->second.required) return {};
  }
  BlobPtr blob;
  GC_TRY(check(git_blob_lookup(out(blob), repository, &id)));
  git_blob_filter_options options;
  git_blob_filter_options_init(&options, GIT_BLOB_FILTER_OPTIONS_VERSION);
  // Checkout filters binary content too.
  options.flags = 0;
  GitBuf out;
  // The output is thrown away; only whether filtering fails matters, and a failing required driver
  // fails through stream_close.
  GC_TRY(check(git_blob_filter(out.get(), blob.get(), path.c_str(), &options)));
  return {};
}

struct PlannedFile {
  std::string path;
  git_oid id;
};

// Records every planned update to a regular or executable file with a known blob id; links and
// submodules are skipped.
int note_update(git_checkout_notify_t, const char*, const git_diff_file*, const git_diff_file* target,
                const git_diff_file*, void* payload) {
  if (target == nullptr || target->path == nullptr || (target->flags & GIT_DIFF_FLAG_VALID_ID) == 0) return 0;
  if (target->mode != GIT_FILEMODE_BLOB && target->mode != GIT_FILEMODE_BLOB_EXECUTABLE) return 0;
  static_cast<std::vector<PlannedFile>*>(payload)->push_back({target->path, target->id});
  return 0;
}

}  // namespace

util::Result<void> check_smudge(git_repository* repository, git_index* index, const std::string& path) {
  const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
  // Only a stage 0 entry is checked; a missing entry, a symbolic link or a submodule has nothing
  // to smudge.
  if (entry == nullptr || entry->mode == GIT_FILEMODE_LINK || entry->mode == GIT_FILEMODE_COMMIT) return {};
  return check_smudge_blob(repository, path, entry->id);
}

util::Result<void> check_checkout_smudge(git_repository* repository, const git_object* target,
                                         const git_checkout_options& options) {
  std::vector<PlannedFile> planned;
  // A copy, so the caller's options stay as they were.
  git_checkout_options dry = options;
  // A dry run still writes the index it refreshed on the way, without the
  // protection of write_index; it must write nothing.
  dry.checkout_strategy |= GIT_CHECKOUT_DRY_RUN | GIT_CHECKOUT_DONT_WRITE_INDEX;
  dry.notify_flags = GIT_CHECKOUT_NOTIFY_UPDATED;
  dry.notify_cb = git_callback<note_update>;
  dry.notify_payload = &planned;
  // A dry run that fails is not reported here.
  if (git_checkout_tree(repository, target, &dry) < 0) {
    git_error_clear();
    return {};
  }
  for (const PlannedFile& file : planned) GC_TRY(check_smudge_blob(repository, file.path, file.id));
  return {};
}

// Wraps the text in single quotes and writes each ' or ! outside them with a backslash: it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '!') {
      quoted += "'\\";
      quoted += c;
      quoted += '\'';
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// %% gives %, %f gives the quoted path, and any other % stays as it is, with the next character
// copied on the next pass. With the path "a b", "tool %f %%d %q" becomes "tool 'a b' %d %q".
std::string expand_filter_command(const std::string& command, const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '%' || i + 1 == command.size()) {
      out += command[i];
    } else if (command[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (command[i + 1] == 'f') {
      out += shell_quote(path);
      ++i;
    } else {
      out += '%';
    }
  }
  return out;
}

}  // namespace repo
