#!/usr/bin/env python3
"""Times `pelc build` of a generated project of many modules, and reports
source lines per second, the peak memory of the process (bytes per source
line), and the ratio against Python byte-compiling the output
(`sys.executable -m compileall`): compiling from Pelorin should be the quicker
of the two.

usage: bench/build_project.py PELC [--modules N] [--functions F] [--runs R]
                              [--against OTHER_PELC] [--scale]

--against runs OTHER_PELC too, interleaved with PELC run by run, reports the
ratio of the best times and memory, and checks that both wrote the same files.
--scale also builds twice the modules, and one module of F*200 and F*400
functions, and reports how much each doubling cost.
"""
import argparse
import filecmp
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time


def module_source(index, functions):
    lines = [f"defmodule Gen.M{index} do"]
    if index > 0:
        lines.append(f"  import Gen.M{index - 1}")
    for f in range(functions):
        lines += [
            f"  def f{f}([], acc \\\\ 0), do: acc",
            f"  def f{f}([{{:add, n}} | rest], acc) when n > {f}, do: f{f}(rest, acc + n * {index})",
            f"  def f{f}([_ | rest], acc) do",
            f"    case acc do",
            f"      0 -> f{f}(rest, 1)",
            f"      n -> f{f}(rest, n + div(n, 2))",
            f"    end",
            f"  end",
            "",
        ]
    lines.append("end")
    return "\n".join(lines) + "\n"


def make_project(root, modules, functions):
    """Writes the project and returns its number of source lines."""
    (root / "pelorin.jsonc").write_text('{"source": ["src"], "outDir": "dist"}\n')
    src = root / "src" / "gen"
    src.mkdir(parents=True)
    lines = 0
    for i in range(modules):
        text = module_source(i, functions)
        lines += text.count("\n")
        (src / f"m{i}.pel").write_text(text)
    return lines


def run(argv, cwd):
    """Wall seconds and peak resident bytes of one run of argv."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed in {cwd}")
    return seconds, usage.ru_maxrss * 1024


def best_builds(pelcs, root, runs):
    """Per pelc, the best time and memory of `runs` builds, the pelcs taking turns run by run."""
    best = [(float("inf"), 0) for _ in pelcs]
    for _ in range(runs):
        for i, pelc in enumerate(pelcs):
            shutil.rmtree(root / "dist", ignore_errors=True)
            seconds, memory = run([pelc, "build"], root)
            best[i] = (min(best[i][0], seconds), max(best[i][1], memory))
            if i == 0 and len(pelcs) > 1:
                shutil.copytree(root / "dist", root / "dist-first", dirs_exist_ok=True)
    return best


def same_tree(a, b):
    compared = filecmp.dircmp(a, b)
    if compared.left_only or compared.right_only or compared.diff_files or compared.funny_files:
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in compared.common_dirs)


def measure(pelcs, modules, functions, runs):
    root = pathlib.Path(tempfile.mkdtemp(prefix="pelc-bench-"))
    try:
        lines = make_project(root, modules, functions)
        results = best_builds(pelcs, root, runs)
        python_seconds, _ = run([sys.executable, "-m", "compileall", "-q", "-f", "dist"], root)
        identical = len(pelcs) < 2 or same_tree(root / "dist", root / "dist-first")
        return lines, results, python_seconds, identical
    finally:
        shutil.rmtree(root)


def report(pelcs, modules, functions, runs):
    lines, results, python_seconds, identical = measure(pelcs, modules, functions, runs)
    print(f"{modules} modules x {functions} functions: {lines} lines")
    for pelc, (seconds, memory) in zip(pelcs, results):
        print(f"  {pelc}: {seconds:.3f} s, {lines / seconds:,.0f} lines/s, peak {memory / 2**20:.1f} MiB "
              f"({memory / lines:.0f} bytes/line), compileall/pelc {python_seconds / seconds:.2f}")
    print(f"  python compileall of the output: {python_seconds:.3f} s")
    if len(pelcs) > 1:
        (a, ma), (b, mb) = results
        print(f"  time {a / b:.2f}x, memory {ma / mb:.2f}x of the second; outputs "
              f"{'identical' if identical else 'DIFFER'}")
    return results[0][0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pelc")
    parser.add_argument("--modules", type=int, default=200)
    parser.add_argument("--functions", type=int, default=50)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--against")
    parser.add_argument("--scale", action="store_true")
    opts = parser.parse_args()
    pelcs = [str(pathlib.Path(opts.pelc).resolve())]
    if opts.against:
        pelcs.append(str(pathlib.Path(opts.against).resolve()))

    base = report(pelcs, opts.modules, opts.functions, opts.runs)
    if not opts.scale:
        return
    doubled = report(pelcs, 2 * opts.modules, opts.functions, opts.runs)
    one = report(pelcs, 1, 200 * opts.functions, opts.runs)
    one_doubled = report(pelcs, 1, 400 * opts.functions, opts.runs)
    print(f"doubling the modules: {doubled / base:.2f}x the time; "
          f"doubling one module's functions: {one_doubled / one:.2f}x")


if __name__ == "__main__":
    main()
