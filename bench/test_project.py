#!/usr/bin/env python3
"""Times `pelc test` of a generated project of many modules, most of them
without `pel>` examples, with the project's Python in a `.venv` that sees the
system's pytest, and checks its report: "doctests: N module(s) checked, M
failed", and one "doctest failures in ..." line per failing module.

usage: bench/test_project.py PELC [--modules N] [--with-examples E]
                             [--failing F] [--runs R] [--against OTHER_PELC]

The project has N modules, E of which carry a `pel>` example, the last F of
which (no other module imports them) fail to load, and one pytest test.
--against runs OTHER_PELC too, run by run in turn, and reports the ratio of the
best times.
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time


def module_source(index, with_example, failing):
    lines = [f"defmodule Gen.M{index} do"]
    # Each imports another, as modules do, without a chain deep enough to exhaust Python's recursion
    # limit when one is imported first.
    if index > 0:
        lines.append(f"  import Gen.M{index // 2}")
    if failing:
        lines.append("  @broken 1 / 0")
    if with_example:
        lines += ['  @doc "Doubles."', '  @example """', f"  pel> double{index}(2)", "  4", '  """']
    lines += [f"  def double{index}(x), do: x * 2", f"  def f{index}([], acc), do: acc",
              f"  def f{index}([h | t], acc), do: f{index}(t, acc + h)"]
    lines.append("end")
    return "\n".join(lines) + "\n"


def make_project(root, modules, with_examples, failing):
    (root / "pelorin.jsonc").write_text("{}\n")
    src = root / "src" / "gen"
    src.mkdir(parents=True)
    for i in range(modules):
        (src / f"m{i}.pel").write_text(module_source(i, i < with_examples, modules - failing <= i))
    (root / "tests").mkdir()
    (root / "tests" / "gen_test.pel").write_text(
        "defmodule GenTest do\n  def test_double do\n    4 = Gen.M0.double0(2)\n    nil\n  end\nend\n")
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", ".venv"], cwd=root, check=True)


def run(argv, cwd):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    return time.perf_counter() - start, done


def check_report(done, modules, failing):
    expected = f"doctests: {modules} module(s) checked, {failing} failed"
    if expected not in done.stdout.splitlines():
        sys.exit(f"the report is not {expected!r}:\n{done.stdout[-2000:]}")
    named = sorted(re.findall(r"^doctest failures in (\S+)$", done.stderr, re.M))
    wanted = sorted(f"Gen.M{i}" for i in range(modules - failing, modules))
    if named != wanted:
        sys.exit(f"failing modules named {named}, not {wanted}")
    if done.returncode != (1 if failing else 0):
        sys.exit(f"status {done.returncode}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pelc")
    parser.add_argument("--modules", type=int, default=1000)
    parser.add_argument("--with-examples", type=int, default=10)
    parser.add_argument("--failing", type=int, default=2)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--against")
    opts = parser.parse_args()
    pelcs = [str(pathlib.Path(opts.pelc).resolve())]
    if opts.against:
        pelcs.append(str(pathlib.Path(opts.against).resolve()))

    root = pathlib.Path(tempfile.mkdtemp(prefix="pelc-bench-test-"))
    try:
        make_project(root, opts.modules, opts.with_examples, opts.failing)
        best = [float("inf")] * len(pelcs)
        for _ in range(opts.runs):
            for i, pelc in enumerate(pelcs):
                seconds, done = run([pelc, "test"], root)
                check_report(done, opts.modules, opts.failing)
                best[i] = min(best[i], seconds)
        print(f"pelc test of {opts.modules} modules ({opts.with_examples} with examples, {opts.failing} failing):")
        for pelc, seconds in zip(pelcs, best):
            print(f"  {pelc}: {seconds:.2f} s")
        if len(pelcs) > 1:
            print(f"  {best[0] / best[1]:.2f}x the time of the second")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
