#!/usr/bin/env python3
"""Times `pelc build` of a generated project of many modules against
`python3 -m compileall` of the Python it writes; compiling from Pelorin should
be the quicker of the two.

usage: bench/build_project.py PELC [MODULES] [FUNCTIONS]
"""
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


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    pelc = str(pathlib.Path(sys.argv[1]).resolve())
    modules = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    functions = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    root = pathlib.Path(tempfile.mkdtemp(prefix="pelc-bench-"))
    try:
        (root / "pelorin.jsonc").write_text('{"source": ["src"], "outDir": "dist"}\n')
        src = root / "src" / "gen"
        src.mkdir(parents=True)
        for i in range(modules):
            (src / f"m{i}.pel").write_text(module_source(i, functions))
        pelc_time = timed([pelc, "build"], root)
        python_time = timed([sys.executable, "-m", "compileall", "-q", "-f", "dist"], root)
        print(f"{modules} modules x {functions} functions")
        print(f"pelc build:         {pelc_time:.3f} s")
        print(f"python3 compileall: {python_time:.3f} s")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
