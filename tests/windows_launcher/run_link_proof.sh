#!/usr/bin/env bash
# Runs the launcher built from liblauncher-windows.a and the worked example
# under Wine: the parent role unpacks and starts the child role, which finds
# its parent, fails to load "run" as a DLL and says so; the parent passes the
# status 2 on.
#   run_link_proof.sh WINE_RUN PREFIX LAUNCHER
set -uo pipefail
wine_run=$1 prefix=$2 launcher=$3
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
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
