#!/usr/bin/env python3
"""Seeds the libFuzzer corpora from the sources of the end-to-end cases.

Every .pel file under tests/cases goes to the lexer, parser, expander and
codegen corpora, every pelorin.jsonc and pelorin.local.jsonc to the jsonc
corpus, each named after its case and path. A file larger than --max-bytes
is left out (the fuzzers grow inputs themselves), and so are the sources of
cases that run macros to their step limit, and one whose text a corpus
already holds under any name, so running this again adds only what is new.

    tests/fuzz/seed_corpus.py [--max-bytes N]
"""
import argparse
import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "..", "cases")
CORPUS = os.path.join(HERE, "corpus")
TARGETS = {".pel": ["lexer", "parser", "expander", "codegen"], ".jsonc": ["jsonc"]}
# Cases whose macros run to the step limit: a second per input would slow every fuzzer down.
SLOW_CASES = ("expander_expand_step_limit",)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def test_name(name):
    """The name the replay test gives a file: two seeds must not share it."""
    return re.sub(r"[^A-Za-z0-9]", "_", name)


def held(target):
    """The digests and test names of what the corpus of `target` holds."""
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    digests, names = set(), set()
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            digests.add(digest(f.read()))
        names.add(test_name(name))
    return digests, names


def case_sources():
    """(case-relative name, bytes) of each source and configuration, in path order."""
    for dirpath, dirnames, filenames in os.walk(CASES):
        dirnames.sort()
        for name in sorted(filenames):
            if os.path.splitext(name)[1] in TARGETS:
                path = os.path.join(dirpath, name)
                with open(path, "rb") as f:
                    yield os.path.relpath(path, CASES), f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--max-bytes", type=int, default=4096)
    opts = parser.parse_args()
    corpora = {target: held(target) for targets in TARGETS.values() for target in targets}
    added = 0
    for rel, data in case_sources():
        if len(data) > opts.max_bytes or rel.startswith(SLOW_CASES):
            continue
        parts = rel.split(os.sep)
        # case/project/src/a.pel gives case-src-a.pel: the case names the seed, the rest tells files apart.
        base = "-".join(p for p in parts if p != "project")
        for target in TARGETS[os.path.splitext(rel)[1]]:
            digests, names = corpora[target]
            key = digest(data)
            if key in digests:
                continue
            name, n = base, 1
            while test_name(name) in names:
                n += 1
                name = f"{n}-{base}"
            digests.add(key)
            names.add(test_name(name))
            with open(os.path.join(CORPUS, target, name), "wb") as f:
                f.write(data)
            added += 1
    print(f"added {added} seed file(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
