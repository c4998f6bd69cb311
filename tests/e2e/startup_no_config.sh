#!/usr/bin/env bash
# The host started in an empty directory reports the missing configuration,
# stops with the abort report and leaves the directory as it found it.
set -euo pipefail
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
set +e
out=$("$bin" </dev/null 2>&1)
rc=$?
set -e
expect_line() {
  grep -qxF "$1" <<<"$out" || { echo "missing line: $1"; echo "--- output:"; echo "$out"; exit 1; }
}
expect_line "Config file error occurred"
expect_line "Unable to find CORVALEN.CFG"
expect_line "Corvalen Execution Aborted!"
[ "$(grep -c 'Unable to find CORVALEN.CFG' <<<"$out")" -eq 2 ] || { echo "abort message not repeated"; exit 1; }
# The report comes after the reader's own lines.
awk '/Config file error occurred/{a=NR} /Corvalen Execution Aborted!/{b=NR} END{exit !(a && b && a<b)}' <<<"$out"
[ "$rc" -ne 0 ] || { echo "exit status 0 after an abort"; exit 1; }
[ "$(pwd)" = "$dir" ] && [ -z "$(ls -A "$dir")" ] || { echo "the directory changed"; ls -la "$dir"; exit 1; }
echo ok
