#!/usr/bin/env bash
# cmake --install to a fresh prefix: the program, both manual pages (read by
# man as a user would, by file and by name), the demo directory (which reads
# clean with the installed program), the doors' module and the web door's
# page (which the installed program finds) and the service unit, which starts the
# installed program and passes systemd-analyze verify where that exists.
# Usage: install.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$(realpath "$1") src=$2
build=$(dirname "$bin")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# A locale the machine lacks would make man warn about it, not about the pages.
export LC_ALL=C.UTF-8

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" || { cat "$prefix/install.log"; fail "cmake --install"; }

for f in bin/corvalen share/man/man1/corvalen.1 share/man/man5/corvalen.cfg.5 \
         share/corvalen/demo/CORVALEN.CFG share/corvalen/demo/ZMSEND.BAT share/corvalen/demo/ZMRECV.BAT \
         share/corvalen/demo/FILES/README.TXT share/corvalen/systemd/corvalen@.service \
         share/corvalen/systemd/README.md share/corvalen/systemd/COM1.conf \
         share/corvalen/web/index.html share/corvalen/web/page.js share/corvalen/web/xterm.js; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for d in share/corvalen/demo/HOME share/corvalen/demo/UPLOAD; do
  [ -d "$prefix/$d" ] || fail "not installed: $d/"
done
[ -x "$prefix/bin/corvalen" ] || fail "bin/corvalen is not executable"
[ "$("$prefix/bin/corvalen" --version)" = "Corvalen Plus 1.11" ] || fail "the installed program's version"

# Both pages, by file and by name, as man shows them.
export MANPATH="$prefix/share/man"
for page in man1/corvalen.1 man5/corvalen.cfg.5; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/$page" >"$prefix/page" 2>"$prefix/warn" || fail "man -l $page"
  [ ! -s "$prefix/warn" ] || { cat "$prefix/warn"; fail "man warns on the installed $page"; }
  grep -q "^NAME" "$prefix/page" || fail "man -l $page shows no NAME section"
done
[ "$(man -w 1 corvalen)" = "$prefix/share/man/man1/corvalen.1" ] || fail "man 1 corvalen finds $(man -w 1 corvalen)"
[ "$(man -w 5 corvalen.cfg)" = "$prefix/share/man/man5/corvalen.cfg.5" ] || fail "man 5 corvalen.cfg finds $(man -w 5 corvalen.cfg)"

# A host directory made from the installed demo reads clean.
cp -r "$prefix/share/corvalen/demo" "$prefix/host"
out=$(cd "$prefix/host" && "$prefix/bin/corvalen" --check </dev/null 2>&1) || { echo "$out"; fail "the installed demo"; }
grep -qxF "Configuration OK" <<<"$out" || { echo "$out"; fail "the installed demo"; }
# The installed program finds the installed page beside it.
out=$(cd "$prefix/host" && "$prefix/bin/corvalen" --check --web 8023 </dev/null 2>&1) || { echo "$out"; fail "--check --web"; }
grep -qF "with the web door at http://127.0.0.1:8023/ (pages from $prefix/bin/../share/corvalen/web)" <<<"$out" ||
  { echo "$out"; fail "the installed program does not find the installed page"; }

# The program links none of the doors' libraries: the installed one loads
# them from its module, found under its own place, only for a door.
[ -f "$prefix/lib/corvalen/corvalen-doors.so" ] || fail "not installed: lib/corvalen/corvalen-doors.so"
needed=$(readelf -d "$prefix/bin/corvalen" | grep NEEDED)
! grep -Eq "libssh|libcrypto|libssl|libwslay|libgssapi|libkrb5" <<<"$needed" || { echo "$needed"; fail "the program links a door's library"; }
out=$(cd "$prefix/host" && "$prefix/bin/corvalen" --check --ssh 127.0.0.1:2222 </dev/null 2>&1) || { echo "$out"; fail "--check --ssh"; }
grep -qF "with the SSH door at 127.0.0.1:2222 (host keys made at the first start)" <<<"$out" ||
  { echo "$out"; fail "the installed program does not describe its SSH door"; }
# Without it a door is refused at once, whatever the current directory holds.
mkdir -p "$prefix/alone/bin"
cp "$prefix/bin/corvalen" "$prefix/alone/bin/"
cp "$prefix/lib/corvalen/corvalen-doors.so" "$prefix/host/"
for door in "--ssh 127.0.0.1:2222" "--web 8023"; do
  status=0
  out=$(cd "$prefix/host" && "$prefix/alone/bin/corvalen" --check $door </dev/null 2>&1) || status=$?
  [ "$status" = 2 ] || { echo "$out"; fail "$door without the module: status $status"; }
  grep -qF "corvalen: ${door%% *} needs corvalen-doors.so: not found at $prefix/alone/bin/corvalen-doors.so nor $prefix/alone/bin/../lib/corvalen/corvalen-doors.so" <<<"$out" ||
    { echo "$out"; fail "$door without the module says"; }
done
out=$(cd "$prefix/host" && "$prefix/alone/bin/corvalen" --check </dev/null 2>&1) || { echo "$out"; fail "no door needs no module"; }

# The installed unit runs the installed program.
unit="$prefix/share/corvalen/systemd/corvalen@.service"
grep -qxF "ExecStart=$prefix/bin/corvalen --headless --line %i=\${CORVALEN_LINE} \$CORVALEN_OPTIONS" "$unit" ||
  { grep ExecStart "$unit"; fail "the installed unit does not start the installed program"; }
if command -v systemd-analyze >/dev/null; then
  mkdir "$prefix/units"
  cp "$unit" "$prefix/units/corvalen@COM1.service"
  # It checks the program and the Documentation= pages too; any word of it fails.
  systemd-analyze verify "$prefix/units/corvalen@COM1.service" >"$prefix/verify" 2>&1 || true
  [ ! -s "$prefix/verify" ] || { cat "$prefix/verify"; fail "systemd-analyze verify"; }
else
  echo "systemd-analyze is not installed: the unit was not verified"
fi
echo ok
