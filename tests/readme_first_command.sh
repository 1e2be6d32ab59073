#!/bin/sh
# Runs the README's first set-up command exactly as written, in a fresh copy of
# this tree (so in a fresh build directory, with the configuration a user gets),
# and checks that the example printed what the README says it prints.
set -eu
cd "$(dirname "$0")/.."

# The first ```sh block of the README, and the ```text block that follows it.
command=$(awk '/^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' README.md)
expected=$(awk '/^```sh$/ { seen = 1 } seen && /^```text$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' README.md)
[ -n "$command" ] || { echo "README: no sh block" >&2; exit 1; }
[ -n "$expected" ] || { echo "README: no text block after the first sh block" >&2; exit 1; }

fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What a clone would hold, with this tree's uncommitted changes.
  git ls-files --cached --others --exclude-standard >"$fresh/.files"
  git ls-files --deleted >"$fresh/.deleted"
  grep -vxFf "$fresh/.deleted" "$fresh/.files" | tar -c -T - | tar -x -C "$fresh"
  rm "$fresh/.files" "$fresh/.deleted"
else
  tar -c --exclude='./build*' --exclude='./.pelorin' . | tar -x -C "$fresh"
fi

echo "README's first command, in $fresh:"
echo "$command"
(cd "$fresh" && sh -c "$command") >"$fresh/.log" 2>&1 || { cat "$fresh/.log" >&2; exit 1; }
# The default build must also be free of warnings: CI turns them into errors elsewhere only.
if grep -q 'warning:' "$fresh/.log"; then
  grep -B2 -A8 'warning:' "$fresh/.log" >&2
  exit 1
fi
actual=$(tail -n "$(printf '%s\n' "$expected" | wc -l)" "$fresh/.log")
if [ "$actual" != "$expected" ]; then
  echo "the example printed:" >&2
  echo "$actual" >&2
  echo "the README says it prints:" >&2
  echo "$expected" >&2
  exit 1
fi
echo "the example printed what the README says"
