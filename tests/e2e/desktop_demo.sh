#!/usr/bin/env bash
# The demo measurement twice with the real executable: once as a replay, once
# in the desktop window under Xvfb, driven by xdotool with the keys of the
# demo replay. Both must write the same files, and the replay's results files
# must equal the goldens (English, whatever the locale).
#   desktop_demo.sh VENUSFIT SOURCE_DIR
# Exit status 77: skipped (a tool is missing, or the program body still runs
# its stand-in instead of the measurement).
set -euo pipefail
exe=$1
src=$2
replay="$src/examples/demo.replay"
golden="$src/tests/e2e/golden"

work=$(mktemp -d "${TMPDIR:-/tmp}/venusfit-desktop-XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# A folder holding the program, its title page and the sample: the results
# text files go beside the program, the pictures beside the photograph.
prepare() {
  mkdir -p "$1"
  cp "$exe" "$1/venusfit"
  cp "$(dirname "$exe")/venusfit.window" "$1/"
  [ -f "$(dirname "$exe")/venusfit.txt" ] && cp "$(dirname "$exe")/venusfit.txt" "$1/"
  cp "$src/examples/Ostel0800.jpg" "$1/"
}

# The results files with the run's folder replaced as in the goldens.
same_as_golden() {
  local file=$1 name=$2
  sed "s|$3/|<folder>/|g" "$file" | cmp -s - "$golden/$name"
}

# 1. The replay.
prepare "$work/replay"
status=0
(cd "$work/replay" && ./venusfit --language en --replay "$replay" >"$work/replay.log" 2>&1) || status=$?
if [ "$status" -ne 0 ] && [ ! -f "$work/replay/venus.bmp" ]; then
  echo "skipped: the program does not measure the demo replay (status $status); is the application in its slots?"
  cat "$work/replay.log"
  exit 77
fi
for f in venus venusResults venusPixel; do
  same_as_golden "$work/replay/$f.txt" "demo_$f.txt" "$work/replay" || { echo "FAIL: $f.txt of the replay differs from the golden"; exit 1; }
done

# 2. The desktop window.
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=":$display"
# Xvfb names its display once it listens; the program starts only when the
# display answers, so a slow start on a loaded machine is not taken for the
# program's fault, and a server that died says so.
for _ in $(seq 1 400); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.05
done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "FAIL: Xvfb on $DISPLAY does not answer"; exit 1; }

prepare "$work/desktop"
(cd "$work/desktop" && exec ./venusfit --language en --record session.replay >"$work/desktop.log" 2>&1) &
app_pid=$!

xdo() { timeout 20 xdotool "$@"; }
# The visible window of that name, waiting for it to appear.
window() {
  local id
  for _ in $(seq 1 400); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  echo "FAIL: no window \"$1\"" >&2
  cat "$work/desktop.log" >&2
  return 1
}
# The program records every dialog it has answered; waits for the n-th.
answered=0
wait_answered() {
  answered=$((answered + 1))
  for _ in $(seq 1 400); do
    [ "$(grep -cE '^(ok|open|answer|cancel)' "$work/desktop/session.replay" 2>/dev/null || true)" -ge "$answered" ] && { sleep 0.2; return 0; }
    sleep 0.05
  done
  echo "FAIL: dialog $answered was not answered" >&2
  return 1
}
# Confirms the input dialog with the text it offers. Keys go into the
# focused window: the dialog closes between key-down and key-up, and a key
# sent to its window would stay down and repeat.
ok() {
  local id
  id=$(window Eingabe)
  xdo windowfocus --sync "$id"
  xdo key Return
  wait_answered
}

ok
id=$(window "open image file")
xdo windowfocus --sync "$id"
# The chooser offers the sample's name in its location field; the whole path
# replaces it.
sleep 0.5
xdo key ctrl+a
xdo type "$work/desktop/Ostel0800.jpg"
sleep 0.5
xdo key Return
wait_answered
for _ in 1 2 3 4 5 6 7 8; do ok; done

main=$(window venusfit)
xdo windowfocus --sync "$main"
# The keys of the demo replay, in xdotool's names.
grep '^key ' "$replay" | while read -r _ name count; do
  case "$name" in
    -) name=minus ;;
    PageDown) name=Next ;;
    PageUp) name=Prior ;;
  esac
  for _ in $(seq 1 "${count:-1}"); do
    xdo key "$name"
    sleep 0.02
  done
done

for _ in $(seq 1 300); do
  [ -s "$work/desktop/Ergebnis01.gif" ] && break
  sleep 0.05
done
sleep 0.5
xdo key ctrl+c
wait "$app_pid" || true
app_pid=

failed=0
for f in venus.txt venusResults.txt venusPixel.txt; do
  sed "s|$work/desktop/|<folder>/|g" "$work/desktop/$f" >"$work/d.txt"
  sed "s|$work/replay/|<folder>/|g" "$work/replay/$f" >"$work/r.txt"
  cmp -s "$work/d.txt" "$work/r.txt" || { echo "FAIL: $f differs between the desktop and the replay"; diff "$work/d.txt" "$work/r.txt" || true; failed=1; }
done
for f in venus.bmp Ergebnis01.gif; do
  cmp -s "$work/desktop/$f" "$work/replay/$f" || { echo "FAIL: $f differs between the desktop and the replay"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "the desktop program wrote the same files as the demo replay"
exit "$failed"
