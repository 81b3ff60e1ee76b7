#!/usr/bin/env python3
"""Times a one-file edit made by another program until the new snapshot is there.

    live_vs_full.py [--size small|medium|large] [--runs N] [--bench PATH] [DIR]
    live_vs_full.py --repo PATH --file FILE [--runs N] [--bench PATH]

Generates a repository of the given size as snapshot_vs_git.py does (under
DIR, a temporary directory when none is given; one generated there before is
reused), then runs `live-bench --runs N` on it: each run edits one tracked
file, waits for the watcher, reloads incrementally, and the figures are
printed beside those of a whole load. With --repo it uses an existing
repository and FILE in it (which gets its content back afterwards).
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import snapshot_vs_git as gen  # noqa: E402


def main():
    here = Path(__file__).resolve()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir", nargs="?", help="where the repository is generated (default: a temporary directory)")
    parser.add_argument("--size", default="medium", choices=sorted(gen.SIZES))
    parser.add_argument("--repo", help="an existing repository instead of a generated one")
    parser.add_argument("--file", help="the file edited in --repo, relative to its work tree")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--bench", default=str(here.parents[3] / "build/apps/git-client/bench/live-bench"),
                        help="the live-bench program")
    args = parser.parse_args()

    bench = Path(args.bench).resolve()
    if not bench.is_file():
        parser.error(f"no live-bench at {bench}; build the target (GIT_CLIENT_BENCH=ON) or pass --bench")
    if args.repo:
        if not args.file:
            parser.error("--repo needs --file")
        sys.exit(subprocess.run([str(bench), "--runs", str(args.runs), args.repo, args.file]).returncode)

    temp, root, env = gen.work_root(args.dir, "live-bench-")
    size = gen.SIZES[args.size]
    path = root / args.size
    ready = root / f"{args.size}.ready"
    if not ready.exists():
        print(f"generating {args.size} in {path} ...", flush=True)
        start = time.perf_counter()
        gen.generate(path, size, env)
        ready.touch()
        print(f"generated in {time.perf_counter() - start:.1f} s", flush=True)
    # A tracked file that the generator left unmodified.
    edited = gen.file_path(size.files - 1)
    print(f"{args.size}: {size.files} files; editing {edited}", flush=True)
    result = subprocess.run([str(bench), "--runs", str(args.runs), str(path), edited], env=env)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
