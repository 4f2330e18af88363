#!/usr/bin/env bash
# scripts/apt-mirror against small apt configurations: each case writes a folder of sources
# files and names the mirror expected for bookworm, or "-" where none may be found.
#   apt_mirror_test.sh SOURCE_DIR
set -euo pipefail
tool=$1/scripts/apt-mirror
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME EXPECTED FILE CONTENT [FILE CONTENT ...]
case_() {
  local name=$1 expected=$2 dir=$work/$1 got status=0
  shift 2
  mkdir -p "$dir/sources.list.d"
  while [ $# -gt 0 ]; do printf '%b' "$2" >"$dir/$1"; shift 2; done
  got=$("$tool" bookworm "$dir" 2>"$dir/stderr") || status=$?
  if [ "$expected" = - ]; then
    if [ $status -ne 1 ] || ! grep -q 'bookworm' "$dir/stderr"; then
      echo "FAIL $name: expected no mirror and a message, got '$got' (exit $status)"
      failures=$((failures + 1))
    fi
  elif [ "$got" != "$expected" ]; then
    echo "FAIL $name: expected '$expected', got '$got' (exit $status)"
    failures=$((failures + 1))
  fi
}

case_ one_line_with_options http://m1.test/debian \
  sources.list '# deb http://old.test/debian bookworm main\ndeb-src http://src.test/debian bookworm main\ndeb [arch=amd64 signed-by=/k.gpg] http://m1.test/debian bookworm main\n'
case_ deb822_multiple_suites http://m2.test/debian \
  sources.list.d/debian.sources 'Types: deb\nURIs: http://m2.test/debian\nSuites: bookworm bookworm-updates\nComponents: main\n'
case_ deb822_skips_disabled_and_source_only https://m3.test/debian \
  sources.list.d/a.sources 'Enabled: no\nTypes: deb\nURIs: http://off.test/debian\nSuites: bookworm\n\nTypes: deb-src\nURIs: http://src.test/debian\nSuites: bookworm\n\n# a comment\ntypes: deb deb-src\nuris: cdrom:/media https://m3.test/debian\nsuites: bookworm\n'
case_ other_suites_only - \
  sources.list 'deb http://m4.test/debian bookworm-updates main\ndeb http://m4.test/debian trixie main\n' \
  sources.list.d/security.sources 'Types: deb\nURIs: http://m4.test/security\nSuites: bookworm-security\n'
case_ files_in_apt_order http://first.test/debian \
  sources.list.d/b.list 'deb http://second.test/debian bookworm main' \
  sources.list.d/a.sources 'Types: deb\nURIs: http://first.test/debian\nSuites: bookworm\n' \
  sources.list.d/0.list.disabled 'deb http://never.test/debian bookworm main\n'
case_ sources_list_before_parts file:/srv/mirror \
  sources.list 'deb file:/srv/mirror bookworm main\n' \
  sources.list.d/a.list 'deb http://later.test/debian bookworm main\n'
case_ empty_configuration -

[ $failures -eq 0 ] || exit 1
echo "apt-mirror: all cases pass"
