#!/usr/bin/env bash
# The files an installation adds, checked by the tools the desktop and Debian check them with:
# the menu entry, the AppStream metainfo and the manual pages, which must render without a warning.
# Every command and option that salvorin-cli's help lists must be in its manual page.
# usage: test_data_files.sh SOURCE_DATA_FOLDER BUILD_DATA_FOLDER SALVORIN_CLI
set -uo pipefail
source_data=$1
build_data=$2
cli=$3
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Prints what the tool said and fails when it exits non-zero or says anything on standard error.
check_quiet() {
  local what=$1 errors
  shift
  errors=$("$@" 2>&1 >/dev/null) && [ -z "$errors" ] || fail "$what: $errors"
}

check_quiet "desktop entry" desktop-file-validate --no-hints "$source_data/org.salvorin.Salvorin.desktop"
appstreamcli validate --no-net "$source_data/org.salvorin.Salvorin.metainfo.xml" >/dev/null \
  || fail "metainfo: $(appstreamcli validate --no-net "$source_data/org.salvorin.Salvorin.metainfo.xml")"
for page in "$build_data/salvorin.1" "$source_data/man/salvorin-cli.1"; do
  check_quiet "$page" env LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page"
done

# In roff source a hyphen of an option is written \-.
manual_names_every_option() {
  local page=$source_data/man/salvorin-cli.1 command option
  for command in "" $("$cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 { print $1 }'); do
    [ -z "$command" ] || grep -qx "\.SS $command" "$page" || fail "manual page: no section for $command"
    for option in $("$cli" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -qF -- "${option//-/\\-}" "$page" || fail "manual page: $command $option is missing"
    done
  done
}

manual_names_every_option
[ "$failures" -eq 0 ] && echo "all data file checks passed"
exit $((failures > 0))
