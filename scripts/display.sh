# Sourced by the scripts that need an X display of their own: start_display starts Xvfb on a display
# number the server picks itself, 1920 x 1080 (a common display, which the editor's scale tests fit;
# KORVATH_DISPLAY_SIZE gives another) with any further Xvfb arguments, exports DISPLAY, and stops the
# server when the script exits.
start_display() {
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${KORVATH_DISPLAY_SIZE:-1920x1080}x24" -nolisten tcp "$@" 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  # Scripts that time their stages own the exit trap; the others get one of their own.
  if declare -F korvath_at_exit >/dev/null; then korvath_at_exit stop_display; else trap stop_display EXIT; fi
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$display_file")"
}

stop_display() {
  kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
