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
