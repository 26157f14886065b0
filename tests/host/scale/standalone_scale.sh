#!/usr/bin/env bash
# standalone_scale.sh <standalone> <korvath_editor_reference>
# The standalone on a 1920 x 1080 display of its own, under a desktop scaled to 1, 1.5 and 2, at every
# UI scale that fits: its window holds the editor at the size the window rules compute, inside the
# display, with text drawn as JUCE renders it at the desktop's scale.
#
# JUCE takes a Linux desktop's scale per output from dconf (the key that Ubuntu's display settings
# write), once the window manager has published the work area; a compiled dconf database in a private
# home and the work area set on the root window stand in for both.
set -u
app="$1"; reference="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
source "$root/scripts/display.sh"
# -noreset: the root window's properties must outlive the client that set them.
start_display -dpi 96 -noreset

home=$(mktemp -d)
app_pid=""
cleanup() {
    [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    rm -rf "$home" "$display_file"
}
trap cleanup EXIT

xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1920, 1080"
output=screen   # the name of Xvfb's one output

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_CONFIG_HOME/dconf" "$home/keyfiles" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The standalone's top-level window, if one is shown.
korvath_window() {
    xwininfo -root -tree 2>/dev/null | awk '/"Korvath": \("Korvath"/ { print $1; exit }'
}

failures=0
for scale in 100 150 200; do
    printf '[com/ubuntu/user-interface]\nscale-factor={%s: %d}\n' "'$output'" $(( scale * 8 / 100 )) > "$home/keyfiles/scale"
    dconf compile "$XDG_CONFIG_HOME/dconf/user" "$home/keyfiles"
    for percent in $("$reference" scales "$scale"); do
        rm -rf "$XDG_CONFIG_HOME/Korvath.settings"
        "$reference" settings "$XDG_CONFIG_HOME/Korvath.settings" "$percent" || { echo "could not write the settings"; exit 1; }

        "$app" > "$home/app.log" 2>&1 &
        app_pid=$!
        window=""
        for _ in $(seq 100); do
            window=$(korvath_window)
            [ -n "$window" ] && break
            sleep 0.1
        done
        if [ -z "$window" ]; then
            echo "FAIL desktop ${scale} %, UI ${percent} %: no window"; failures=$((failures + 1))
        else
            # JUCE applies the desktop's scale once the window is mapped, after its first paint; on a
            # loaded machine that can take seconds, so the window is looked at until it shows the
            # editor as the rules give it, or 20 s have passed. It is found again each time: the
            # window first seen may be replaced by the one that stays.
            matched=""
            for _ in $(seq 20); do
                sleep 1
                window=$(korvath_window)
                [ -n "$window" ] || continue
                if "$reference" match "$window" "$scale" "$percent" > "$home/match.log" 2>&1; then matched=1; break; fi
            done
            cat "$home/match.log"
            if [ -n "$matched" ]; then
                echo "PASS desktop ${scale} %, UI ${percent} %"
            else
                echo "FAIL desktop ${scale} %, UI ${percent} %"; failures=$((failures + 1))
            fi
        fi
        kill -INT "$app_pid"
        wait "$app_pid" 2>/dev/null
        app_pid=""
    done
done
[ "$failures" -eq 0 ]
