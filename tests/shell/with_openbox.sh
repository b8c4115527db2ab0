#!/usr/bin/env bash
# Runs a command inside the current X display with openbox managing the windows.
# Openbox keeps its log and cache apart from any other test's. Should it end during the run it is
# started again (it takes over the windows already there), so a test that needs a window manager
# never runs without one; what openbox printed is shown whenever it ended or was slow to start.
set -u
wm_home="$(mktemp -d -t with-openbox.XXXXXX)"
wm_log="$wm_home/openbox.out"
(
  trap 'kill "$child" 2>/dev/null; wait "$child" 2>/dev/null; exit 0' TERM
  while :; do
    XDG_CACHE_HOME="$wm_home" openbox --sm-disable >>"$wm_log" 2>&1 &
    child=$!
    wait "$child"
    echo "with_openbox: openbox ended with status $?, starting it again" >>"$wm_log"
    sleep 0.5
  done
) &
keeper=$!
# Wait until the window manager owns the screen.
owned=0
for _ in $(seq 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then owned=1; break; fi
  sleep 0.1
done
[ "$owned" = 1 ] || echo "with_openbox: openbox did not take the screen within 20 s" >&2
"$@"
status=$?
kill "$keeper" 2>/dev/null
wait "$keeper" 2>/dev/null
if [ "$owned" = 0 ] || grep -q '^with_openbox:' "$wm_log"; then
  cat "$wm_log" >&2
fi
rm -rf "$wm_home"
exit $status
