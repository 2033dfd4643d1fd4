#!/bin/sh
# Runs a Windows test program under Wine in a desktop with Wine's taskbar and notification area:
# an Xvfb display of its own, Wine's X11 driver, and the virtual desktop "shell" (the desktop of
# that name is where Wine shows its taskbar). The prefix is this run's own, made on first use.
# Usage: on_taskbar.sh WINE WINESERVER PREFIX PROGRAM [ARGS...]
set -u
wine=$1 wineserver=$2 prefix=$3
shift 3
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINESERVER="$wineserver"
export TARN_EXPECT_TASKBAR=1
unset WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
  DISPLAY= "$wine" wineboot --init || exit 1
  DISPLAY= "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shell /f >/dev/null || exit 1
  DISPLAY= "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /d 800x600 /f >/dev/null || exit 1
  "$wineserver" -w
fi
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" 2>/dev/null &
xvfb=$!
tries=0
while [ ! -s "$display_file" ] && [ $tries -lt 500 ]; do sleep 0.01; tries=$((tries + 1)); done
export DISPLAY=":$(cat "$display_file")"
rm -f "$display_file"
"$wine" "$@"
status=$?
# The desktop's explorer is bound to this display: it goes with the run, before the display does.
"$wineserver" -k 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
