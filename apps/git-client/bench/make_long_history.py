#!/usr/bin/env python3
"""Makes a repository with a long history for timing the history step.

    make_long_history.py [--commits N] [--commit-graph] PATH

Writes N commits (default 80,000) with `git fast-import`: a main line with a
side line merged every 25 commits, a second root half way, commit times one
to three minutes apart with runs of equal times, five local branches and
their remote-tracking counterparts forking off at different depths, and a
tag every thousand commits. The objects are then packed as a clone would have
them. With --commit-graph git's commit-graph is written as well; without it
there is none (remove objects/info/commit-graph* to go back).
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

START_TIME = 1_500_000_000


def git_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    env.update(GIT_CONFIG_NOSYSTEM="1", LC_ALL="C")
    return env


def write_stream(out, commits, rng):
    def w(text):
        out.write(text.encode())

    w("feature done\n")
    time = START_TIME
    main_tip = side_tip = None
    main_marks = []
    for mark in range(1, commits + 1):
        # Equal times now and then, as from a rebase or a scripted import.
        if rng.random() > 0.2:
            time += rng.choice((60, 120, 180))
        side = mark % 25 in (10, 11, 12)
        root = mark == 1 or mark == commits // 2
        ref = "refs/heads/side" if side else "refs/heads/main"
        if root:
            w(f"reset {ref}\n")
        message = f"Change {mark}\n\nA line of body text for commit {mark}.\n"
        w(f"commit {ref}\nmark :{mark}\n")
        w(f"author A U Thor <author@example.com> {time} +0000\n")
        w(f"committer C O Mitter <committer@example.com> {time} +0000\n")
        w(f"data {len(message)}\n{message}\n")
        if side:
            w(f"from :{side_tip or main_tip}\n")
            side_tip = mark
        elif not root:
            w(f"from :{main_tip}\n")
            if mark % 25 == 13 and side_tip:
                w(f"merge :{side_tip}\n")
        if not side:
            main_tip = mark
            main_marks.append(mark)
        content = f"content {mark}\n"
        w(f"M 100644 inline dir{mark % 17}/file{mark % 101}.txt\ndata {len(content)}\n{content}\n")

    for b in range(1, 6):
        base = main_marks[-1 - b * 37]
        w(f"reset refs/heads/branch-{b}\nfrom :{base}\n\n")
        w(f"reset refs/remotes/origin/branch-{b}\nfrom :{main_marks[-1 - b * 41]}\n\n")
    w(f"reset refs/remotes/origin/main\nfrom :{main_marks[-3]}\n\n")
    for t, mark in enumerate(main_marks[::1000]):
        w(f"reset refs/tags/v{t}\nfrom :{mark}\n\n")
    w("done\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("path")
    parser.add_argument("--commits", type=int, default=80_000)
    parser.add_argument("--commit-graph", action="store_true", help="write git's commit-graph as well")
    args = parser.parse_args()

    path = Path(args.path).resolve()
    env = git_env()
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)

    def git(*a, **kw):
        subprocess.run(["git", *a], cwd=path, env=env, check=True, **kw)

    git("init", "-q", "-b", "main")
    git("config", "user.name", "Bench User")
    git("config", "user.email", "bench@example.com")
    git("config", "remote.origin.url", "https://example.invalid/long.git")
    git("config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*")
    git("symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main")
    importer = subprocess.Popen(["git", "fast-import", "--quiet"], cwd=path, env=env, stdin=subprocess.PIPE)
    write_stream(importer.stdin, args.commits, random.Random(7))
    importer.stdin.close()
    if importer.wait() != 0:
        sys.exit("fast-import failed")
    git("reset", "-q", "--hard", "main")
    # Packed with deltas as a clone is; gc would also write a commit-graph.
    git("-c", "gc.writeCommitGraph=false", "gc", "-q")
    if args.commit_graph:
        git("commit-graph", "write", "--reachable")
    print(path)


if __name__ == "__main__":
    main()
