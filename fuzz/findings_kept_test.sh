#!/usr/bin/env bash
# Usage: findings_kept_test.sh FUZZER SEEDS
# A failure planted in every guarded run (where the walk targets keep their
# in-memory file system active) must leave its input on disk as the crash
# artifact, and a merge must write its corpus and control file: the seams
# never take the fuzzer's own files.
set -euo pipefail
fuzzer=$1
seeds=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/findings" "$work/merged"
cp "$seeds"/* "$work/corpus/"

status=0
ONEFILE_FUZZ_PLANTED_FAILURE=1 "$fuzzer" -runs=100 -artifact_prefix="$work/findings/" \
    "$work/corpus" >"$work/log" 2>&1 || status=$?
if [ "$status" -eq 0 ] || ! grep -q "fuzz: check failed: a failure planted by a test" "$work/log"; then
    echo "the planted failure did not end the fuzzer (status $status):" >&2
    tail -n 20 "$work/log" >&2
    exit 1
fi
artifacts=("$work"/findings/crash-*)
if [ ! -f "${artifacts[0]}" ]; then
    echo "no crash artifact on disk, though the fuzzer says:" >&2
    grep -i "written" "$work/log" >&2 || true
    exit 1
fi
found=0
for seed in "$work"/corpus/*; do
    cmp -s "$seed" "${artifacts[0]}" && found=1
done
if [ "$found" -ne 1 ]; then
    echo "the artifact ${artifacts[0]} is none of the inputs" >&2
    exit 1
fi

"$fuzzer" -merge=1 -merge_control_file="$work/merge-control" "$work/merged" "$work/corpus" \
    >"$work/merge-log" 2>&1
if [ -z "$(ls -A "$work/merged")" ] || [ ! -s "$work/merge-control" ]; then
    echo "the merge left no corpus or no control file:" >&2
    tail -n 20 "$work/merge-log" >&2
    exit 1
fi
