#!/usr/bin/env python3
"""Times staging: one stage-file press in the window, and --stage-commit against git.

    stage_vs_git.py [--size small|medium|large] [--runs N] [--build DIR] [DIR]
    stage_vs_git.py --repo PATH [--runs N] [--build DIR]

Generates a repository of the given size as snapshot_vs_git.py does (under
DIR, a temporary directory when none is given; one generated there before is
reused; the large one has 2,150 changes in 100,000 files), or takes the
existing repository at PATH, and then:

1. runs `stage-bench --runs N` on it: a press on a file's stage button until
   the next frame is painted, inside one process;
2. alternates `git-client --stage-commit` with `git add -A && git commit` N
   times, putting the repository back (branch, index) after each, and prints
   the median CPU time (user + system, children included) and the peak
   memory (maximum resident set) of each, with the median of the per-round
   CPU ratios ours/git.

The repository ends as it began, apart from the objects both wrote.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import snapshot_vs_git as gen  # noqa: E402


def measured(cmd, cwd, env):
    """Runs a command to its end; its CPU time in milliseconds (children
    included) and its peak resident set in MiB."""
    proc, usage, rss, _ = gen.waited(cmd, cwd, env, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed: {proc.stderr.read()}")
    proc.stderr.close()
    return (usage.ru_utime + usage.ru_stime) * 1000, rss / 1024


def git_out(args, cwd, env):
    return subprocess.run(["git"] + args, cwd=cwd, env=env, check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()


class Restorer:
    """Puts the branch and the index back as they were."""

    def __init__(self, path, env):
        self.path, self.env = path, env
        self.head = git_out(["rev-parse", "HEAD"], path, env)
        self.index = Path(git_out(["rev-parse", "--git-path", "index"], path, env))
        if not self.index.is_absolute():
            self.index = path / self.index
        self.saved = self.index.with_name("index.stage-bench")
        shutil.copy2(self.index, self.saved)

    def restore(self):
        subprocess.run(["git", "reset", "-q", "--soft", self.head], cwd=self.path, env=self.env, check=True)
        shutil.copy2(self.saved, self.index)

    def close(self):
        self.restore()
        self.saved.unlink()


def compare_stage_commit(client, path, runs, env):
    restorer = Restorer(path, env)
    ours_env = dict(env, GIT_CLIENT_REPO=str(path))
    ours_cmd = [str(client), "--stage-commit", "stage bench"]
    git_cmd = ["sh", "-c", "git add -A && git commit -q -m 'stage bench'"]
    ours, git = [], []
    try:
        for round_ in range(runs + 1):
            o = measured(ours_cmd, path, ours_env)
            restorer.restore()
            g = measured(git_cmd, path, env)
            restorer.restore()
            if round_ == 0:
                continue  # warms the file system cache for both
            ours.append(o)
            git.append(g)
    finally:
        restorer.close()
    ratio = statistics.median(o[0] / g[0] for o, g in zip(ours, git))
    print(f"\n--stage-commit against git add -A && git commit, {runs} alternating rounds")
    print(f"  {'':<6} {'CPU ms':>10} {'peak MiB':>9}")
    print(f"  {'ours':<6} {statistics.median(o[0] for o in ours):>10.1f} {max(o[1] for o in ours):>9.1f}")
    print(f"  {'git':<6} {statistics.median(g[0] for g in git):>10.1f} {max(g[1] for g in git):>9.1f}")
    print(f"  CPU ours/git {ratio:.2f}, peak memory ours/git "
          f"{max(o[1] for o in ours) / max(g[1] for g in git):.2f}")


def main():
    here = Path(__file__).resolve()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir", nargs="?", help="where the repository is generated (default: a temporary directory)")
    parser.add_argument("--size", default="large", choices=sorted(gen.SIZES))
    parser.add_argument("--repo", help="an existing repository instead of a generated one")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=str(here.parents[3] / "build"), help="the build folder")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    bench = build / "apps/git-client/bench/stage-bench"
    client = build / "apps/git-client/git-client"
    for program in (bench, client):
        if not program.is_file():
            parser.error(f"no {program}; build it (GIT_CLIENT_BENCH=ON) or pass --build")

    temp = None
    if args.repo:
        path = Path(args.repo).resolve()
        env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
        env.update(LC_ALL="C", GIT_PAGER="cat", PAGER="cat")
    else:
        temp, root, env = gen.work_root(args.dir, "stage-bench-")
        path = root / args.size
        ready = root / f"{args.size}.ready"
        if not ready.exists():
            print(f"generating {args.size} in {path} ...", flush=True)
            start = time.perf_counter()
            gen.generate(path, gen.SIZES[args.size], env)
            ready.touch()
            print(f"generated in {time.perf_counter() - start:.1f} s", flush=True)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env.pop("DISPLAY", None)

    print(f"{path}: a press on a stage button -> the next frame", flush=True)
    stage = subprocess.run([str(bench), "--runs", str(args.runs), str(path)], env=env)
    compare_stage_commit(client, path, args.runs, env)
    if temp:
        temp.cleanup()
    sys.exit(stage.returncode)


if __name__ == "__main__":
    main()
