#!/usr/bin/env bash
# Packs the hand-written worked example of the compressed variant (one raw
# zstd block: "run" holding abc, and the empty d\x) into the prebuilt Windows
# launcher with the native packer, and runs it under Wine: the parent role
# unpacks and starts the child role, which finds its parent, fails to load
# "run" as a DLL and says so; the parent passes the status 2 on.
#   worked_example_run.sh PACKER LAUNCHER_DIR WINE_RUN PREFIX SCRATCH
set -uo pipefail
packer=$1 launcher_dir=$2 wine_run=$3 prefix=$4 scratch=$5
mkdir -p "$scratch"
blob=$scratch/worked-example.blob launcher=$scratch/worked-example.exe errors=$scratch/errors
printf '\x5a\x45\x59\x28\xb5\x2f\xfd\x00\x00\x29\x01\x00' >"$blob"
printf '\x72\x00\x75\x00\x6e\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x61\x62\x63' >>"$blob"
printf '\x64\x00\x5c\x00\x78\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>"$blob"
printf '\x00\x00\x00\x00\x35\x00\x00\x00\x00\x00\x00\x00' >>"$blob"
if [ "$(stat -c %s "$blob")" -ne 61 ]; then
    echo "the worked example is 61 bytes, not $(stat -c %s "$blob")" >&2
    exit 1
fi
"$packer" link --target windows --launcher-dir "$launcher_dir" "$blob" "$launcher" || exit 1

"$wine_run" "$prefix" "$launcher" </dev/null >/dev/null 2>"$errors"
status=$?
cat "$errors" >&2
if [ "$status" -ne 2 ]; then
    echo "expected exit status 2, got $status" >&2
    exit 1
fi
if ! grep -q "^Error, load DLL\. (\[Error " "$errors"; then
    echo "expected the child role's DLL load message" >&2
    exit 1
fi
