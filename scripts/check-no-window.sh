#!/bin/sh
# Fails when one of the given programs loads a widget or GUI library: the tests below the window
# must run the device workflow with QtCore alone.
status=0
for program in "$@"; do
    if ldd "$program" | grep -E 'libQt6(Widgets|Gui)\.so' >/dev/null; then
        echo "$program loads a window library:" >&2
        ldd "$program" | grep -E 'libQt6(Widgets|Gui)\.so' >&2
        status=1
    fi
done
[ $# -gt 0 ] || { echo "no programs given" >&2; exit 1; }
echo "$# programs, none loads a window library"
exit $status
