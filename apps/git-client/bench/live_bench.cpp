// live-bench [--runs N] PATH FILE
//
// Times what the window does after another program edits one file: the
// watcher on the repository at PATH wakes, the reload re-examines what
// changed, and a new snapshot is there. Each run writes FILE (relative to the
// work tree) with a new last line, waits for the watcher's descriptor, takes
// its changes and reloads. Prints the median and minimum of each step in
// milliseconds, and of a whole load for comparison, then checks that the last
// reload equals a whole load. The same edits then go through the window's
// snapshot worker, as the window reads them: the time until its result is
// there, and the part of it the window's own thread spends handing the
// request over. FILE gets its first content back at the end.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_args.hpp"

#include "app/snapshot_worker.hpp"
#include "repo/live_snapshot.hpp"
#include "repo/load_snapshot.hpp"
#include "watch/watcher.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void print(std::string_view name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  fmt::print("{:<28} median {:9.3f}  min {:9.3f}\n", name, times[times.size() / 2], times.front());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args = bench::parse_args(argc, argv, 20);
  const int runs = args.runs;
  const std::vector<std::string>& positional = args.positional;
  if (positional.size() != 2) {
    std::fputs("usage: live-bench [--runs N] PATH FILE\n", stderr);
    return 2;
  }
  const std::string root = positional[0];
  auto plan = repo::watch_plan(root);
  if (!plan) {
    std::fputs("live-bench: no repository with a work tree there\n", stderr);
    return 1;
  }
  const std::filesystem::path file = std::filesystem::path(plan->work_tree) / positional[1];
  const std::string original = read_file(file);

  const auto watch_start = Clock::now();
  std::vector<watch::Tree> trees{{plan->work_tree, plan->skip_work_tree}};
  for (const std::string& dir : plan->git_dirs) trees.push_back({dir, plan->skip_git_dir});
  auto watcher = watch::Watcher::start(std::move(trees));
  if (!watcher) {
    std::fprintf(stderr, "live-bench: %s\n", watcher.error().error.message().c_str());
    return 1;
  }
  fmt::print("watching {} directories, started in {:.1f} ms\n", watcher->watch_count(), ms(Clock::now() - watch_start));

  std::vector<double> full, to_event, to_snapshot, total;
  repo::IndexStamp stamp = repo::read_index_stamp(root);
  auto snapshot = repo::load_snapshot(root);
  if (!snapshot) return 1;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    (void)repo::load_snapshot(root);
    full.push_back(ms(Clock::now() - start));
  }

  // Writes FILE with `last_line` added and waits for the watcher: when it
  // woke and what it saw, or nothing when it reported nothing.
  using Edited = std::pair<Clock::time_point, repo::OutsideChanges>;
  const auto edit = [&](const std::string& last_line) -> std::optional<Edited> {
    write_file(file, original + last_line);
    pollfd ready{watcher->fd(), POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) {
      std::fputs("live-bench: the watcher reported nothing\n", stderr);
      return std::nullopt;
    }
    const auto woken = Clock::now();
    watch::Changes changes = watcher->take();
    repo::OutsideChanges outside;
    outside.everything = changes.lost;
    for (std::size_t t = 0; t < changes.paths.size(); ++t)
      for (const std::string& p : changes.paths[t]) (t == 0 ? outside.work_tree : outside.git_dir).push_back(p);
    return std::pair{woken, std::move(outside)};
  };

  // One handle for all reloads, as the window's worker keeps one.
  repo::KeptRepository kept(root);
  int incremental = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    auto edited = edit(fmt::format("edited outside, run {}\n", run));
    if (!edited) return 1;
    const auto woken = edited->first;
    auto reloaded = repo::reload_snapshot(kept, *snapshot, edited->second, stamp);
    const auto done = Clock::now();
    if (!reloaded) return 1;
    if (reloaded->kind == repo::ReloadKind::Incremental) ++incremental;
    snapshot = std::move(reloaded->snapshot);
    to_event.push_back(ms(woken - start));
    to_snapshot.push_back(ms(done - woken));
    total.push_back(ms(done - start));
  }
  bool same = *snapshot == *repo::load_snapshot(root);

  auto worker = app::SnapshotWorker::start();
  if (!worker) {
    std::fprintf(stderr, "live-bench: %s\n", worker.error().message().c_str());
    return 1;
  }
  std::vector<double> handed_over, to_worker_snapshot;
  auto shared_stamp = std::make_shared<repo::IndexStamp>(std::move(stamp));
  for (int run = 0; run < runs; ++run) {
    auto edited = edit(fmt::format("edited outside, through the worker, run {}\n", run));
    if (!edited) return 1;
    const auto woken = edited->first;
    app::SnapshotRequest request;
    request.ticket = static_cast<std::uint64_t>(run) + 1;
    request.root = root;
    request.previous = *snapshot;
    request.changes = std::move(edited->second);
    request.index = shared_stamp;
    (*worker)->submit(std::move(request));
    const auto submitted = Clock::now();
    pollfd loaded{(*worker)->fd(), POLLIN, 0};
    if (::poll(&loaded, 1, 60000) <= 0) {
      std::fputs("live-bench: the worker answered nothing\n", stderr);
      return 1;
    }
    auto results = (*worker)->take();
    const auto done = Clock::now();
    if (results.size() != 1 || !results.front().reloaded) return 1;
    snapshot = std::move(results.front().reloaded->snapshot);
    shared_stamp = std::make_shared<repo::IndexStamp>(std::move(results.front().index));
    handed_over.push_back(ms(submitted - woken));
    to_worker_snapshot.push_back(ms(done - woken));
  }
  same = same && *snapshot == *repo::load_snapshot(root);
  write_file(file, original);

  print("whole load", full);
  print("edit -> watcher wakes", to_event);
  print("wake -> new snapshot", to_snapshot);
  print("edit -> new snapshot", total);
  print("wake -> snapshot via worker", to_worker_snapshot);
  print("  of which handing over", handed_over);
  fmt::print("{} of {} reloads incremental\n", incremental, runs);
  fmt::print("last reloads {} a whole load\n", same ? "equal" : "DIFFER FROM");
  return same ? 0 : 1;
}
