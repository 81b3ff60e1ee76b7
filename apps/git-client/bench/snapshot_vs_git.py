#!/usr/bin/env python3
"""Times snapshot loading side by side with the git commands that do the same work.

    snapshot_vs_git.py [--sizes small,medium,large] [--runs N] [--bench PATH] [DIR]
    snapshot_vs_git.py --repo PATH [--runs N] [--bench PATH]

Generates repositories of up to three sizes with `git fast-import` under DIR
(a temporary directory when none is given; repositories already generated
there are reused), or takes the existing repository given with --repo. On
each it runs one load (`snapshot-bench --runs 1`) and one round of the git
commands alternately N times, so that load coming and going on the machine
falls on both sides alike, and prints for each step and in total the
medians, the median of the per-round ratios ours/git, and the peak memory
(maximum resident set) of our load and of each git command.
make_long_history.py makes a repository with a long history for --repo.

Sizes:
  small   1k files, 200 commits, a few changes of every kind
  medium  20k files, 3k commits, 300 modified, 50 staged, 100 untracked,
          5 branches with upstreams, tags, stashes
  large   100k files, 20k commits, 2k modified files
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Size:
    files: int
    commits: int
    modified: int
    staged: int
    untracked: int
    branches: int
    tags: int
    stashes: int


SIZES = {
    "small": Size(files=1_000, commits=200, modified=20, staged=5, untracked=10, branches=2, tags=4, stashes=1),
    "medium": Size(files=20_000, commits=3_000, modified=300, staged=50, untracked=100, branches=5, tags=20, stashes=3),
    "large": Size(files=100_000, commits=20_000, modified=2_000, staged=50, untracked=100, branches=5, tags=20, stashes=3),
}

# Our step -> the git command doing the same work. Decorations, commits and
# lanes together are what `git log` does.
GIT_COMMANDS = [
    ("status", ["status"], ["git", "status", "--porcelain=v2", "-uall"]),
    ("unstaged diff", ["unstaged_diff"], ["git", "diff"]),
    ("staged diff", ["staged_diff"], ["git", "diff", "--cached"]),
    ("history", ["decorations", "commits", "lanes"],
     ["git", "log", "--date-order", "-400", "--decorate=short", "--parents", "HEAD", "--branches", "--remotes"]),
    ("branches", ["branches"],
     ["git", "for-each-ref", "--format=%(refname:short) %(upstream:short) %(upstream:track)", "refs/heads", "refs/remotes"]),
    ("tags", ["tags"], ["git", "tag"]),
    ("stashes", ["stashes"], ["git", "stash", "list"]),
    ("remotes", ["remotes"], ["git", "remote", "-v"]),
]

LINES_PER_FILE = 16
START_TIME = 1_600_000_000


def git_env(home):
    """An environment in which no user or system configuration takes part."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), GIT_CONFIG_NOSYSTEM="1",
               LC_ALL="C", GIT_PAGER="cat", PAGER="cat")
    return env


def work_root(dir_arg, prefix):
    """The folder to generate in (a temporary one when none is given, kept
    alive by the first value returned) and git's environment with a home of
    its own there."""
    temp = None
    if dir_arg:
        root = Path(dir_arg).resolve()
    else:
        temp = tempfile.TemporaryDirectory(prefix=prefix)
        root = Path(temp.name)
    root.mkdir(parents=True, exist_ok=True)
    home = root / "home"
    home.mkdir(exist_ok=True)
    return temp, root, git_env(home)


def run(args, cwd, env, **kw):
    return subprocess.run(args, cwd=cwd, env=env, check=True, **kw)


def file_path(i):
    return f"src/d{i // 100 % 1000:03d}/s{i % 10}/file{i:06d}.txt"


def file_content(i, version):
    lines = [f"file {i} line {j}: the quick brown fox jumps over the lazy dog\n" for j in range(LINES_PER_FILE)]
    if version:
        lines[version % LINES_PER_FILE] = f"file {i} changed in version {version}\n"
    return "".join(lines).encode()


class Stream:
    """Writes a fast-import stream with marks counted from 1."""

    def __init__(self, out):
        self.out = out
        self.mark = 0
        self.time = START_TIME

    def blob_inline(self, path, data):
        self.out.write(f"M 100644 inline {path}\ndata {len(data)}\n".encode())
        self.out.write(data)
        self.out.write(b"\n")

    def commit(self, ref, message, parents, changes):
        self.mark += 1
        self.time += 600
        msg = message.encode()
        self.out.write(f"commit {ref}\nmark :{self.mark}\n".encode())
        self.out.write(f"author Bench Author <author@example.com> {self.time} +0000\n".encode())
        self.out.write(f"committer Bench Committer <committer@example.com> {self.time} +0000\n".encode())
        self.out.write(f"data {len(msg)}\n".encode() + msg + b"\n")
        if parents:
            self.out.write(f"from :{parents[0]}\n".encode())
            for p in parents[1:]:
                self.out.write(f"merge :{p}\n".encode())
        for path, data in changes:
            self.blob_inline(path, data)
        return self.mark


def write_history(out, size, rng):
    """The whole history: main with side branches merged now and then, plus
    branches and their diverged upstreams, tags and an upstream for main."""
    s = Stream(out)
    version = {}

    def touch(count):
        changes = []
        for i in rng.sample(range(size.files), count):
            version[i] = version.get(i, 0) + 1
            changes.append((file_path(i), file_content(i, version[i])))
        return changes

    out.write(b"reset refs/heads/main\n")
    tip = s.commit("refs/heads/main", "Initial import", [], [(file_path(i), file_content(i, 0)) for i in range(size.files)])
    main_marks = [tip]
    made = 1
    reserved = size.branches * 5 + 2  # branch and upstream commits made at the end
    while made < size.commits - reserved:
        if made % 50 == 25:
            side = tip
            for k in range(3):
                side = s.commit("refs/heads/side-work", f"Side work {made} part {k}", [side], touch(2))
            tip = s.commit("refs/heads/main", f"Merge side work {made}", [tip, side], [])
            made += 4
        else:
            tip = s.commit("refs/heads/main", f"Change {made}\n\nTouches a few files.\n", [tip], touch(3))
            made += 1
        main_marks.append(tip)

    # main is two ahead of its upstream.
    out.write(f"reset refs/remotes/origin/main\nfrom :{main_marks[-3]}\n\n".encode())
    for b in range(1, size.branches + 1):
        base = main_marks[-(b * 40) % len(main_marks)]
        local = upstream = base
        for k in range(3):
            local = s.commit(f"refs/heads/branch-{b}", f"Branch {b} work {k}", [local], touch(1))
        for k in range(2):
            upstream = s.commit(f"refs/remotes/origin/branch-{b}", f"Upstream {b} work {k}", [upstream], touch(1))
    out.write(b"reset refs/heads/side-work\nfrom :%d\n\n" % main_marks[len(main_marks) // 2])
    for t in range(size.tags):
        target = main_marks[(t * 97) % len(main_marks)]
        if t % 2:
            out.write(f"reset refs/tags/light-{t}\nfrom :{target}\n\n".encode())
        else:
            msg = f"Release {t}\n".encode()
            out.write(f"tag release-{t}\nfrom :{target}\n".encode())
            out.write(f"tagger Bench Tagger <tagger@example.com> {START_TIME} +0000\n".encode())
            out.write(f"data {len(msg)}\n".encode() + msg + b"\n")
    out.write(b"done\n")


def generate(path, size, env):
    rng = random.Random(42)
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)
    run(["git", "init", "-q", "-b", "main"], path, env)
    for key, value in [("user.name", "Bench User"), ("user.email", "bench@example.com"),
                       ("remote.origin.url", "https://example.invalid/bench.git"),
                       ("remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"),
                       ("branch.main.remote", "origin"), ("branch.main.merge", "refs/heads/main")]:
        run(["git", "config", key, value], path, env)
    for b in range(1, size.branches + 1):
        run(["git", "config", f"branch.branch-{b}.remote", "origin"], path, env)
        run(["git", "config", f"branch.branch-{b}.merge", f"refs/heads/branch-{b}"], path, env)

    importer = subprocess.Popen(["git", "fast-import", "--quiet", "--done"], cwd=path, env=env, stdin=subprocess.PIPE)
    write_history(importer.stdin, size, rng)
    importer.stdin.close()
    if importer.wait() != 0:
        sys.exit(f"fast-import failed for {path}")
    run(["git", "reset", "-q", "--hard"], path, env)
    run(["git", "gc", "-q"], path, env)

    def rewrite(i, tag):
        (path / file_path(i)).write_bytes(file_content(i, 0).replace(b"line 3:", f"line 3 {tag}:".encode()))

    picks = rng.sample(range(size.files), size.modified + size.staged + size.stashes)
    for n in range(size.stashes):
        rewrite(picks[size.modified + size.staged + n], f"stash {n}")
        run(["git", "stash", "-q"], path, env)
    for i in picks[:size.modified]:
        rewrite(i, "modified")
    staged = [file_path(i) for i in picks[size.modified:size.modified + size.staged]]
    for i in picks[size.modified:size.modified + size.staged]:
        rewrite(i, "staged")
    run(["git", "add", "--"] + staged, path, env)
    for n in range(size.untracked):
        target = path / ("new-files" if n % 2 else f"src/d{n % 10:03d}") / f"untracked-{n}.txt"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(f"untracked file {n}\n" * 5)

    # Files written in the same second as the index are racily clean and get
    # rehashed by every status; a refresh a moment later settles them, as it
    # would in any repository that someone has been working in.
    time.sleep(1.1)
    run(["git", "status", "--porcelain"], path, env, stdout=subprocess.DEVNULL)


TIME = "/usr/bin/time"


def waited(cmd, cwd, env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    """Runs a command to its end under /usr/bin/time; returns the process,
    its rusage and its peak resident set in KiB.

    The peak comes from time, not from this process's rusage of the child:
    a child keeps the peak of the memory it was started from, which is this
    interpreter's, often larger than the command measured."""
    with tempfile.NamedTemporaryFile("r", prefix="peak-") as peak:
        proc = subprocess.Popen([TIME, "-f", "%M", "-o", peak.name] + [str(c) for c in cmd], cwd=cwd, env=env,
                                stdout=stdout, stderr=stderr, text=True)
        out = proc.stdout.read() if stdout == subprocess.PIPE else ""
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        lines = peak.read().split()
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return proc, usage, rss, out


def run_measured(cmd, cwd, env, stdout=subprocess.DEVNULL):
    """Runs a command to its end; returns its wall time in milliseconds, its
    peak resident set in KiB and what it printed when stdout is a pipe."""
    start = time.perf_counter()
    proc, _usage, rss, out = waited(cmd, cwd, env, stdout=stdout)
    elapsed = (time.perf_counter() - start) * 1000
    if proc.returncode != 0:
        sys.exit(f"{' '.join(str(c) for c in cmd)} failed with {proc.returncode}")
    return elapsed, rss, out


def bench_repo(bench, path, runs):
    """Alternates one load of ours with one round of the git commands."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    env.update(LC_ALL="C", GIT_PAGER="cat", PAGER="cat")
    ours_steps, ours_rss = [], []
    git_ms = {label: [] for label, _, _ in GIT_COMMANDS}
    git_rss = {label: [] for label, _, _ in GIT_COMMANDS}
    for round_ in range(runs + 1):
        _, rss, out = run_measured([str(bench), "--runs", "1", str(path)], path, env, stdout=subprocess.PIPE)
        steps = {}
        for line in out.splitlines()[1:]:
            name, median, _minimum = line.split()
            steps[name] = float(median)
        measured = {label: run_measured(cmd, path, env)[:2] for label, _, cmd in GIT_COMMANDS}
        if round_ == 0:
            continue  # warms the file system cache for both
        ours_steps.append(steps)
        ours_rss.append(rss)
        for label, (ms, kib) in measured.items():
            git_ms[label].append(ms)
            git_rss[label].append(kib)

    print(f"{path}: {runs} alternating rounds, milliseconds")
    print(f"  {'step':<14} {'ours':>10} {'git':>10} {'ours/git':>9} {'git MiB':>8}  git command")
    for label, steps, cmd in GIT_COMMANDS:
        ours = [sum(r[s] for s in steps) for r in ours_steps]
        ratio = statistics.median(o / g for o, g in zip(ours, git_ms[label]))
        print(f"  {label:<14} {statistics.median(ours):>10.2f} {statistics.median(git_ms[label]):>10.2f} "
              f"{ratio:>9.2f} {max(git_rss[label]) / 1024:>8.1f}  {' '.join(cmd[1:])}")
    print(f"  {'(open)':<14} {statistics.median(r['open'] for r in ours_steps):>10.2f}")
    totals = [r["total"] for r in ours_steps]
    git_totals = [sum(git_ms[label][i] for label, _, _ in GIT_COMMANDS) for i in range(runs)]
    ratio = statistics.median(o / g for o, g in zip(totals, git_totals))
    print(f"  {'whole load':<14} {statistics.median(totals):>10.2f} {statistics.median(git_totals):>10.2f} {ratio:>9.2f}")
    print(f"  peak memory: ours {max(ours_rss) / 1024:.1f} MiB, "
          f"git {max(max(v) for v in git_rss.values()) / 1024:.1f} MiB (largest command)")
    return ratio


def main():
    here = Path(__file__).resolve()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir", nargs="?", help="where the repositories are generated (default: a temporary directory)")
    parser.add_argument("--repo", help="time this existing repository instead of generated ones")
    parser.add_argument("--sizes", default="small,medium", help="comma-separated: small, medium, large")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--bench", default=str(here.parents[3] / "build/apps/git-client/bench/snapshot-bench"),
                        help="the snapshot-bench program")
    args = parser.parse_args()

    sizes = [s.strip() for s in args.sizes.split(",") if s.strip()]
    for s in sizes:
        if s not in SIZES:
            parser.error(f"unknown size {s!r}")
    bench = Path(args.bench).resolve()
    if not bench.is_file():
        parser.error(f"no snapshot-bench at {bench}; build the target or pass --bench")
    if args.repo:
        bench_repo(bench, Path(args.repo).resolve(), args.runs)
        return

    temp, root, env = work_root(args.dir, "snapshot-bench-")

    summary = []
    for name in sizes:
        path = root / name
        ready = root / f"{name}.ready"
        if not ready.exists():
            print(f"generating {name} in {path} ...", flush=True)
            start = time.perf_counter()
            generate(path, SIZES[name], env)
            ready.touch()
            print(f"  generated in {time.perf_counter() - start:.1f} s", flush=True)

        print()
        summary.append((name, bench_repo(bench, path, args.runs)))

    print("\nours/git, whole load against the sum of the git commands:")
    for name, ratio in summary:
        print(f"  {name:<8} {ratio:.2f}")
    if temp:
        temp.cleanup()


if __name__ == "__main__":
    main()
