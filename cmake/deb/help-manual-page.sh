#!/bin/sh
# help-manual-page.sh PROGRAM VERSION SUMMARY OUT.1.gz [SUBCOMMAND...]
# Writes the compressed manual page of PROGRAM from its --help, with one section per subcommand
# made from that subcommand's --help, since the top-level help only names them.
set -eu

program=$1 version=$2 summary=$3 out=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# help2man adds the subcommands' texts from an include file: roff, set as given (no filling),
# with backslashes and leading control characters escaped.
include=""
if [ $# -gt 0 ]; then
  include=--include=$work/include
  echo "[COMMANDS]" >"$work/include"
  for command in "$@"; do
    printf '.SS %s\n.nf\n' "$command" >>"$work/include"
    "$program" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/" >>"$work/include"
    echo ".fi" >>"$work/include"
  done
fi

page=$work/$(basename "$out" .gz)
help2man --no-info --no-discard-stderr --version-string="$version" --name="$summary" \
  ${include:+"$include"} --output="$page" "$program"
# -n leaves the file's name and time out of the gzip header, so the page is the same on every build.
gzip -9n <"$page" >"$out"
