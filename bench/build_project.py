#!/usr/bin/env python3
"""Times `pelc build` of a generated project of many modules, and reports
source lines per second, the peak memory of the process (and its bytes per
source line above the peak of a build of one small module), and the ratio against Python byte-compiling the output
(`sys.executable -m compileall`): compiling from Pelorin should be the quicker
of the two.

usage: bench/build_project.py PELC [--modules N] [--functions F] [--runs R]
                              [--shape uniform|rich] [--against OTHER_PELC]
                              [--scale]

--shape uniform (the default) writes modules of F alike functions of three
clauses each, nine lines apiece; --shape rich writes modules of F units that
use what real programs use (structs, maps, keyword lists, control forms,
anonymous functions, strings and sigils, calls, structs and macros shared
between modules: see bench/rich_project.py), about 23 lines apiece, and
checks that the built Python imports and runs.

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

import rich_project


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


def make_project(root, modules, functions, shape):
    """Writes the project and returns its number of source lines."""
    (root / "pelorin.jsonc").write_text('{"source": ["src"], "outDir": "dist"}\n')
    src = root / "src" / "gen"
    src.mkdir(parents=True)
    if shape == "rich":
        files = rich_project.shared_sources()
        files += [(f"m{i}.pel", rich_project.module_source(i, functions, modules)) for i in range(modules)]
    else:
        files = [(f"m{i}.pel", module_source(i, functions)) for i in range(modules)]
    lines = 0
    for name, text in files:
        lines += text.count("\n")
        (src / name).write_text(text)
    return lines


def check_output_runs(root, modules):
    """Imports every built module and calls a few of its functions."""
    script = root / "smoke.py"
    script.write_text(rich_project.smoke_script(modules))
    env = dict(os.environ, PYTHONPATH=str(root / "dist"))
    result = subprocess.run([sys.executable, str(script)], cwd=root, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"the built project does not run:\n{result.stderr}")


def run(argv, cwd):
    """Wall seconds and peak resident bytes of one run of argv.

    The peak is read by /usr/bin/time where there is one: a child that Python starts directly
    begins its count at the size of the Python process that started it."""
    timer = shutil.which("time", path="/usr/bin:/bin")
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        command = [timer, "-f", "%M", "-o", peak.name, *argv] if timer else argv
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{' '.join(argv)} failed in {cwd}")
        kib = int(peak.read().split()[-1]) if timer else usage.ru_maxrss
    return seconds, kib * 1024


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


def measure(pelcs, modules, functions, runs, shape):
    root = pathlib.Path(tempfile.mkdtemp(prefix="pelc-bench-"))
    try:
        lines = make_project(root, modules, functions, shape)
        results = best_builds(pelcs, root, runs)
        if shape == "rich":
            check_output_runs(root, modules)
        python_seconds, _ = run([sys.executable, "-m", "compileall", "-q", "-f", "dist"], root)
        identical = len(pelcs) < 2 or same_tree(root / "dist", root / "dist-first")
        return lines, results, python_seconds, identical
    finally:
        shutil.rmtree(root)


_floors = {}


def floor_memory(pelc):
    """The peak memory of `pelc build` of one small module: what any build costs."""
    if pelc not in _floors:
        root = pathlib.Path(tempfile.mkdtemp(prefix="pelc-bench-"))
        try:
            make_project(root, 1, 1, "uniform")
            _floors[pelc] = min(run([pelc, "build"], root)[1] for _ in range(3))
        finally:
            shutil.rmtree(root)
    return _floors[pelc]


def report(pelcs, modules, functions, runs, shape):
    lines, results, python_seconds, identical = measure(pelcs, modules, functions, runs, shape)
    print(f"{modules} modules x {functions} {'units' if shape == 'rich' else 'functions'} ({shape}): {lines} lines")
    for pelc, (seconds, memory) in zip(pelcs, results):
        above = (memory - floor_memory(pelc)) / lines
        print(f"  {pelc}: {seconds:.3f} s, {lines / seconds:,.0f} lines/s, peak {memory / 2**20:.1f} MiB "
              f"({above:.0f} bytes/line above one module), compileall/pelc {python_seconds / seconds:.2f}")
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
    parser.add_argument("--shape", choices=("uniform", "rich"), default="uniform")
    parser.add_argument("--scale", action="store_true")
    opts = parser.parse_args()
    pelcs = [str(pathlib.Path(opts.pelc).resolve())]
    if opts.against:
        pelcs.append(str(pathlib.Path(opts.against).resolve()))

    base = report(pelcs, opts.modules, opts.functions, opts.runs, opts.shape)
    if not opts.scale:
        return
    doubled = report(pelcs, 2 * opts.modules, opts.functions, opts.runs, opts.shape)
    one = report(pelcs, 1, 200 * opts.functions, opts.runs, opts.shape)
    one_doubled = report(pelcs, 1, 400 * opts.functions, opts.runs, opts.shape)
    print(f"doubling the modules: {doubled / base:.2f}x the time; "
          f"doubling one module's functions: {one_doubled / one:.2f}x")


if __name__ == "__main__":
    main()
