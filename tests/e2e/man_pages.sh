#!/usr/bin/env bash
# The manual pages: both format without a single groff or man warning; the
# program's page names every option the program takes; the configuration
# page names every keyword the reader knows and every message the reader and
# the line's start-up write; the configuration of its worked example reads
# clean.
# Usage: man_pages.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$(realpath "$1") src=$2
pages=("$src/docs/corvalen.1" "$src/docs/corvalen.cfg.5")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# A locale the machine lacks would make man warn about it, not about the pages.
export LC_ALL=C.UTF-8

for page in "${pages[@]}"; do
  [ -f "$page" ] || fail "no $page"
  groff -man -ww -z "$page" 2>"$work/groff" || fail "groff failed on $page"
  [ ! -s "$work/groff" ] || { cat "$work/groff"; fail "groff warns on $page"; }
  # man formats the page as a reader gets it, with its own preprocessors.
  MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/man" 2>"$work/warn" || fail "man -l failed on $page"
  [ ! -s "$work/warn" ] || { cat "$work/warn"; fail "man warns on $page"; }
  [ -s "$work/man" ] || fail "man -l shows nothing of $page"
done

# The text of a page in one line: never wrapped (so never hyphenated),
# every run of white space one blank.
flat() { groff -man -Tutf8 -P-cbou -rLL=4000n "$1" 2>/dev/null | tr -s ' \t\n' '   '; }

flat "$src/docs/corvalen.1" >"$work/corvalen.1.txt"
options=$("$bin" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
[ -n "$options" ] || fail "--help lists no options"
for option in $options; do
  grep -qF -- "$option" "$work/corvalen.1.txt" || fail "corvalen.1 does not name $option"
done

flat "$src/docs/corvalen.cfg.5" >"$work/cfg.txt"
python3 - "$src" "$work/cfg.txt" <<'PY'
import re, sys
src, text = sys.argv[1], open(sys.argv[2], encoding="utf-8").read()
def read(path):
    return open(f"{src}/{path}", encoding="utf-8").read()

keywords = re.findall(r'\{"([A-Z_]+:?)", Read::', read("src/config/config_read.cpp"))
missing = [k for k in keywords if not re.search(r"(^| )" + re.escape(k) + r"(?![A-Z_])", text)]

# Messages: the text given to the calls that write the abort message; a {}
# of fmt stands for a number or a name, which the page writes in italics.
calls = r'\b(?:fail_stop|fail|fail_about|fail_missing|message|set_message|set_error|set_abort_message|set_first_error|abort_message\.assign)\((?:[a-z_]+, )*(?:fmt::format\()?"((?:[^"\\]|\\.)*)"'
messages = set()
for path in ("src/config/config_read.cpp", "src/config/config_lists.cpp", "src/config/config_tokens.cpp",
             "src/config/personal_dirs.cpp", "src/core/startup.cpp", "src/core/startup_line.cpp"):
    for m in re.findall(calls, read(path)):
        m = re.sub(r"(\\[rn])+$", "", m).strip()
        if m:
            messages.add(m)
for m in sorted(messages):
    pattern = r"\S+".join(re.escape(part) for part in m.split("{}"))
    if not re.search(pattern, text):
        missing.append(f'message "{m}"')
if len(keywords) < 30 or len(messages) < 25:
    missing.append(f"(only {len(keywords)} keywords and {len(messages)} messages found in the sources)")
if missing:
    sys.exit("corvalen.cfg.5 does not name: " + ", ".join(missing))
PY

# The worked example, with an account added, reads clean on a drive C: that
# holds its directories, and names the personal directory start-up would
# make (the check itself makes nothing).
sed -n '/^\.\\" worked example begins/,/^\.\\" worked example ends/p' "$src/docs/corvalen.cfg.5" |
  sed -e '1,/^\.EX$/d' -e '/^\.EE$/,$d' -e 's/\\e/\\/g' -e 's/\\-/-/g' -e 's/\\&//g' >"$work/example.cfg"
[ -s "$work/example.cfg" ] || fail "no worked example in corvalen.cfg.5"
grep -q '^PORT:2$' "$work/example.cfg" || { cat "$work/example.cfg"; fail "the worked example lost its PORT: line"; }
mkdir -p "$work/c/HOST/FILES/PRIVATE" "$work/c/HOST/UPLOAD" "$work/c/HOST/HOME"
{ cat "$work/example.cfg"; echo "USER:JOHN,SMITH,SECRET,5"; } >"$work/c/CORVALEN.CFG"
out=$(cd "$work/c" && "$bin" --check </dev/null 2>&1) || { echo "$out"; fail "the worked example does not read clean"; }
grep -qxF "Configuration OK" <<<"$out" || { echo "$out"; fail "the worked example does not read clean"; }
grep -qF 'would create C:\HOST\HOME\JOHNSMIT' <<<"$out" || { echo "$out"; fail "no personal directory named for the worked example's account"; }
[ ! -e "$work/c/HOST/HOME/JOHNSMIT" ] || fail "the check made a directory"
echo ok
