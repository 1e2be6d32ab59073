#!/usr/bin/env python3
"""Runs the end-to-end cases: one folder per case under tests/cases.

A case folder holds:
  args             pelc's arguments, one per line (absent: no arguments)
  project/         copied to a temporary directory that becomes the working directory
  cwd              optional: a subdirectory of the project copy to run in
  env              optional: NAME=value lines set for pelc ({PROJECT} and {PATH} are replaced)
  setup            optional: shell script run in the project copy before pelc
  status           expected exit status (absent: 0)
  stdout, stderr   expected text, byte for byte (absent: the stream must be empty)
  stdout.contains, stderr.contains
                   in place of the exact file: lines that must each appear in the stream
  post             optional: shell script run in the working directory after pelc;
                   its standard output and error must equal post.stdout
In expected texts {PROJECT} stands for the project copy's path. The scripts find
pelc in $PELC.

Every Python file that the run created must also compile as Python.

Usage: run_cases.py --pelc PATH [--update] [--filter SUBSTRING] [--dump DIR] CASES_DIR

--dump DIR keeps, per case, the Python files the run created and pelc's status
and streams under DIR/NAME, so that two builds of pelc can be compared with
`diff -r`.
"""
import argparse
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 120


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def python_files(root):
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d != ".venv"]
        for name in filenames:
            if name.endswith(".py"):
                found.add(os.path.join(dirpath, name))
    return found


def check_python(paths):
    """The files that Python rejects, with Python's complaint."""
    if not paths:
        return ""
    script = (
        "import sys\n"
        "for p in sys.argv[1:]:\n"
        "    try:\n"
        "        compile(open(p, encoding='utf-8').read(), p, 'exec')\n"
        "    except SyntaxError as e:\n"
        "        print(f'{p}: {e}')\n"
    )
    out = subprocess.run([sys.executable, "-c", script, *sorted(paths)], capture_output=True, text=True)
    return out.stdout + out.stderr


def compare(label, expected, actual, problems):
    if expected == actual:
        return
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                f"expected {label}", f"actual {label}")
    problems.append("".join(diff) or f"{label} differs only in line ends")


def check_stream(case_dir, name, actual, project, problems, update):
    exact_path = os.path.join(case_dir, name)
    contains = read(exact_path + ".contains")
    if contains is not None:
        for line in contains.splitlines():
            line = line.replace("{PROJECT}", project)
            if line not in actual:
                problems.append(f"{name} lacks the line: {line!r}\n--- {name} was:\n{actual}")
        return
    expected = read(exact_path, "").replace("{PROJECT}", project)
    if update and expected != actual:
        with open(exact_path, "w", encoding="utf-8") as f:
            f.write(actual.replace(project, "{PROJECT}"))
        return
    compare(name, expected, actual, problems)


def dump_run(dump_dir, project, paths, returncode, stdout, stderr):
    os.makedirs(dump_dir, exist_ok=True)
    for path in paths:
        target = os.path.join(dump_dir, "files", os.path.relpath(path, project))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
    with open(os.path.join(dump_dir, "run"), "w", encoding="utf-8") as f:
        f.write(f"status {returncode}\n--- stdout\n{stdout}--- stderr\n{stderr}".replace(project, "{PROJECT}"))


def run_case(pelc, case_dir, update, dump_dir=None):
    problems = []
    with tempfile.TemporaryDirectory(prefix="pelc-case-") as tmp:
        project = os.path.realpath(os.path.join(tmp, "project"))
        source = os.path.join(case_dir, "project")
        if os.path.isdir(source):
            shutil.copytree(source, project, symlinks=True)
        else:
            os.makedirs(project)
        before = python_files(project)
        cwd = os.path.join(project, (read(os.path.join(case_dir, "cwd")) or "").strip())

        env = dict(os.environ)
        env["PELC"] = pelc
        for line in (read(os.path.join(case_dir, "env")) or "").splitlines():
            if "=" in line:
                name, value = line.split("=", 1)
                env[name] = value.replace("{PROJECT}", project).replace("{PATH}", os.environ.get("PATH", ""))

        setup = os.path.join(case_dir, "setup")
        if os.path.exists(setup):
            done = subprocess.run(["sh", setup], cwd=project, env=env, capture_output=True, text=True)
            if done.returncode != 0:
                return [f"setup failed:\n{done.stdout}{done.stderr}"]

        args = (read(os.path.join(case_dir, "args")) or "").splitlines()
        args = [a.replace("{PROJECT}", project) for a in args]
        try:
            done = subprocess.run([pelc, *args], cwd=cwd, env=env, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return [f"pelc did not finish within {TIMEOUT} seconds"]
        stdout = done.stdout.decode("utf-8", "replace")
        stderr = done.stderr.decode("utf-8", "replace")

        status = int((read(os.path.join(case_dir, "status")) or "0").strip())
        if done.returncode != status:
            problems.append(f"status {done.returncode}, expected {status}")
        check_stream(case_dir, "stdout", stdout, project, problems, update)
        check_stream(case_dir, "stderr", stderr, project, problems, update)

        post = os.path.join(case_dir, "post")
        if os.path.exists(post):
            ran = subprocess.run(["sh", post], cwd=cwd, env=env, capture_output=True, text=True)
            expected = read(os.path.join(case_dir, "post.stdout"), "").replace("{PROJECT}", project)
            compare("post.stdout", expected, ran.stdout + ran.stderr, problems)

        created = python_files(project) - before
        if dump_dir:
            dump_run(dump_dir, project, python_files(project), done.returncode, stdout, stderr)
        rejected = check_python(created)
        if rejected:
            problems.append("generated Python does not compile:\n" + rejected)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pelc", required=True)
    parser.add_argument("--update", action="store_true", help="rewrite expected stdout/stderr (read the diff!)")
    parser.add_argument("--filter", default="")
    parser.add_argument("--dump", help="keep each case's generated Python and streams under this directory")
    parser.add_argument("cases")
    opts = parser.parse_args()

    pelc = os.path.abspath(opts.pelc)
    names = sorted(n for n in os.listdir(opts.cases)
                   if os.path.isdir(os.path.join(opts.cases, n)) and opts.filter in n)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        jobs = {n: pool.submit(run_case, pelc, os.path.abspath(os.path.join(opts.cases, n)), opts.update,
                               os.path.join(os.path.abspath(opts.dump), n) if opts.dump else None)
                for n in names}
        for name in names:
            problems = jobs[name].result()
            if problems:
                failed += 1
                print(f"FAIL {name}")
                for p in problems:
                    print("    " + p.replace("\n", "\n    "))
    print(f"{len(names) - failed} of {len(names)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
