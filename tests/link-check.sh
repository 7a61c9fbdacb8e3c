#!/usr/bin/env bash
# The command-line tool and the reference server need no desktop: fails when
# one of the programs given needs a Qt GUI, D-Bus or multimedia library.
set -euo pipefail
status=0
for program in "$@"; do
  needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
  bad="$(grep -E '^libQt6(Widgets|Gui|DBus|Multimedia)' <<<"$needed" || true)"
  if [ -n "$bad" ]; then
    echo "$(basename "$program") needs: $(tr '\n' ' ' <<<"$bad")"
    status=1
  else
    echo "$(basename "$program"): $(grep -c . <<<"$needed") libraries, no GUI one"
  fi
done
exit $status
