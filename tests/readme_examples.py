#!/usr/bin/env python3
"""Runs the README's Pelorin examples as a user would: the `pel` blocks become
the files of one project (each module in the file its name asks for), whose
program must print what the README says and whose doctests and tests must pass.

Usage: readme_examples.py --pelc PATH README
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# What the README says the program prints.
PROGRAM_PRINTS = "4.0\nhi\n2\n"


def module_file(block):
    name = re.search(r"^defmodule (\S+) do", block, re.M).group(1)
    snake = re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).lower()
    return os.path.join("tests" if name.endswith("Test") else "src", snake + ".pel")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pelc", required=True)
    parser.add_argument("readme")
    opts = parser.parse_args()
    pelc = os.path.abspath(opts.pelc)
    text = open(opts.readme, encoding="utf-8").read()
    blocks = re.findall(r"^```pel\n(.*?)^```$", text, re.M | re.S)
    with tempfile.TemporaryDirectory(prefix="pelc-readme-") as root:
        for block in blocks:
            path = os.path.join(root, module_file(block))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(block)
        subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", ".venv"], cwd=root, check=True)
        failures = []
        run = subprocess.run([pelc, "run", "src/main.pel"], cwd=root, capture_output=True, text=True)
        if run.returncode != 0 or run.stdout != PROGRAM_PRINTS:
            failures.append(f"pelc run printed {run.stdout!r} (status {run.returncode}):\n{run.stderr}")
        test = subprocess.run([pelc, "test"], cwd=root, capture_output=True, text=True)
        if test.returncode != 0:
            failures.append(f"pelc test failed (status {test.returncode}):\n{test.stdout}{test.stderr}")
        for failure in failures:
            print(failure, file=sys.stderr)
        if failures:
            sys.exit(1)
    print(f"{len(blocks)} README examples ran as the README says")


if __name__ == "__main__":
    main()
