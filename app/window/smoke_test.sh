#!/usr/bin/env bash
# The real varno under a real X server: click Go where it sits on screen, check the report.
# Usage: smoke_test.sh PATH/TO/varno PATH/TO/test_close_window
# (it runs itself again under xvfb-run, with --inside DIR)
set -euo pipefail

fail() { echo "smoke_test: $*" >&2; exit 1; }

# Starts varno on the arguments and waits for its window; its stderr goes to $dir/err.txt.
start_window() {
  "$varno" "$@" 2>"$dir/err.txt" &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Varno Report$' | head -n 1)
  [ -n "$window" ] || fail "the window did not appear"
}

# Clicks Go until done() holds.
click_go_until() {
  local done=$1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # Go is 49 x 25 at 8, 8 in the top panel. A click that comes before the window is ready is
  # lost, and every click after the first is turned away by the window: clicking again is safe.
  local ok=
  for _ in $(seq 150); do
    xdotool mousemove $((X + 32)) $((Y + 20)) click 1
    sleep 0.2
    if $done; then ok=1; break; fi
  done
  [ -n "$ok" ] || fail "Go did nothing; out.txt: $(cat -A "$dir/out.txt" 2>/dev/null || echo missing)"
}

# Leaves varno's exit code in $code.
wait_window() {
  code=0
  wait "$pid" || code=$?
  trap - EXIT
}

# Starts varno on the arguments, clicks Go until done() holds, closes the window as a window
# manager would, and leaves varno's exit code in $code and its stderr in $dir/err.txt.
run_window() {
  local done=$1
  shift
  start_window "$@"
  click_go_until "$done"
  "$closer" "$window"
  wait_window
}

# Whether a temporary file of the report OUTPUT is in $dir.
temporary_file() {
  compgen -G "$dir/.$1.varno-*" >/dev/null
}

if [ "${1:-}" = "--inside" ]; then
  dir=$2 varno=$3 closer=$4
  report_written() { cmp -s "$dir/out.txt" "$dir/expected.txt"; }
  run_window report_written "$dir/report.tpl" "$dir/people.db" "$dir/out.txt" extra
  [ "$code" -eq 0 ] || fail "exit code $code after Done: $(cat "$dir/err.txt")"
  [ ! -s "$dir/err.txt" ] || fail "a message after Done: $(cat "$dir/err.txt")"

  # After Error the process ends with 1 and says why.
  error_told() { [ -s "$dir/err.txt" ]; }
  run_window error_told "$dir/missing.tpl" "$dir/people.db" "$dir/out2.txt"
  [ "$code" -eq 1 ] || fail "exit code $code after Error"
  [ "$(cat "$dir/err.txt")" = "varno: Cannot open '$dir/missing.tpl': No such file or directory" ] ||
    fail "stderr after Error: $(cat "$dir/err.txt")"

  # SIGTERM during a run stops it as Stop does, writing the report up to the stop, and the
  # window closes with 128 + 15.
  # Replacing an old report, whose new one is written to a temporary file until the end.
  echo old >"$dir/long.txt"
  long_running() { temporary_file long.txt; }
  start_window "$dir/long.tpl" "$dir/people.db" "$dir/long.txt"
  click_go_until long_running
  kill -TERM "$pid"
  wait_window
  [ "$code" -eq 143 ] || fail "exit code $code after SIGTERM during a run: $(cat "$dir/err.txt")"
  [ -s "$dir/long.txt" ] || fail "no report after SIGTERM during a run"
  last=$(tail -n 1 "$dir/long.txt")
  footer=$'^F [0-9]+\r$'
  [[ "$last" =~ $footer ]] || fail "the report does not end with a footer: $last"
  [ "$(grep -c '^H ' "$dir/long.txt")" -eq "$(grep -c '^F ' "$dir/long.txt")" ] ||
    fail "a header without its footer after SIGTERM"
  ! temporary_file long.txt || fail "a temporary file after SIGTERM during a run"

  # Without a run, SIGHUP closes the window at once, with 128 + 1.
  start_window "$dir/long.tpl" "$dir/people.db" "$dir/long2.txt"
  kill -HUP "$pid"
  wait_window
  [ "$code" -eq 129 ] || fail "exit code $code after SIGHUP without a run"
  [ ! -e "$dir/long2.txt" ] || fail "a report without a run"

  # A second signal during a run ends the process at once and leaves no temporary file.
  echo old >"$dir/long3.txt"
  long_running() { temporary_file long3.txt; }
  start_window "$dir/long.tpl" "$dir/people.db" "$dir/long3.txt"
  click_go_until long_running
  kill -TERM "$pid"
  kill -TERM "$pid"
  wait_window
  [ "$code" -eq 143 ] || fail "exit code $code after two SIGTERMs"
  ! temporary_file long3.txt || fail "a temporary file after two SIGTERMs"
  exit 0
fi

varno=$(realpath "$1") closer=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export VARNO_INI=$dir/varno.ini
: >"$VARNO_INI"
mkdir -m 0700 "$dir/runtime"
export XDG_RUNTIME_DIR=$dir/runtime

# Without any display, varno says so and fails instead of aborting in Qt.
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$varno" a b c 2>"$dir/stderr"; then
  fail "varno started without a display"
fi
grep -q 'no display' "$dir/stderr" || fail "unclear message: $(cat "$dir/stderr")"
# --help and --version need no display.
for option in --help -h --version; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$varno" "$option" >"$dir/stdout" \
    2>"$dir/stderr" || fail "varno $option failed: $(cat "$dir/stderr")"
  [ ! -s "$dir/stderr" ] || fail "varno $option wrote to stderr: $(cat "$dir/stderr")"
done
grep -q '^usage: varno TEMPLATE DATABASE OUTPUT$' <(env -u DISPLAY "$varno" --help) ||
  fail "varno --help shows no usage"
grep -qE '^varno [0-9]+\.[0-9]+' <(env -u DISPLAY "$varno" --version) ||
  fail "varno --version shows no version"

sqlite3 "$dir/people.db" "CREATE TABLE PEOPLE (ID INTEGER, NAME VARCHAR(20));
  INSERT INTO PEOPLE VALUES (1, 'Ann'), (2, 'Bob');"
printf 'Hello [{*}NAME]\n[SEPARATOR]\n[SEPARATOR]\nSELECT NAME FROM PEOPLE ORDER BY ID\n' \
  >"$dir/report.tpl"
printf 'Hello Ann\r\nHello Bob\r\n' >"$dir/expected.txt"
# A report that runs far longer than the test waits.
printf 'H [{*}N]\n[SEPARATOR]\nF [{*}N]\n[SEPARATOR]\n%s\n' \
  'WITH RECURSIVE c(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM c WHERE N < 100000000) SELECT N FROM c' \
  >"$dir/long.tpl"

env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY \
  xvfb-run -a -s '-screen 0 800x600x24 -nolisten tcp' "$0" --inside "$dir" "$varno" "$closer"
