#!/usr/bin/env python3
"""Runs pelc on random whole projects from gen_programs.py and checks its promises.

For every generated project, in a temporary directory, `pelc check` and then
`pelc build`, each with a time limit. A run fails when pelc
  - is ended by a signal, hangs, or exits with a status other than 0 or 1;
  - writes a sanitizer or library assertion report;
  - accepts the project (status 0) but writes a module that Python's
    compile() rejects, or prints something other than its summary line;
  - refuses it (status 1) without exactly one error in pelc's format on
    standard error, "{file}:{line}:{col}: error: {message}" naming a file
    of the project, followed only by "in expansion of" notes;
  - refuses it in build but not in check (build checks less), or leaves an
    output directory behind after a refused build;
  - accepts a project that holds a deliberate error no compiler may accept
    (a module named by a Python keyword, `alias` inside a function, ...),
    unless a text mutation may have cut it out.
Each failing project is printed with its seed, which `gen_programs.py SEED`
prints again; the exit status is 1 when any failed.

With --run, projects that pelc accepts and whose main module has `main/0`
also run under `pelc run`; an exception that only a fault of the generated
code explains (NameError, UnboundLocalError, SyntaxError, a TypeError at
import) is listed, for a person to judge. It never fails the run.

    run_programs.py --pelc PATH [--seed N] [--count N] [--jobs N] [--with CLASS] [--run]
"""
import argparse
import concurrent.futures
import contextlib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_programs  # noqa: E402

ERROR_LINE = re.compile(r"(?P<file>.+?):(?P<line>\d+):(?P<col>\d+): error: (?P<message>.+)")
NOTE_LINE = re.compile(r"  in expansion of .+ at (.+\.pel:)?\d+:\d+")
REPORTS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:",
           "Assertion", "assertion", "terminate called", "std::", "Segmentation fault")
SUMMARY = {
    "check": re.compile(r"checked \d+ module\(s\), no errors\n"),
    "build": re.compile(r"(packaged .*\n)*compiled \d+ module\(s\) into .*\n"),
}
WARNING_LINE = re.compile(r"warning: .+:\d+: .+")
FAULTS_OF_GENERATED_CODE = ("NameError", "UnboundLocalError", "SyntaxError", "IndentationError")


class Outcome:
    def __init__(self, seed):
        self.seed = seed
        self.failures = []
        self.accepted = None
        self.refusal = ""
        self.run_faults = []


def child_env():
    env = dict(os.environ)
    # Sanitizers exit with 1 by default, which reads like an ordinary refusal.
    env["ASAN_OPTIONS"] = "exitcode=86:" + env.get("ASAN_OPTIONS", "")
    env["UBSAN_OPTIONS"] = "exitcode=87:print_stacktrace=1:" + env.get("UBSAN_OPTIONS", "")
    env.pop("PYTHONPATH", None)
    # `pelc run` starts the first python3 on the search path: this script's own
    # interpreter, not a launcher shim that costs more than the program.
    env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env.get("PATH", "")
    return env


def limit_memory():
    # A generated program may build a huge value; it must not take the machine with it.
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def run_pelc(pelc, args, cwd, timeout, limited=False):
    # In a session of its own, so that a timeout also ends the Python child of
    # `pelc run`, which would otherwise loop on after pelc is gone.
    with subprocess.Popen([pelc, *args], cwd=cwd, env=child_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True,
                          preexec_fn=limit_memory if limited else None) as child:
        try:
            stdout, stderr = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            return None
    return child.returncode, stdout.decode("utf-8", "replace"), stderr.decode("utf-8", "replace")


def check_streams(command, status, stdout, stderr, root, project):
    """What is wrong with one pelc run, as a list of texts."""
    problems = []
    if status < 0:
        problems.append(f"{command}: ended by signal {-status}")
    elif status not in (0, 1):
        problems.append(f"{command}: exit status {status}")
    for report in REPORTS:
        if report in stderr:
            problems.append(f"{command}: standard error holds a report ({report!r})")
            break
    if problems:
        return problems
    if status == 0:
        if not SUMMARY[command].fullmatch(stdout):
            problems.append(f"{command}: unexpected standard output {stdout!r}")
        stray = [line for line in stderr.splitlines() if not WARNING_LINE.fullmatch(line)]
        if stray:
            problems.append(f"{command}: standard error holds more than warnings: {stray[0]!r}")
        return problems
    if stdout:
        problems.append(f"{command}: refused with standard output {stdout!r}")
    # The one message that quotes a line feed as it is: a backslash that ends a line in a string.
    lines = stderr.replace("escape sequence '\\\n'", "escape sequence '\\n'").split("\n")
    if not stderr.endswith("\n") or len(lines) < 2:
        return problems + [f"{command}: refused without a diagnostic line: {stderr!r}"]
    first = ERROR_LINE.fullmatch(lines[0])
    if first is None:
        return problems + [f"{command}: the error is not in pelc's format: {lines[0]!r}"]
    if not all(NOTE_LINE.fullmatch(line) for line in lines[1:-1]):
        problems.append(f"{command}: the error is followed by more than expansion notes: {stderr!r}")
    label = first["file"]
    if not os.path.exists(label if os.path.isabs(label) else os.path.join(root, label)):
        problems.append(f"{command}: the error names {label!r}, which is no file of the project")
    line = int(first["line"])
    longest = max(text.count("\n") + 1 for text in project.files.values())
    if line > longest + 1:
        problems.append(f"{command}: the error's line {line} lies past every file of the project")
    if not first["message"].strip():
        problems.append(f"{command}: the error has an empty message")
    return problems


def python_outputs(root):
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in (".venv", "src")]
        found.extend(os.path.join(dirpath, n) for n in filenames if n.endswith(".py"))
    return sorted(found)


def compile_outputs(root):
    """Python's complaints about the generated modules; its warnings (`is` with a literal) are not faults."""
    problems = []
    for path in python_outputs(root):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            compile(text, path, "exec")
        except (SyntaxError, ValueError) as e:
            problems.append(f"generated {os.path.relpath(path, root)} does not compile: {e}")
    return problems


def run_main(pelc, root, project, timeout):
    """Faults of generated code met when main runs; program errors do not count."""
    main = next((p for p in project.files if p.endswith("main.pel")), None)
    if main is None or not project.has_main:
        return []
    # A generated program may loop: what it prints in its first seconds is enough.
    done = run_pelc(pelc, ["run", main], root, min(timeout, 10), limited=True)
    if done is None or done[0] == 0:
        return []
    tail = [line for line in done[2].splitlines() if line.strip()]
    last = tail[-1] if tail else ""
    kind = last.split(":", 1)[0].strip()
    if kind in FAULTS_OF_GENERATED_CODE:
        return [last]
    if kind == "TypeError" and any("<module>" in line for line in tail[-4:-1]):
        return [last + " (at import)"]
    return []


def examine(pelc, seed, classes, timeout, run):
    outcome = Outcome(seed)
    project = gen_programs.generate(seed, classes)
    with tempfile.TemporaryDirectory(prefix="pelc-prog-") as tmp:
        root = os.path.realpath(tmp)
        project.write(root)
        results = {}
        for command in ("check", "build"):
            done = run_pelc(pelc, [command], root, timeout)
            if done is None:
                outcome.failures.append(f"{command}: no answer within {timeout} seconds")
                return outcome
            results[command] = done
            outcome.failures += check_streams(command, *done, root, project)
        check_status, build_status = results["check"][0], results["build"][0]
        if build_status == 1 and os.path.exists(os.path.join(root, "dist")):
            outcome.failures.append("build: refused, yet left an output directory")
        if check_status == 0 and build_status == 1:
            outcome.failures.append("build refused what check accepted:\n" + results["build"][2])
        if check_status == 0 and build_status == 0 and results["check"][2] != results["build"][2]:
            outcome.failures.append("check and build printed different warnings")
        if build_status == 0:
            outcome.failures += compile_outputs(root)
        outcome.accepted = build_status == 0
        if project.certain and not project.mutated and 0 in (check_status, build_status):
            outcome.failures.append("accepted, though it holds " + "; ".join(project.certain))
        outcome.refusal = results["build"][2] if build_status == 1 else ""
        if run and outcome.accepted and not outcome.failures:
            outcome.run_faults = run_main(pelc, root, project, timeout)
    return outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pelc", required=True)
    parser.add_argument("--seed", type=int, default=1, help="the first seed; project i uses seed + i")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per pelc run")
    parser.add_argument("--with", dest="classes", action="append", default=[],
                        choices=sorted(gen_programs.OPEN_CLASSES), help="also generate this open class")
    parser.add_argument("--all", action="store_true", help="also generate every open class")
    parser.add_argument("--run", action="store_true", help="also run accepted programs with main/0")
    parser.add_argument("--show-refusals", action="store_true",
                        help="list the errors of refused projects that have no deliberate error")
    opts = parser.parse_args()

    warnings.simplefilter("ignore", SyntaxWarning)
    # A long run shows each failure as it comes, also into a file.
    sys.stdout.reconfigure(line_buffering=True)
    pelc = os.path.abspath(opts.pelc)
    if not os.access(pelc, os.X_OK) or shutil.which(pelc) is None:
        print(f"run_programs: {pelc} is not an executable", file=sys.stderr)
        return 2
    classes = set(gen_programs.OPEN_CLASSES) if opts.all else set(opts.classes)
    seeds = range(opts.seed, opts.seed + opts.count)
    failed = accepted = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        jobs = [pool.submit(examine, pelc, s, classes, opts.timeout, opts.run) for s in seeds]
        for job in jobs:
            outcome = job.result()
            accepted += bool(outcome.accepted)
            project = None
            if outcome.failures:
                failed += 1
                project = gen_programs.generate(outcome.seed, classes)
                print(f"FAIL seed {outcome.seed}")
                for problem in outcome.failures:
                    print("    " + problem.replace("\n", "\n    "))
                print(project.render())
            elif opts.show_refusals and outcome.accepted is False:
                project = gen_programs.generate(outcome.seed, classes)
                if not project.errors:
                    print(f"REFUSED seed {outcome.seed}: {outcome.refusal.strip()}")
            for fault in outcome.run_faults:
                print(f"RUN seed {outcome.seed}: {fault}")
    print(f"{opts.count - failed} of {opts.count} projects passed ({accepted} accepted, "
          f"{opts.count - accepted} refused; seeds {opts.seed}..{opts.seed + opts.count - 1})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
