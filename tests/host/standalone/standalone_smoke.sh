#!/usr/bin/env bash
set -u
app="$1"
if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY: run the tests through scripts/test.sh"
    exit 1
fi

# A private home keeps the run from touching the user's settings and starts from defaults.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" > "$home/out.log" 2>&1 &
pid=$!

sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; rc=$?
    echo "the application exited early with status $rc"
    cat "$home/out.log"
    exit 1
fi

# The editor's own window: the product's frame opens at least at its minimum size of 720 x 500
# (the generic parameter editor would be narrower).
geometry=$(xwininfo -root -tree | grep '"Korvath"' | grep -oE '[0-9]+x[0-9]+\+' | head -n1 | tr -d '+')
width=${geometry%x*}
height=${geometry#*x}
if [ -z "$geometry" ] || [ "$width" -lt 720 ] || [ "$height" -lt 500 ]; then
    echo "no Korvath window of the editor's size (found '${geometry}')"
    xwininfo -root -tree | grep -i korvath
    kill -KILL "$pid"
    exit 1
fi
echo "the editor's window is ${geometry}"

# JUCE quits its application on SIGINT.
kill -INT "$pid"
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the application did not quit within 10 seconds"
    kill -KILL "$pid"
    exit 1
fi

wait "$pid"; rc=$?
cat "$home/out.log"
if [ "$rc" -ne 0 ]; then
    echo "the application exited with status $rc"
    exit 1
fi
echo "standalone ran and quit cleanly"
