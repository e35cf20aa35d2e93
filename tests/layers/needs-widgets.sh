#!/bin/sh
# needs-widgets.sh yes|no FILE...: checks that each shared object or program FILE does (yes) or
# does not (no) name Qt Widgets among the libraries it needs, as its dynamic section records.
set -eu
want=$1
shift
status=0
for file in "$@"; do
  section=$(readelf -d "$file")
  needed=$(printf '%s\n' "$section" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  if [ -z "$needed" ]; then
    echo "$file: no needed libraries in its dynamic section" >&2
    exit 2
  fi
  case "$needed" in
    *libQt6Widgets*) has=yes ;;
    *) has=no ;;
  esac
  if [ "$has" != "$want" ]; then
    echo "$file: needs Qt Widgets: $has, expected $want; it needs:" >&2
    printf '  %s\n' $needed >&2
    status=1
  fi
done
exit $status
