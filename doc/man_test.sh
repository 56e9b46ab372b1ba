#!/usr/bin/env bash
# Renders each manual page as man does and fails on any warning: man_test.sh PAGE...
set -euo pipefail
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man_test: $page:" >&2
    echo "$warnings" >&2
    exit 1
  fi
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  grep -q EXAMPLES <<<"$text" || { echo "man_test: $page has no EXAMPLES" >&2; exit 1; }
done
